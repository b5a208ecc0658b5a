#pragma once

#include "core/read/snapshot_answer.h"
#include "commands/app_handle.h"
#include "commands/command_error.h"
#include "commands/models/todo_records.h"
#include "core/db.h"
#include "core/read/read_records.h"

// Commands that edit one field of one task. Each `*_in_db` half changes the store and answers
// the snapshot selected on the task (the task server runs these); the desktop half then tells
// every window with one "todos:changed" for the task.
namespace commands {

CommandResult<core::SnapshotAnswer> update_todo_state_in_db(core::AppDb& db, const models::UpdateTodoStateCommand& input);
CommandResult<core::SnapshotAnswer> update_todo_title_in_db(core::AppDb& db, const models::UpdateTodoTitleCommand& input);
CommandResult<core::SnapshotAnswer> update_todo_description_in_db(core::AppDb& db,
                                                               const models::UpdateTodoDescriptionCommand& input);
CommandResult<core::SnapshotAnswer> update_todo_journal_in_db(core::AppDb& db,
                                                           const models::UpdateTodoJournalCommand& input);
CommandResult<core::SnapshotAnswer> update_todo_priority_in_db(core::AppDb& db,
                                                            const models::UpdateTodoPriorityCommand& input);
CommandResult<core::SnapshotAnswer> update_todo_deadline_in_db(core::AppDb& db,
                                                            const models::UpdateTodoDeadlineCommand& input);
CommandResult<core::SnapshotAnswer> set_todo_starred_in_db(core::AppDb& db, const models::SetTodoStarredCommand& input);
CommandResult<core::SnapshotAnswer> set_todo_tags_in_db(core::AppDb& db, const models::SetTodoTagsCommand& input);
CommandResult<core::SnapshotAnswer> update_todo_context_project_in_db(
    core::AppDb& db, const models::UpdateTodoContextProjectCommand& input);
CommandResult<core::SnapshotAnswer> record_prompt_copied_in_db(core::AppDb& db,
                                                            const models::RecordPromptCopiedCommand& input);

CommandResult<core::SnapshotAnswer> update_todo_artifact_in_db(core::AppDb& db,
                                                            const models::UpdateTodoArtifactCommand& input);

CommandResult<core::SnapshotAnswer> update_todo_state(AppHandle& app, core::AppDb& db,
                                                   const models::UpdateTodoStateCommand& input);
CommandResult<core::SnapshotAnswer> update_todo_title(AppHandle& app, core::AppDb& db,
                                                   const models::UpdateTodoTitleCommand& input);
CommandResult<core::SnapshotAnswer> update_todo_description(AppHandle& app, core::AppDb& db,
                                                         const models::UpdateTodoDescriptionCommand& input);
CommandResult<core::SnapshotAnswer> update_todo_journal(AppHandle& app, core::AppDb& db,
                                                     const models::UpdateTodoJournalCommand& input);
CommandResult<core::SnapshotAnswer> update_todo_priority(AppHandle& app, core::AppDb& db,
                                                      const models::UpdateTodoPriorityCommand& input);
CommandResult<core::SnapshotAnswer> update_todo_deadline(AppHandle& app, core::AppDb& db,
                                                      const models::UpdateTodoDeadlineCommand& input);
CommandResult<core::SnapshotAnswer> set_todo_starred(AppHandle& app, core::AppDb& db,
                                                  const models::SetTodoStarredCommand& input);
CommandResult<core::SnapshotAnswer> set_todo_tags(AppHandle& app, core::AppDb& db,
                                               const models::SetTodoTagsCommand& input);
CommandResult<core::SnapshotAnswer> update_todo_context_project(AppHandle& app, core::AppDb& db,
                                                             const models::UpdateTodoContextProjectCommand& input);
CommandResult<core::SnapshotAnswer> record_prompt_copied(AppHandle& app, core::AppDb& db,
                                                      const models::RecordPromptCopiedCommand& input);

namespace todo_artifacts {
CommandResult<core::SnapshotAnswer> update_todo_artifact(AppHandle& app, core::AppDb& db,
                                                      const models::UpdateTodoArtifactCommand& input);
// Creates the artifact file when it is missing and opens it with the system's application for
// it. Changes no row and sends no event.
CommandResult<void> open_todo_artifact(AppHandle& app, core::AppDb& db, const models::OpenTodoArtifactCommand& input);
}  // namespace todo_artifacts

// Display flags of the task's panels. The store answers the snapshot itself; no event row is
// written and the task's update time stays.
namespace todo_panels {
CommandResult<core::SnapshotAnswer> set_todo_toc_visibility(AppHandle& app, core::AppDb& db,
                                                         const models::SetTodoTocVisibilityCommand& input);
CommandResult<core::SnapshotAnswer> set_todo_panel_visibility(AppHandle& app, core::AppDb& db,
                                                           const models::SetTodoPanelVisibilityCommand& input);
}  // namespace todo_panels

}  // namespace commands
