#pragma once

#include "commands/app_handle.h"
#include "commands/command_error.h"
#include "commands/models/todo_records.h"
#include "commands/task_titles.h"
#include "core/db.h"
#include "core/read/read_records.h"

// Commands that change the shape of the task tree. The snapshot and the event name the task
// the window should keep showing: the parent for a new subtask, the target parent for a link.
namespace commands {

CommandResult<core::AppSnapshot> create_subtask_in_db(core::AppDb& db, const models::CreateSubtaskCommand& input);
CommandResult<core::AppSnapshot> link_todo_in_db(core::AppDb& db, const models::LinkTodoCommand& input);
CommandResult<core::AppSnapshot> reorder_todo_in_db(core::AppDb& db, const models::ReorderTodoCommand& input);
CommandResult<core::AppSnapshot> add_todo_dependency_in_db(core::AppDb& db,
                                                           const models::AddTodoDependencyCommand& input);
CommandResult<core::AppSnapshot> remove_todo_dependency_in_db(core::AppDb& db,
                                                              const models::RemoveTodoDependencyCommand& input);

// Announces the new task, then hands a queued title generation to `launch`; when the
// announcement fails the task keeps its placeholder and nothing is launched.
CommandResult<core::AppSnapshot> create_todo(AppHandle& app, core::AppDb& db, const models::CreateTodoCommand& input,
                                             const task_titles::TitleGenerationLauncher& launch);
// Needs the data folder for the task's files; without it nothing is deleted.
CommandResult<core::AppSnapshot> delete_todo(AppHandle& app, core::AppDb& db, const models::DeleteTodoCommand& input);
CommandResult<core::AppSnapshot> create_subtask(AppHandle& app, core::AppDb& db,
                                                const models::CreateSubtaskCommand& input);
CommandResult<core::AppSnapshot> link_todo(AppHandle& app, core::AppDb& db, const models::LinkTodoCommand& input);
CommandResult<core::AppSnapshot> reorder_todo(AppHandle& app, core::AppDb& db, const models::ReorderTodoCommand& input);
CommandResult<core::AppSnapshot> add_todo_dependency(AppHandle& app, core::AppDb& db,
                                                     const models::AddTodoDependencyCommand& input);
CommandResult<core::AppSnapshot> remove_todo_dependency(AppHandle& app, core::AppDb& db,
                                                        const models::RemoveTodoDependencyCommand& input);

}  // namespace commands
