#include "server/dispatch.h"

#include <array>
#include <limits>

namespace server {
namespace {

std::optional<std::int64_t> as_int64(const core::Json& args, const char* key) {
    const auto it = args.find(key);
    if (it == args.end()) return std::nullopt;
    if (it->is_number_integer() && !it->is_number_unsigned()) return it->get<std::int64_t>();
    if (it->is_number_unsigned()) {
        const auto value = it->get<std::uint64_t>();
        if (value <= static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) {
            return static_cast<std::int64_t>(value);
        }
    }
    return std::nullopt;
}

using Entry = CommandEntry<core::AppDb>;

// GAP: the database halves of the task and project commands are not in the tree yet. Until
// each entry points at its function, its name answers the not-supported text; every entry
// here must get its function before the task server ships.
constexpr std::array<Entry, 45> kServedCommands = {{
    {"add_manual_time_log", nullptr},
    {"add_todo_dependency", nullptr},
    {"app_settings", nullptr},
    {"app_snapshot", nullptr},
    {"clear_todo_messages", nullptr},
    {"create_project", nullptr},
    {"create_subtask", nullptr},
    {"create_todo", nullptr},
    {"delete_message", nullptr},
    {"delete_time_log", nullptr},
    {"link_project", nullptr},
    {"mark_todo_messages_read", nullptr},
    {"message_todo", nullptr},
    {"record_project_use", nullptr},
    {"record_prompt_copied", nullptr},
    {"regenerate_mcp_token", nullptr},
    {"remove_todo_dependency", nullptr},
    {"reorder_project_link", nullptr},
    {"reorder_todo", nullptr},
    {"set_markdown_editor_mode", nullptr},
    {"set_markdown_toc_hidden", nullptr},
    {"set_markdown_toc_width", nullptr},
    {"set_task_detail_description_width", nullptr},
    {"set_task_details_rail_hidden", nullptr},
    {"set_task_list_width", nullptr},
    {"set_todo_starred", nullptr},
    {"set_todo_tags", nullptr},
    {"start_timer", nullptr},
    {"stop_timer", nullptr},
    {"unlink_project", nullptr},
    {"update_app_settings", nullptr},
    {"update_project_notes", nullptr},
    {"update_project_prompt_settings", nullptr},
    {"update_project_settings", nullptr},
    {"update_project_status", nullptr},
    {"update_time_log_duration", nullptr},
    {"update_todo_artifact", nullptr},
    {"update_todo_context_project", nullptr},
    {"update_todo_deadline", nullptr},
    {"update_todo_description", nullptr},
    {"update_todo_journal", nullptr},
    {"update_todo_priority", nullptr},
    {"update_todo_state", nullptr},
    {"update_todo_title", nullptr},
    {"update_todos_state", nullptr},
}};

}  // namespace

std::string not_supported_text(std::string_view name) {
    return "command \"" + std::string(name) + "\" is not supported over a remote connection yet";
}

std::string invalid_args_text(std::string_view name, std::string_view description) {
    return "invalid args for " + std::string(name) + ": " + std::string(description);
}

core::Json input_value(const core::Json& args) {
    if (!args.is_object()) return nullptr;
    const auto it = args.find("input");
    return it == args.end() ? core::Json(nullptr) : *it;
}

SnapshotSelection snapshot_selection(const core::Json& args) {
    if (!args.is_object()) return {};
    return {as_int64(args, "projectId"), as_int64(args, "todoId")};
}

std::span<const CommandEntry<core::AppDb>> served_commands() { return kServedCommands; }

}  // namespace server
