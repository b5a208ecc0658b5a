#pragma once

#include <string>
#include <string_view>

namespace cli {

// The lines of `list`: "{displayId} [{state}] {title}" per task of {"todos": [...]}, or
// "(no tasks)". Text that is not such an object comes back unchanged.
std::string format_todo_list(std::string_view json_text);

}  // namespace cli
