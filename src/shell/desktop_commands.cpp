#include <utility>

#include "commands/bulk_todos.h"
#include "commands/command_frame.h"
#include "commands/editor_images.h"
#include "commands/file_paths.h"
#include "commands/message_commands.h"
#include "commands/models/project_records.h"
#include "commands/models/project_settings_records.h"
#include "commands/models/settings_records.h"
#include "commands/models/todo_records.h"
#include "commands/models/workspace_records.h"
#include "commands/project_backgrounds.h"
#include "commands/project_commands.h"
#include "commands/project_git.h"
#include "commands/settings_commands.h"
#include "commands/slowdown_log.h"
#include "commands/structure_commands.h"
#include "commands/task_titles.h"
#include "commands/time_commands.h"
#include "commands/todo_commands.h"
#include "commands/working_directories.h"
#include "core/db.h"
#include "core/projects/settings.h"
#include "core/read/read_records.h"
#include "mcp/server.h"
#include "shell/invoke.h"

namespace shell {
namespace {

namespace models = commands::models;

template <typename T>
concept WritesItself = requires(const T& value) {
    { value.to_json() } -> std::convertible_to<base::OrderedJson>;
};

template <typename T>
base::OrderedJson json_of(const T& value) {
    if constexpr (WritesItself<T>) {
        return value.to_json();
    } else if constexpr (std::is_same_v<T, std::vector<std::string>> || std::is_same_v<T, std::string>) {
        return base::OrderedJson(value);
    } else {
        return core::ipc_json(value);
    }
}

template <typename T>
base::OrderedJson json_of(const std::optional<T>& value) {
    return value ? json_of(*value) : base::OrderedJson(nullptr);
}

template <typename T>
Answer answer_of(commands::CommandResult<T> result) {
    if (!result) return std::unexpected(std::move(result.error()));
    if constexpr (std::is_void_v<T>) {
        return base::OrderedJson(nullptr);
    } else {
        return json_of(*result);
    }
}

template <typename Record>
std::expected<Record, std::string> read_input(std::string_view command, const CommandArgs& args) {
    auto record = models::read_record<Record>(*args.input);
    if (!record) return std::unexpected(invalid_key_text(command, "input", record.error().message()));
    return std::move(*record);
}

// A command over (app, store, record), the shape of most of them.
template <typename Record, auto Command>
void app_store_input(InvokeTable& table, std::string_view name) {
    table.set(name, [name](SharedObjects& shared, const CommandArgs& args) -> Answer {
        auto input = read_input<Record>(name, args);
        if (!input) return std::unexpected(std::move(input.error()));
        return answer_of(Command(*shared.app, *shared.store, *input));
    });
}

template <typename Record, auto Command>
void app_input(InvokeTable& table, std::string_view name) {
    table.set(name, [name](SharedObjects& shared, const CommandArgs& args) -> Answer {
        auto input = read_input<Record>(name, args);
        if (!input) return std::unexpected(std::move(input.error()));
        return answer_of(Command(*shared.app, *input));
    });
}

template <typename Record, auto Command>
void input_only(InvokeTable& table, std::string_view name) {
    table.set(name, [name](SharedObjects&, const CommandArgs& args) -> Answer {
        auto input = read_input<Record>(name, args);
        if (!input) return std::unexpected(std::move(input.error()));
        return answer_of(Command(*input));
    });
}

template <auto Command>
void app_store(InvokeTable& table, std::string_view name) {
    table.set(name, [](SharedObjects& shared, const CommandArgs&) -> Answer {
        return answer_of(Command(*shared.app, *shared.store));
    });
}

// Adapters for commands whose functions take extra or different parameters.
constexpr auto push_git = [](commands::AppHandle& app, core::AppDb& db, const models::ProjectGitRepositoryCommand& input) {
    return commands::project_git::push_project_git_repository(app, db, input.project_id);
};
constexpr auto generate_title = [](commands::AppHandle& app, core::AppDb& db,
                                   const models::GenerateTodoTitleCommand& input) {
    return commands::task_titles::generate_todo_title(app, db, input);
};

}  // namespace

InvokeTable desktop_invoke_table() {
    InvokeTable table;
    table.set("app_snapshot", [](SharedObjects& shared, const CommandArgs&) -> Answer {
        return answer_of(commands::app_snapshot(*shared.store));
    });
    table.set("app_settings", [](SharedObjects& shared, const CommandArgs&) -> Answer {
        return answer_of(commands::as_command_result(shared.store->app_settings()));
    });
    table.set("update_app_settings", [](SharedObjects& shared, const CommandArgs& args) -> Answer {
        auto input = read_input<models::UpdateAppSettingsCommand>("update_app_settings", args);
        if (!input) return std::unexpected(std::move(input.error()));
        return answer_of(commands::update_app_settings(shared.app, *shared.store, *shared.mcp, *input));
    });
    app_store<&commands::regenerate_mcp_token>(table, "regenerate_mcp_token");
    app_store_input<models::SetTaskListWidthCommand, &commands::set_task_list_width>(table, "set_task_list_width");
    app_store_input<models::SetTaskDetailDescriptionWidthCommand, &commands::set_task_detail_description_width>(
        table, "set_task_detail_description_width");
    app_store_input<models::SetTaskDetailsRailHiddenCommand, &commands::set_task_details_rail_hidden>(
        table, "set_task_details_rail_hidden");
    app_store_input<models::SetMarkdownTocWidthCommand, &commands::set_markdown_toc_width>(table,
                                                                                          "set_markdown_toc_width");
    app_store_input<models::SetMarkdownTocHiddenCommand, &commands::set_markdown_toc_hidden>(table,
                                                                                            "set_markdown_toc_hidden");
    app_store_input<models::SetMarkdownEditorModeCommand, &commands::set_markdown_editor_mode>(
        table, "set_markdown_editor_mode");
    app_input<models::AppendSlowdownProfileRecordsCommand, &commands::append_slowdown_profile_records>(
        table, "append_slowdown_profile_records");

    table.set("create_todo", [](SharedObjects& shared, const CommandArgs& args) -> Answer {
        auto input = read_input<models::CreateTodoCommand>("create_todo", args);
        if (!input) return std::unexpected(std::move(input.error()));
        auto app = shared.app;
        return answer_of(commands::create_todo(*shared.app, *shared.store, *input,
                                               [app](commands::task_titles::PendingTaskTitleGeneration pending) {
                                                   commands::task_titles::spawn_background_task_title_generation(
                                                       *app, std::move(pending));
                                               }));
    });
    app_store_input<models::CreateSubtaskCommand, &commands::create_subtask>(table, "create_subtask");
    app_store_input<models::DeleteTodoCommand, &commands::delete_todo>(table, "delete_todo");
    app_store_input<models::DeleteTodosCommand, &commands::bulk_todos::delete_todos>(table, "delete_todos");
    app_store_input<models::UpdateTodoStateCommand, &commands::update_todo_state>(table, "update_todo_state");
    app_store_input<models::UpdateTodosStateCommand, &commands::bulk_todos::update_todos_state>(table,
                                                                                               "update_todos_state");
    app_store_input<models::UpdateTodoTitleCommand, &commands::update_todo_title>(table, "update_todo_title");
    app_store_input<models::GenerateTodoTitleCommand, generate_title>(table, "generate_todo_title");
    app_store_input<models::UpdateTodoDescriptionCommand, &commands::update_todo_description>(
        table, "update_todo_description");
    app_store_input<models::UpdateTodoJournalCommand, &commands::update_todo_journal>(table, "update_todo_journal");
    app_store_input<models::UpdateTodoPriorityCommand, &commands::update_todo_priority>(table, "update_todo_priority");
    app_store_input<models::UpdateTodoDeadlineCommand, &commands::update_todo_deadline>(table, "update_todo_deadline");
    app_store_input<models::SetTodoStarredCommand, &commands::set_todo_starred>(table, "set_todo_starred");
    app_store_input<models::SetTodoTagsCommand, &commands::set_todo_tags>(table, "set_todo_tags");
    app_store_input<models::UpdateTodoContextProjectCommand, &commands::update_todo_context_project>(
        table, "update_todo_context_project");
    app_store_input<models::RecordPromptCopiedCommand, &commands::record_prompt_copied>(table, "record_prompt_copied");
    app_store_input<models::UpdateTodoArtifactCommand, &commands::todo_artifacts::update_todo_artifact>(
        table, "update_todo_artifact");
    app_store_input<models::OpenTodoArtifactCommand, &commands::todo_artifacts::open_todo_artifact>(
        table, "open_todo_artifact");
    app_store_input<models::SetTodoTocVisibilityCommand, &commands::todo_panels::set_todo_toc_visibility>(
        table, "set_todo_toc_visibility");
    app_store_input<models::SetTodoPanelVisibilityCommand, &commands::todo_panels::set_todo_panel_visibility>(
        table, "set_todo_panel_visibility");
    app_store_input<models::LinkTodoCommand, &commands::link_todo>(table, "link_todo");
    app_store_input<models::ReorderTodoCommand, &commands::reorder_todo>(table, "reorder_todo");
    app_store_input<models::AddTodoDependencyCommand, &commands::add_todo_dependency>(table, "add_todo_dependency");
    app_store_input<models::RemoveTodoDependencyCommand, &commands::remove_todo_dependency>(table,
                                                                                           "remove_todo_dependency");
    app_store_input<models::SaveEditorImageCommand, &commands::save_editor_image>(table, "save_editor_image");

    app_store_input<models::DeleteMessageCommand, &commands::delete_message>(table, "delete_message");
    app_store_input<models::ClearTodoMessagesCommand, &commands::clear_todo_messages>(table, "clear_todo_messages");
    app_store_input<models::MarkTodoMessagesReadCommand, &commands::messages::mark_todo_messages_read>(
        table, "mark_todo_messages_read");
    app_store_input<models::StartTimerCommand, &commands::start_timer>(table, "start_timer");
    app_store<&commands::stop_timer>(table, "stop_timer");
    app_store_input<models::AddManualTimeLogCommand, &commands::add_manual_time_log>(table, "add_manual_time_log");
    app_store_input<models::DeleteTimeLogCommand, &commands::delete_time_log>(table, "delete_time_log");
    app_store_input<models::UpdateTimeLogDurationCommand, &commands::update_time_log_duration>(
        table, "update_time_log_duration");

    app_store_input<models::CreateProjectCommand, &commands::create_project>(table, "create_project");
    app_store_input<models::LinkProjectCommand, &commands::link_project>(table, "link_project");
    app_store_input<models::UnlinkProjectCommand, &commands::unlink_project>(table, "unlink_project");
    app_store_input<models::ReorderProjectLinkCommand, &commands::reorder_project_link>(table, "reorder_project_link");
    app_store_input<models::RecordProjectUseCommand, &commands::record_project_use>(table, "record_project_use");
    app_store_input<models::UpdateProjectNotesCommand, &commands::update_project_notes>(table, "update_project_notes");
    app_store_input<models::UpdateProjectStatusCommand, &commands::update_project_status>(table,
                                                                                         "update_project_status");
    app_store_input<models::UpdateProjectSettingsCommand, &commands::update_project_settings>(
        table, "update_project_settings");
    app_store_input<models::UpdateProjectPromptSettingsCommand, &commands::update_project_prompt_settings>(
        table, "update_project_prompt_settings");
    app_store_input<models::ProjectBackgroundImageCommand,
                    &commands::project_backgrounds::choose_project_background_image>(
        table, "choose_project_background_image");
    app_store_input<models::ProjectBackgroundImageCommand,
                    &commands::project_backgrounds::clear_project_background_image>(
        table, "clear_project_background_image");

    table.set("get_project_git_repository", [](SharedObjects& shared, const CommandArgs& args) -> Answer {
        auto input = read_input<models::ProjectGitRepositoryCommand>("get_project_git_repository", args);
        if (!input) return std::unexpected(std::move(input.error()));
        return answer_of(commands::project_git::get_project_git_repository(*shared.store, input->project_id));
    });
    table.set("list_project_github_owners", [](SharedObjects&, const CommandArgs&) -> Answer {
        return answer_of(commands::project_git::list_project_github_owners());
    });
    app_store_input<models::ProjectGitRepositoryCommand, push_git>(table, "push_project_git_repository");
    app_store_input<models::ConnectProjectGitHubRepositoryCommand,
                    &commands::project_git::connect_project_github_repository>(table,
                                                                               "connect_project_github_repository");
    input_only<models::WorkingDirectoryCommand, &commands::working_directories::working_directory_status>(
        table, "get_working_directory");
    input_only<models::WorkingDirectoryCommand, &commands::working_directories::create_working_directory>(
        table, "create_working_directory");
    app_input<models::ChooseWorkingDirectoryCommand, &commands::working_directories::choose_working_directory>(
        table, "choose_working_directory");
    app_input<models::OpenFilePathCommand, &commands::file_paths::open_file_path>(table, "open_file_path");
    return table;
}

}  // namespace shell
