#pragma once

#include <array>
#include <cstdint>
#include <string_view>

#include "commands/app_handle.h"
#include "base/json.h"
#include "mcp/tool_arguments.h"

namespace mcp {

struct ToolEntry {
    std::string_view name;
    std::string_view description;
    ToolResult (*run)(commands::AppHandle& app, core::AppDb& store, const base::Json& arguments);
};

// In the order "tools/list" shows them.
const std::array<ToolEntry, 8>& tool_table();

// The table's description, or "Kestrovan MCP tool." for a name it lacks.
std::string_view tool_description(std::string_view name);

// Runs the named tool (exact, case-sensitive name) on the application's store.
ToolResult call_tool(commands::AppHandle& app, std::string_view name, const base::Json& arguments);

// The store registered with the application, or the text that says there is none.
std::expected<core::AppDb*, std::string> app_store(commands::AppHandle& app);

// {"changeType", "todoId"} on "todos:changed" and {"changeType", "projectId"} on
// "projects:changed", to every window; a failed emission is dropped.
void emit_todo_changed(commands::AppHandle& app, std::int64_t todo_id, std::string_view change_type);
void emit_project_changed(commands::AppHandle& app, std::int64_t project_id, std::string_view change_type);

}  // namespace mcp
