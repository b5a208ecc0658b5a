#pragma once

#include <expected>
#include <string>

#include "cli/options.h"

namespace cli {

// The task the command is about, exactly as given: --todo (even empty), else a non-blank
// $KESTROVAN_TODO_DISPLAY_ID, else a non-blank $KESTROVAN_TODO_ID. Terminals started by the
// application export both variables, so agents normally pass nothing.
std::expected<std::string, std::string> resolve_todo(const Options& options);

}  // namespace cli
