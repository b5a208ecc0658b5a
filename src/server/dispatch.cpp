#include "server/dispatch.h"

#include <algorithm>
#include <array>
#include <cstddef>
#include <limits>
#include <type_traits>

#include "commands/bulk_todos.h"
#include "commands/command_error.h"
#include "commands/message_commands.h"
#include "commands/models/project_records.h"
#include "commands/models/project_settings_records.h"
#include "commands/models/settings_records.h"
#include "commands/models/todo_records.h"
#include "commands/project_commands.h"
#include "commands/settings_commands.h"
#include "commands/structure_commands.h"
#include "commands/task_titles.h"
#include "commands/time_commands.h"
#include "commands/todo_commands.h"
#include "core/db.h"
#include "core/read/read_records.h"
#include "core/projects/settings.h"

namespace server {
namespace {

namespace models = commands::models;

std::optional<std::int64_t> as_int64(const base::Json& args, const char* key) {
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
        return base::Json(nullptr);
    } else {
        return core::json_value(*result);
    }
}

// A command whose argument is the record in args.input.
template <CommandName Name, typename Record, auto Half>
DispatchResult run_with_input(core::AppDb& db, const base::Json& args) {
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
DispatchResult run_without_args(core::AppDb& db, const base::Json&) {
    return dynamic_form(Half(db));
}

template <CommandName Name, auto Half>
constexpr Entry without_args() {
    return {Name.view(), &run_without_args<Half>};
}

DispatchResult app_snapshot(core::AppDb& db, const base::Json& args) {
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

constexpr auto start_timer = [](core::AppDb& db, const models::StartTimerCommand& input) {
    return commands::start_timer_in_db(db, input.todo_id);
};
constexpr auto add_manual_time_log = [](core::AppDb& db, const models::AddManualTimeLogCommand& input) {
    return commands::add_manual_time_log_in_db(db, input.todo_id, input.duration_seconds);
};
constexpr auto update_time_log_duration = [](core::AppDb& db, const models::UpdateTimeLogDurationCommand& input) {
    return commands::update_time_log_duration_in_db(db, input.time_log_id, input.duration_seconds);
};
constexpr auto delete_time_log = [](core::AppDb& db, const models::DeleteTimeLogCommand& input) {
    return commands::delete_time_log_in_db(db, input.time_log_id);
};
constexpr auto record_project_use = [](core::AppDb& db, const models::RecordProjectUseCommand& input) {
    return commands::record_project_use_in_db(db, input.project_id);
};
// The stopped timer's task selects the snapshot already; the id beside it is for the desktop's
// change event, which the server does not send.
commands::CommandResult<core::AppSnapshot> stop_timer(core::AppDb& db) {
    auto stopped = commands::stop_timer_with_changed_todo(db);
    if (!stopped) return std::unexpected(std::move(stopped.error()));
    return std::move(stopped->first);
}

// GAP: a null entry is a command whose database half is not in the tree yet; its name answers
// the not-supported text until the entry points at its function.
constexpr std::array<Entry, 45> kServedCommands = {{
    with_input<"add_manual_time_log", models::AddManualTimeLogCommand, add_manual_time_log>(),
    with_input<"add_todo_dependency", models::AddTodoDependencyCommand, &commands::add_todo_dependency_in_db>(),
    without_args<"app_settings", &commands::load_app_settings_from_db>(),
    {"app_snapshot", &app_snapshot},
    with_input<"clear_todo_messages", models::ClearTodoMessagesCommand, &commands::clear_todo_messages_in_db>(),
    with_input<"create_project", models::CreateProjectCommand, &commands::create_project_in_db>(),
    with_input<"create_subtask", models::CreateSubtaskCommand, &commands::create_subtask_in_db>(),
    // A task created without a title keeps its local placeholder: the server starts no title
    // generation.
    with_input<"create_todo", models::CreateTodoCommand, &commands::task_titles::create_todo_in_db>(),
    with_input<"delete_message", models::DeleteMessageCommand, &commands::delete_message_in_db>(),
    with_input<"delete_time_log", models::DeleteTimeLogCommand, delete_time_log>(),
    with_input<"link_project", models::LinkProjectCommand, &commands::link_project_in_db>(),
    with_input<"mark_todo_messages_read", models::MarkTodoMessagesReadCommand,
               &commands::messages::mark_todo_messages_read_in_db>(),
    with_input<"message_todo", models::MessageTodoCommand, &commands::message_todo_in_db>(),
    with_input<"record_project_use", models::RecordProjectUseCommand, record_project_use>(),
    with_input<"record_prompt_copied", models::RecordPromptCopiedCommand, &commands::record_prompt_copied_in_db>(),
    without_args<"regenerate_mcp_token", &commands::regenerate_mcp_token_in_db>(),
    with_input<"remove_todo_dependency", models::RemoveTodoDependencyCommand,
               &commands::remove_todo_dependency_in_db>(),
    with_input<"reorder_project_link", models::ReorderProjectLinkCommand, &commands::reorder_project_link_in_db>(),
    with_input<"reorder_todo", models::ReorderTodoCommand, &commands::reorder_todo_in_db>(),
    with_input<"set_markdown_editor_mode", models::SetMarkdownEditorModeCommand, set_markdown_editor_mode>(),
    with_input<"set_markdown_toc_hidden", models::SetMarkdownTocHiddenCommand, set_markdown_toc_hidden>(),
    with_input<"set_markdown_toc_width", models::SetMarkdownTocWidthCommand, set_markdown_toc_width>(),
    with_input<"set_task_detail_description_width", models::SetTaskDetailDescriptionWidthCommand,
               set_task_detail_description_width>(),
    with_input<"set_task_details_rail_hidden", models::SetTaskDetailsRailHiddenCommand, set_task_details_rail_hidden>(),
    with_input<"set_task_list_width", models::SetTaskListWidthCommand, set_task_list_width>(),
    with_input<"set_todo_starred", models::SetTodoStarredCommand, &commands::set_todo_starred_in_db>(),
    with_input<"set_todo_tags", models::SetTodoTagsCommand, &commands::set_todo_tags_in_db>(),
    with_input<"start_timer", models::StartTimerCommand, start_timer>(),
    without_args<"stop_timer", &stop_timer>(),
    with_input<"unlink_project", models::UnlinkProjectCommand, &commands::unlink_project_in_db>(),
    with_input<"update_app_settings", models::UpdateAppSettingsCommand, &commands::update_app_settings_in_db>(),
    with_input<"update_project_notes", models::UpdateProjectNotesCommand, &commands::update_project_notes_in_db>(),
    with_input<"update_project_prompt_settings", models::UpdateProjectPromptSettingsCommand,
               &commands::update_project_prompt_settings_in_db>(),
    with_input<"update_project_settings", models::UpdateProjectSettingsCommand,
               &commands::update_project_settings_in_db>(),
    with_input<"update_project_status", models::UpdateProjectStatusCommand, &commands::update_project_status_in_db>(),
    with_input<"update_time_log_duration", models::UpdateTimeLogDurationCommand, update_time_log_duration>(),
    with_input<"update_todo_artifact", models::UpdateTodoArtifactCommand, &commands::update_todo_artifact_in_db>(),
    with_input<"update_todo_context_project", models::UpdateTodoContextProjectCommand,
               &commands::update_todo_context_project_in_db>(),
    with_input<"update_todo_deadline", models::UpdateTodoDeadlineCommand, &commands::update_todo_deadline_in_db>(),
    with_input<"update_todo_description", models::UpdateTodoDescriptionCommand,
               &commands::update_todo_description_in_db>(),
    with_input<"update_todo_journal", models::UpdateTodoJournalCommand, &commands::update_todo_journal_in_db>(),
    with_input<"update_todo_priority", models::UpdateTodoPriorityCommand, &commands::update_todo_priority_in_db>(),
    with_input<"update_todo_state", models::UpdateTodoStateCommand, &commands::update_todo_state_in_db>(),
    with_input<"update_todo_title", models::UpdateTodoTitleCommand, &commands::update_todo_title_in_db>(),
    with_input<"update_todos_state", models::UpdateTodosStateCommand,
               &commands::bulk_todos::update_todos_state_in_db>(),
}};

}  // namespace

std::string not_supported_text(std::string_view name) {
    return "command \"" + std::string(name) + "\" is not supported over a remote connection yet";
}

std::string invalid_args_text(std::string_view name, std::string_view description) {
    return "invalid args for " + std::string(name) + ": " + std::string(description);
}

base::Json input_value(const base::Json& args) {
    if (!args.is_object()) return nullptr;
    const auto it = args.find("input");
    return it == args.end() ? base::Json(nullptr) : *it;
}

SnapshotSelection snapshot_selection(const base::Json& args) {
    if (!args.is_object()) return {};
    return {as_int64(args, "projectId"), as_int64(args, "todoId")};
}

std::span<const CommandEntry<core::AppDb>> served_commands() { return kServedCommands; }

}  // namespace server
