#pragma once

#include "core/read/snapshot_answer.h"
#include "commands/app_handle.h"
#include "commands/command_error.h"
#include "commands/models/todo_records.h"
#include "commands/task_titles.h"
#include "core/db.h"
#include "core/read/read_records.h"

// Commands that change the shape of the task tree. The snapshot and the event name the task
// the window should keep showing: the parent for a new subtask, the target parent for a link.
namespace commands {

CommandResult<core::SnapshotAnswer> create_subtask_in_db(core::AppDb& db, const models::CreateSubtaskCommand& input);
CommandResult<core::SnapshotAnswer> link_todo_in_db(core::AppDb& db, const models::LinkTodoCommand& input);
CommandResult<core::SnapshotAnswer> reorder_todo_in_db(core::AppDb& db, const models::ReorderTodoCommand& input);
CommandResult<core::SnapshotAnswer> add_todo_dependency_in_db(core::AppDb& db,
                                                           const models::AddTodoDependencyCommand& input);
CommandResult<core::SnapshotAnswer> remove_todo_dependency_in_db(core::AppDb& db,
                                                              const models::RemoveTodoDependencyCommand& input);

// Announces the new task, then hands a queued title generation to `launch`; when the
// announcement fails the task keeps its placeholder and nothing is launched.
CommandResult<core::SnapshotAnswer> create_todo(AppHandle& app, core::AppDb& db, const models::CreateTodoCommand& input,
                                             const task_titles::TitleGenerationLauncher& launch);
// Needs the data folder for the task's files; without it nothing is deleted.
CommandResult<core::SnapshotAnswer> delete_todo(AppHandle& app, core::AppDb& db, const models::DeleteTodoCommand& input);
CommandResult<core::SnapshotAnswer> create_subtask(AppHandle& app, core::AppDb& db,
                                                const models::CreateSubtaskCommand& input);
CommandResult<core::SnapshotAnswer> link_todo(AppHandle& app, core::AppDb& db, const models::LinkTodoCommand& input);
CommandResult<core::SnapshotAnswer> reorder_todo(AppHandle& app, core::AppDb& db, const models::ReorderTodoCommand& input);
CommandResult<core::SnapshotAnswer> add_todo_dependency(AppHandle& app, core::AppDb& db,
                                                     const models::AddTodoDependencyCommand& input);
CommandResult<core::SnapshotAnswer> remove_todo_dependency(AppHandle& app, core::AppDb& db,
                                                        const models::RemoveTodoDependencyCommand& input);

}  // namespace commands
