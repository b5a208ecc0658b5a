#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "agent/task_flows.h"
#include "commands/command_error.h"
#include "core/db.h"
#include "base/json.h"
#include "core/store/models.h"
#include "core/read/read_records.h"

// The argument rules every MCP tool and private method shares.
namespace mcp {

// What a tool answers: its result value, or the text that goes out in the failure envelope.
using ToolResult = commands::CommandResult<base::Json>;

// The member, or null when `arguments` is no object or lacks it.
const base::Json* member(const base::Json& arguments, std::string_view key);

// A JSON integer in the signed 64-bit range, or a text of an optional sign and digits only
// that fits it. Never fails: anything else gives nothing.
std::optional<std::int64_t> optional_i64(const base::Json& arguments, std::string_view key);

// The trimmed text under `key`, or "tool requires {key}" when it is no text or blank.
std::expected<std::string, std::string> required_text(const base::Json& arguments, std::string_view key);
// The same for "title".
std::expected<std::string, std::string> required_str(const base::Json& arguments);

// The member's text exactly as sent, when it is a JSON string.
std::optional<std::string> optional_text(const base::Json& arguments, std::string_view key);

// The text trimmed, or `fallback` when nothing is left.
std::string non_empty_or(std::string_view text, std::string_view fallback);

// "todoId" by the number rule, else the display id under "taskId" (or "displayId"), searched
// by `agent::find_display_id`.
std::expected<std::int64_t, std::string> resolve_todo_id(core::AppDb& store, const base::Json& arguments);

// "projectId" by the number rule, else the project a snapshot without selection selects.
std::expected<std::int64_t, std::string> required_project_id(core::AppDb& store, const base::Json& arguments);

// Type "senderType" (default "external"); name "senderName", else "actorName", else "MCP".
core::Actor mcp_actor(const base::Json& arguments);

// The task as agents see it: everything but the journal, which is the user's own.
using agent::agent_safe_todo_value;

}  // namespace mcp
