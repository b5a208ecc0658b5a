#pragma once

#include <cstdint>
#include <string_view>

#include "base/error.h"
#include "core/db.h"

namespace agent {

// The task a display id names, the text taken untrimmed: the first match when the projects are
// walked most recently used first, each through its tasks (`project_tasks`) in order, where a
// match has the same length and equals the text with ASCII letters compared without case.
// No match is `core::todo_not_found` with the text; a store error passes through, and so does the
// error of a matching task that cannot be read (an unknown state) when no other one matches.
base::Result<std::int64_t> find_display_id(core::AppDb& store, std::string_view display_id);

}  // namespace agent
