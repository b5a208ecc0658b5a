/*
 * Declares the project commands in two layers: one needs only the database and can run without a
 * desktop, the other adds the app handle for sending events. Data flows from an input record to
 * the store and back as a snapshot, or as a bare success when a use is recorded. Callers that
 * change data through the first layer must announce it themselves.
 */
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "core/read/snapshot_answer.h"
#include "commands/app_handle.h"
#include "commands/command_error.h"
#include "commands/models/project_records.h"
#include "commands/models/project_settings_records.h"
#include "core/db.h"
#include "core/read/read_records.h"

// Project commands. The halves answer the snapshot selected on the project (the parent, for
// the link commands); the desktop halves then send one "projects:changed".
namespace commands {

// The prefix of a new project: ASCII letters and digits of the trimmed text, upper-cased;
// anything else is dropped. "display id prefix is required" when nothing is left.
CommandResult<std::string> normalized_new_display_id_prefix(std::string_view prefix);

// Needs a name that is not blank, an unused prefix and a working directory, unless the project
// inherits from a given parent. The first failed check is answered as the error.
CommandResult<core::SnapshotAnswer> create_project_in_db(core::AppDb& db, const models::CreateProjectCommand& input);
// The three link commands identify a link by its parent and child ids together.
CommandResult<core::SnapshotAnswer> link_project_in_db(core::AppDb& db, const models::LinkProjectCommand& input);
CommandResult<core::SnapshotAnswer> unlink_project_in_db(core::AppDb& db, const models::UnlinkProjectCommand& input);
// Moves the child to new_index among the parent's links; the store decides on the index.
CommandResult<core::SnapshotAnswer> reorder_project_link_in_db(core::AppDb& db,
                                                            const models::ReorderProjectLinkCommand& input);
CommandResult<void> record_project_use_in_db(core::AppDb& db, const models::RecordProjectUseCommand& input);
// The markdown is stored as given, without trimming.
CommandResult<core::SnapshotAnswer> update_project_notes_in_db(core::AppDb& db,
                                                            const models::UpdateProjectNotesCommand& input);
CommandResult<core::SnapshotAnswer> update_project_status_in_db(core::AppDb& db,
                                                             const models::UpdateProjectStatusCommand& input);
// Sends all settings in one store call, so the input must also carry the values that stay the
// same.
CommandResult<core::SnapshotAnswer> update_project_settings_in_db(core::AppDb& db,
                                                               const models::UpdateProjectSettingsCommand& input);
CommandResult<core::SnapshotAnswer> update_project_prompt_settings_in_db(
    core::AppDb& db, const models::UpdateProjectPromptSettingsCommand& input);

// The new project's id is read from the answer's selected_project_id, which is also the id the
// event carries.
CommandResult<core::SnapshotAnswer> create_project(AppHandle& app, core::AppDb& db,
                                                const models::CreateProjectCommand& input);
CommandResult<core::SnapshotAnswer> link_project(AppHandle& app, core::AppDb& db, const models::LinkProjectCommand& input);
CommandResult<core::SnapshotAnswer> unlink_project(AppHandle& app, core::AppDb& db,
                                                const models::UnlinkProjectCommand& input);
// Announced for the parent; the child gets no event of its own.
CommandResult<core::SnapshotAnswer> reorder_project_link(AppHandle& app, core::AppDb& db,
                                                      const models::ReorderProjectLinkCommand& input);
// Answers nothing: the windows re-read on the event.
CommandResult<void> record_project_use(AppHandle& app, core::AppDb& db, const models::RecordProjectUseCommand& input);
CommandResult<core::SnapshotAnswer> update_project_notes(AppHandle& app, core::AppDb& db,
                                                      const models::UpdateProjectNotesCommand& input);
CommandResult<core::SnapshotAnswer> update_project_status(AppHandle& app, core::AppDb& db,
                                                       const models::UpdateProjectStatusCommand& input);
CommandResult<core::SnapshotAnswer> update_project_settings(AppHandle& app, core::AppDb& db,
                                                         const models::UpdateProjectSettingsCommand& input);
// Touches only the task description mode and the default for including project notes.
CommandResult<core::SnapshotAnswer> update_project_prompt_settings(
    AppHandle& app, core::AppDb& db, const models::UpdateProjectPromptSettingsCommand& input);

}  // namespace commands
