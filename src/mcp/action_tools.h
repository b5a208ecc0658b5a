#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>

#include "base/json.h"
#include "commands/app_handle.h"
#include "core/projects/project_links.h"
#include "mcp/tool_arguments.h"

namespace core {
class AppDb;
}

// The tools with which agents list, create and run a project's actions.
namespace mcp {

ToolResult list_actions_tool(commands::AppHandle& app, core::AppDb& store, const base::Json& arguments);
ToolResult create_action_tool(commands::AppHandle& app, core::AppDb& store, const base::Json& arguments);
// A script action starts in a new terminal of the application's registry; the built-in action
// opens the working folder. Either way the run is recorded before the answer.
ToolResult run_action_tool(commands::AppHandle& app, core::AppDb& store, const base::Json& arguments);

// The task's folder (its worktree when it has one) or the project's, as stored.
commands::CommandResult<std::string> mcp_action_working_directory(core::AppDb& store, const core::Project& project,
                                                                  std::optional<std::int64_t> todo_id);

}  // namespace mcp
