#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "base/json.h"
#include "commands/app_handle.h"
#include "core/read/read_records.h"
#include "mcp/tool_arguments.h"

// "kestrovan/start_execution_terminal": the command line's codex and claude verbs ask the
// running application to open an agent terminal for a task.
namespace mcp {

// The agent's first prompt for the task, its project and the pending human replies.
std::string execution_terminal_prompt(const core::AppSnapshot& snapshot, const core::TodoSummary& todo,
                                      const core::ProjectSummary& project, std::int64_t mcp_port,
                                      const std::optional<std::string>& additional_prompt);

// Starts the terminal; answers {"terminal", "todo"} taken after the start.
ToolResult start_execution_terminal_control(commands::AppHandle& app, const base::Json* params);

}  // namespace mcp
