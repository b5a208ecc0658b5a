#pragma once

#include <string_view>

namespace cli {

// The usage text, every line ending in a line feed. Agents read it, so its bytes are stable.
extern const std::string_view kHelpText;

}  // namespace cli
