/*
 * Deletes tasks together with their files and changes the state of several tasks at once,
 * answering with a snapshot. A deletion reads the task records, deletes the rows and then removes
 * the files, whose paths are built from fields of those records. File failures are collected as
 * text beside the snapshot instead of failing the command. The functions that take the application
 * handle wrap the store-only ones and add the warnings and the events.
 */
#include "commands/bulk_todos.h"

#include <sys/stat.h>

#include <cstdio>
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
    // stat follows symbolic links, so a link whose target is gone counts as absent and is left in
    // place.
    return ::stat(path.c_str(), &info) == 0;
}

CommandResult<core::SnapshotAnswer> snapshot(core::AppDb& db, std::optional<std::int64_t> project_id,
                                          std::optional<std::int64_t> todo_id) {
    return as_command_result(db.snapshot_answer(project_id, todo_id));
}

CommandResult<void> remove_present(const std::filesystem::path& path, std::string_view what) {
    if (!present(path)) return {};
    // With an error_code the filesystem failure comes back as a value instead of an exception, and
    // its message joins the path in the answer.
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
    // Working out this path can itself fail; both folders have been dealt with by then.
    auto artifact = TRY(core::actions::todo_artifact_path(data_dir, todo.project_id, todo.display_id));
    return remove_present(artifact, "artifact");
}

CommandResult<DeletedTodos> delete_todo_with_attachment_cleanup(core::AppDb& db, std::int64_t todo_id,
                                                                const std::filesystem::path& data_dir) {
    // A failed read ends the command before anything is deleted.
    auto todo = TRY(as_command_result(db.get_todo(todo_id)));
    TRY(as_command_result(db.delete_todo(todo_id)));
    DeletedTodos deleted;
    if (auto removed = remove_todo_files(data_dir, todo); !removed) deleted.files_left.push_back(removed.error());
    // A snapshot error is returned here even though the task is already deleted.
    deleted.snapshot = TRY(snapshot(db, todo.project_id, std::nullopt));
    return deleted;
}

void report_files_left(AppHandle& app, const DeletedTodos& deleted) {
    if (deleted.files_left.empty()) return;
    std::string body = "The task was deleted, but some of its files could not be removed:";
    // Three reasons give three lines on standard error but a single notice, whose body lists them
    // one below the other.
    for (const auto& reason : deleted.files_left) {
        std::fprintf(stderr, "warning: %s\n", reason.c_str());
        body += "\n" + reason;
    }
    (void)emit_notice(app, "warning", "Files left behind", body);
}

}  // namespace commands

namespace commands::bulk_todos {

namespace {

// Emits in list order after a successful store step: ids 4, 4 and 7 give three events. The first
// emission that fails ends the loop and its error replaces the snapshot, while the store change
// stands.
CommandResult<core::SnapshotAnswer> announce_each(AppHandle& app, CommandResult<core::SnapshotAnswer> done,
                                               const std::vector<std::int64_t>& ids, std::string_view change_type) {
    if (!done) return done;
    for (const auto id : ids) {
        TRY(emit_todo_changed(app, id, change_type));
    }
    return done;
}

}  // namespace

CommandResult<DeletedTodos> delete_todos_with_attachment_cleanup(core::AppDb& db, const models::DeleteTodosCommand& input,
                                                                 const std::filesystem::path& data_dir) {
    const auto todos = TRY(as_command_result(db.get_todos(input.todo_ids)));
    TRY(as_command_result(db.delete_todos(input.todo_ids)));
    DeletedTodos deleted;
    for (const auto& todo : todos) {
        // A failure is noted and the loop goes on. Since remove_todo_files stops at its first
        // failure, a task adds at most one reason.
        if (auto removed = remove_todo_files(data_dir, todo); !removed) deleted.files_left.push_back(removed.error());
    }
    deleted.snapshot = TRY(snapshot(db, todos.front().project_id, std::nullopt));
    return deleted;
}

CommandResult<core::SnapshotAnswer> delete_todos(AppHandle& app, core::AppDb& db,
                                              const models::DeleteTodosCommand& input) {
    const std::vector<std::int64_t> ids = input.todo_ids;
    // Resolved before the deletion, so an unknown data folder fails the command with the tasks
    // still in place.
    const auto data_dir = TRY(as_command_result(app.app_data_dir()));
    auto deleted = TRY(delete_todos_with_attachment_cleanup(db, input, data_dir));
    report_files_left(app, deleted);
    return announce_each(app, std::move(deleted.snapshot), ids, todo_changes::kTodoDeleted);
}

CommandResult<core::SnapshotAnswer> update_todos_state_in_db(core::AppDb& db,
                                                          const models::UpdateTodosStateCommand& input) {
    core::UpdateTodosState change;
    change.todo_ids = input.todo_ids;
    change.state = input.state;
    change.actor = human_actor(input.actor_name);
    change.message = input.message;
    change.conversation_id = input.conversation_id;
    change.link = input.link;
    TRY(db.update_todos_state(change));
    return snapshot(db, std::nullopt, input.todo_ids.front());
}

CommandResult<core::SnapshotAnswer> update_todos_state(AppHandle& app, core::AppDb& db,
                                                    const models::UpdateTodosStateCommand& input) {
    const std::vector<std::int64_t> ids = input.todo_ids;
    // The store half runs while the arguments are evaluated, so no event can go out before the
    // change has been made.
    return announce_each(app, update_todos_state_in_db(db, input), ids, todo_changes::kStateChanged);
}

}  // namespace commands::bulk_todos
