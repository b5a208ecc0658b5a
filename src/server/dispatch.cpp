#include "server/dispatch.h"

#include <algorithm>
#include <array>
#include <cstddef>
#include <limits>
#include <type_traits>

#include "commands/command_error.h"
#include "commands/models/settings_records.h"
#include "commands/models/todo_records.h"
#include "commands/settings_commands.h"
#include "commands/task_titles.h"
#include "core/db.h"
#include "core/read_records.h"
#include "core/settings.h"

namespace server {
namespace {

namespace models = commands::models;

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

// A command name usable as a template argument, so each entry's reader can name its command in
// the "invalid args" text without a per-command function.
template <std::size_t N>
struct CommandName {
    char text[N]{};
    consteval CommandName(const char (&name)[N]) { std::copy_n(name, N, text); }
    constexpr std::string_view view() const { return {text, N - 1}; }
};

// The half's answer in the dynamic form, whose objects sort their keys at every depth; a half
// that answers nothing gives null.
template <typename T>
DispatchResult dynamic_form(commands::CommandResult<T> result) {
    if (!result) return std::unexpected(std::move(result.error()));
    if constexpr (std::is_void_v<T>) {
        return core::Json(nullptr);
    } else {
        return core::json_value(*result);
    }
}

// A command whose argument is the record in args.input.
template <CommandName Name, typename Record, auto Half>
DispatchResult run_with_input(core::AppDb& db, const core::Json& args) {
    auto input = read_input<Record>(Name.view(), args);
    if (!input) return std::unexpected(std::move(input.error()));
    return dynamic_form(Half(db, *input));
}

template <CommandName Name, typename Record, auto Half>
constexpr Entry with_input() {
    return {Name.view(), &run_with_input<Name, Record, Half>};
}

// A command that takes no argument: args is not looked at.
template <auto Half>
DispatchResult run_without_args(core::AppDb& db, const core::Json&) {
    return dynamic_form(Half(db));
}

template <CommandName Name, auto Half>
constexpr Entry without_args() {
    return {Name.view(), &run_without_args<Half>};
}

DispatchResult app_snapshot(core::AppDb& db, const core::Json& args) {
    const auto selection = snapshot_selection(args);
    return dynamic_form(commands::as_command_result(db.app_snapshot(selection.project_id, selection.todo_id)));
}

// Adapters for halves that take the record's values rather than the record.
constexpr auto set_task_list_width = [](core::AppDb& db, const models::SetTaskListWidthCommand& input) {
    return commands::set_task_list_width_in_db(db, input.width);
};
constexpr auto set_markdown_toc_width = [](core::AppDb& db, const models::SetMarkdownTocWidthCommand& input) {
    return commands::set_markdown_toc_width_in_db(db, input.target, input.width);
};
constexpr auto set_markdown_toc_hidden = [](core::AppDb& db, const models::SetMarkdownTocHiddenCommand& input) {
    return commands::set_markdown_toc_hidden_in_db(db, input.hidden);
};
constexpr auto set_markdown_editor_mode = [](core::AppDb& db, const models::SetMarkdownEditorModeCommand& input) {
    return commands::set_markdown_editor_mode_in_db(db, input.mode);
};
constexpr auto set_task_details_rail_hidden = [](core::AppDb& db,
                                                 const models::SetTaskDetailsRailHiddenCommand& input) {
    return commands::set_task_details_rail_hidden_in_db(db, input.hidden);
};
constexpr auto set_task_detail_description_width = [](core::AppDb& db,
                                                      const models::SetTaskDetailDescriptionWidthCommand& input) {
    return commands::set_task_detail_description_width_in_db(db, input.width);
};

// GAP: a null entry is a command whose database half is not in the tree yet; its name answers
// the not-supported text until the entry points at its function.
constexpr std::array<Entry, 45> kServedCommands = {{
    {"add_manual_time_log", nullptr},
    {"add_todo_dependency", nullptr},
    {"app_settings", nullptr},
    {"app_snapshot", &app_snapshot},
    {"clear_todo_messages", nullptr},
    {"create_project", nullptr},
    {"create_subtask", nullptr},
    // A task created without a title keeps its local placeholder: the server starts no title
    // generation.
    with_input<"create_todo", models::CreateTodoCommand, &commands::task_titles::create_todo_in_db>(),
    {"delete_message", nullptr},
    {"delete_time_log", nullptr},
    {"link_project", nullptr},
    {"mark_todo_messages_read", nullptr},
    {"message_todo", nullptr},
    {"record_project_use", nullptr},
    {"record_prompt_copied", nullptr},
    without_args<"regenerate_mcp_token", &commands::regenerate_mcp_token_in_db>(),
    {"remove_todo_dependency", nullptr},
    {"reorder_project_link", nullptr},
    {"reorder_todo", nullptr},
    with_input<"set_markdown_editor_mode", models::SetMarkdownEditorModeCommand, set_markdown_editor_mode>(),
    with_input<"set_markdown_toc_hidden", models::SetMarkdownTocHiddenCommand, set_markdown_toc_hidden>(),
    with_input<"set_markdown_toc_width", models::SetMarkdownTocWidthCommand, set_markdown_toc_width>(),
    with_input<"set_task_detail_description_width", models::SetTaskDetailDescriptionWidthCommand,
               set_task_detail_description_width>(),
    with_input<"set_task_details_rail_hidden", models::SetTaskDetailsRailHiddenCommand, set_task_details_rail_hidden>(),
    with_input<"set_task_list_width", models::SetTaskListWidthCommand, set_task_list_width>(),
    {"set_todo_starred", nullptr},
    {"set_todo_tags", nullptr},
    {"start_timer", nullptr},
    {"stop_timer", nullptr},
    {"unlink_project", nullptr},
    with_input<"update_app_settings", models::UpdateAppSettingsCommand, &commands::update_app_settings_in_db>(),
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
