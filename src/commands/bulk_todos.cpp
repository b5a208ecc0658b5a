#include "commands/bulk_todos.h"

#include <sys/stat.h>

#include <string>
#include <system_error>

#include "commands/events.h"
#include "commands/todo_attachments.h"
#include "core/tasks/artifacts.h"
#include "core/db.h"

namespace commands {

namespace {

// A path whose metadata cannot be read counts as absent.
bool present(const std::filesystem::path& path) {
    struct stat info {};
    return ::stat(path.c_str(), &info) == 0;
}

CommandResult<core::AppSnapshot> snapshot(core::AppDb& db, std::optional<std::int64_t> project_id,
                                          std::optional<std::int64_t> todo_id) {
    return as_command_result(db.app_snapshot(project_id, todo_id));
}

CommandResult<void> remove_present(const std::filesystem::path& path, std::string_view what) {
    if (!present(path)) return {};
    std::error_code ec;
    std::filesystem::remove_all(path, ec);
    if (ec) return std::unexpected("cannot remove " + std::string(what) + " " + path.string() + ": " + ec.message());
    return {};
}

}  // namespace

CommandResult<void> remove_todo_files(const std::filesystem::path& data_dir, const core::Todo& todo) {
    if (auto done = remove_present(todo_attachment_directory(data_dir, todo.project_id, todo.display_id),
                                   "attachment directory");
        !done) {
        return done;
    }
    if (auto done = remove_present(todo_artifact_attachment_directory(data_dir, todo.project_id, todo.display_id),
                                   "artifact attachment directory");
        !done) {
        return done;
    }
    auto artifact = core::actions::todo_artifact_path(data_dir, todo.project_id, todo.display_id);
    if (!artifact) return std::unexpected(command_error(artifact.error()));
    return remove_present(*artifact, "artifact");
}

CommandResult<core::AppSnapshot> delete_todo_with_attachment_cleanup(core::AppDb& db, std::int64_t todo_id,
                                                                     const std::filesystem::path& data_dir) {
    auto todo = db.get_todo(todo_id);
    if (!todo) return std::unexpected(command_error(todo.error()));
    if (auto deleted = db.delete_todo(todo_id); !deleted) return std::unexpected(command_error(deleted.error()));
    if (auto removed = remove_todo_files(data_dir, *todo); !removed) return std::unexpected(removed.error());
    return snapshot(db, todo->project_id, std::nullopt);
}

}  // namespace commands

namespace commands::bulk_todos {

namespace {

CommandResult<core::AppSnapshot> announce_each(AppHandle& app, CommandResult<core::AppSnapshot> done,
                                               const std::vector<std::int64_t>& ids, std::string_view change_type) {
    if (!done) return done;
    for (const auto id : ids) {
        if (auto sent = emit_todo_changed(app, id, change_type); !sent) return std::unexpected(sent.error());
    }
    return done;
}

}  // namespace

CommandResult<std::vector<core::Todo>> delete_todos_then_files(core::AppDb& db, std::span<const std::int64_t> todo_ids,
                                                               const std::filesystem::path& data_dir) {
    auto todos = db.get_todos(todo_ids);
    if (!todos) return std::unexpected(command_error(todos.error()));
    if (auto deleted = db.delete_todos(todo_ids); !deleted) return std::unexpected(command_error(deleted.error()));
    std::optional<std::string> first_failure;
    for (const auto& todo : *todos) {
        auto removed = remove_todo_files(data_dir, todo);
        if (!removed && !first_failure) first_failure = removed.error();
    }
    if (first_failure) return std::unexpected(*first_failure);
    return std::move(*todos);
}

CommandResult<core::AppSnapshot> delete_todos_with_attachment_cleanup(core::AppDb& db,
                                                                      const models::DeleteTodosCommand& input,
                                                                      const std::filesystem::path& data_dir) {
    auto deleted = delete_todos_then_files(db, input.todo_ids, data_dir);
    if (!deleted) return std::unexpected(deleted.error());
    return snapshot(db, deleted->front().project_id, std::nullopt);
}

CommandResult<core::AppSnapshot> delete_todos(AppHandle& app, core::AppDb& db,
                                              const models::DeleteTodosCommand& input) {
    const std::vector<std::int64_t> ids = input.todo_ids;
    auto data_dir = app.app_data_dir();
    if (!data_dir) return std::unexpected(command_error(data_dir.error()));
    return announce_each(app, delete_todos_with_attachment_cleanup(db, input, *data_dir), ids,
                         todo_changes::kTodoDeleted);
}

CommandResult<core::AppSnapshot> update_todos_state_in_db(core::AppDb& db,
                                                          const models::UpdateTodosStateCommand& input) {
    core::UpdateTodosState change;
    change.todo_ids = input.todo_ids;
    change.state = input.state;
    change.actor = human_actor(input.actor_name);
    change.message = input.message;
    change.conversation_id = input.conversation_id;
    change.link = input.link;
    if (auto changed = db.update_todos_state(change); !changed) return std::unexpected(command_error(changed.error()));
    return snapshot(db, std::nullopt, input.todo_ids.front());
}

CommandResult<core::AppSnapshot> update_todos_state(AppHandle& app, core::AppDb& db,
                                                    const models::UpdateTodosStateCommand& input) {
    const std::vector<std::int64_t> ids = input.todo_ids;
    return announce_each(app, update_todos_state_in_db(db, input), ids, todo_changes::kStateChanged);
}

}  // namespace commands::bulk_todos
