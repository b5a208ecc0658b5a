#include "commands/structure_commands.h"

#include <utility>

#include "commands/bulk_todos.h"
#include "commands/command_frame.h"
#include "commands/events.h"

namespace commands {

CommandResult<core::SnapshotAnswer> create_subtask_in_db(core::AppDb& db, const models::CreateSubtaskCommand& input) {
    return todo_snapshot_after(db, db.create_subtask(input.parent_todo_id, input.title), input.parent_todo_id);
}

CommandResult<core::SnapshotAnswer> link_todo_in_db(core::AppDb& db, const models::LinkTodoCommand& input) {
    return todo_snapshot_after(
        db, db.link_todo_under_parent(input.source_todo_id, input.target_parent_todo_id, input.position),
        input.target_parent_todo_id);
}

// Project, parent and index go down in one call; the snapshot follows the moved task, not its new
// parent.
CommandResult<core::SnapshotAnswer> reorder_todo_in_db(core::AppDb& db, const models::ReorderTodoCommand& input) {
    return todo_snapshot_after(
        db, db.reorder_todo_with_project(input.todo_id, input.new_project_id, input.new_parent_id, input.new_index),
        input.todo_id);
}

CommandResult<core::SnapshotAnswer> add_todo_dependency_in_db(core::AppDb& db,
                                                           const models::AddTodoDependencyCommand& input) {
    return todo_snapshot_after(db, db.add_dependency(input.todo_id, input.depends_on_todo_id), input.todo_id);
}

CommandResult<core::SnapshotAnswer> remove_todo_dependency_in_db(core::AppDb& db,
                                                              const models::RemoveTodoDependencyCommand& input) {
    return todo_snapshot_after(db, db.remove_dependency(input.todo_id, input.depends_on_todo_id), input.todo_id);
}

CommandResult<core::SnapshotAnswer> create_todo(AppHandle& app, core::AppDb& db, const models::CreateTodoCommand& input,
                                             const task_titles::TitleGenerationLauncher& launch) {
    auto created = TRY(task_titles::create_todo_in_db_with_pending_title_generation(db, input));
    TRY(emit_todo_changed(app, created.todo_id, todo_changes::kTodoCreated));
    // Calling an empty `std::function` throws, hence the check on `launch`. Launching last also
    // puts the creation event ahead of the events the generation sends.
    if (created.pending && launch) launch(std::move(*created.pending));
    return std::move(created.snapshot);
}

CommandResult<core::SnapshotAnswer> delete_todo(AppHandle& app, core::AppDb& db, const models::DeleteTodoCommand& input) {
    const auto data_dir = TRY(as_command_result(app.app_data_dir()));
    auto deleted = TRY(delete_todo_with_attachment_cleanup(db, input.todo_id, data_dir));
    // Comes before the event, so files that stayed behind are reported even when the announcement
    // fails and returns early.
    report_files_left(app, deleted);
    TRY(emit_todo_changed(app, input.todo_id, todo_changes::kTodoDeleted));
    return std::move(deleted.snapshot);
}

CommandResult<core::SnapshotAnswer> create_subtask(AppHandle& app, core::AppDb& db,
                                                const models::CreateSubtaskCommand& input) {
    return announce_todo_change(app, create_subtask_in_db(db, input), input.parent_todo_id,
                                todo_changes::kSubtaskCreated);
}

// The id given here has to match the one in `link_todo_in_db`, or the event and the snapshot would
// name different tasks.
CommandResult<core::SnapshotAnswer> link_todo(AppHandle& app, core::AppDb& db, const models::LinkTodoCommand& input) {
    return announce_todo_change(app, link_todo_in_db(db, input), input.target_parent_todo_id,
                                todo_changes::kTodoLinked);
}

CommandResult<core::SnapshotAnswer> reorder_todo(AppHandle& app, core::AppDb& db,
                                              const models::ReorderTodoCommand& input) {
    return announce_todo_change(app, reorder_todo_in_db(db, input), input.todo_id, todo_changes::kTodoReordered);
}

CommandResult<core::SnapshotAnswer> add_todo_dependency(AppHandle& app, core::AppDb& db,
                                                     const models::AddTodoDependencyCommand& input) {
    return announce_todo_change(app, add_todo_dependency_in_db(db, input), input.todo_id,
                                todo_changes::kDependencyAdded);
}

CommandResult<core::SnapshotAnswer> remove_todo_dependency(AppHandle& app, core::AppDb& db,
                                                        const models::RemoveTodoDependencyCommand& input) {
    return announce_todo_change(app, remove_todo_dependency_in_db(db, input), input.todo_id,
                                todo_changes::kDependencyRemoved);
}

}  // namespace commands
