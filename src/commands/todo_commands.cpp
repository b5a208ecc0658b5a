/*
 * Carries out edits of a single task, mostly in pairs. The store half makes one database call,
 * with the actor's name passed through human_actor, and hands its result to a helper that answers
 * with the task's snapshot. The desktop half passes that answer, success or error, to
 * announce_todo_change together with the task id and the kind of change. Panel flags skip the
 * store half because the database call already yields a snapshot, and opening an artifact
 * announces nothing.
 */
#include "commands/todo_commands.h"

#include "commands/command_frame.h"
#include "commands/events.h"

namespace commands {

CommandResult<core::SnapshotAnswer> update_todo_state_in_db(core::AppDb& db, const models::UpdateTodoStateCommand& input) {
    // The database call is an argument, so it has finished before the helper's body runs and the
    // snapshot can show the new state. The other store halves rely on the same order.
    return todo_snapshot_after(
        db,
        db.update_todo_state(core::UpdateTodoState{input.todo_id, input.state, human_actor(input.actor_name),
                                                   input.message, input.conversation_id, input.link}),
        input.todo_id);
}

CommandResult<core::SnapshotAnswer> update_todo_title_in_db(core::AppDb& db, const models::UpdateTodoTitleCommand& input) {
    // No expected title: the user's rename applies whatever the title is now, so whether it
    // changed anything does not matter.
    return todo_snapshot_after(
        db, db.update_todo_title_guarded(input.todo_id, std::nullopt, input.title, human_actor(input.actor_name)),
        input.todo_id);
}

CommandResult<core::SnapshotAnswer> update_todo_description_in_db(core::AppDb& db,
                                                               const models::UpdateTodoDescriptionCommand& input) {
    // The Markdown goes to the store as it came; this layer neither trims nor checks it, so an
    // empty description is passed on like any other.
    return todo_snapshot_after(
        db, db.update_todo_description(input.todo_id, input.description_markdown, human_actor(input.actor_name)),
        input.todo_id);
}

CommandResult<core::SnapshotAnswer> update_todo_journal_in_db(core::AppDb& db,
                                                           const models::UpdateTodoJournalCommand& input) {
    // The journal has its own database call and its own kind of change, apart from the
    // description, so an edit of one is not announced as an edit of the other.
    return todo_snapshot_after(
        db, db.update_todo_journal(input.todo_id, input.journal_markdown, human_actor(input.actor_name)),
        input.todo_id);
}

CommandResult<core::SnapshotAnswer> update_todo_priority_in_db(core::AppDb& db,
                                                            const models::UpdateTodoPriorityCommand& input) {
    return todo_snapshot_after(
        db, db.update_todo_priority(input.todo_id, input.priority, human_actor(input.actor_name)), input.todo_id);
}

CommandResult<core::SnapshotAnswer> update_todo_deadline_in_db(core::AppDb& db,
                                                            const models::UpdateTodoDeadlineCommand& input) {
    // The deadline goes through view_of, unlike the other values here, which are passed directly.
    // The database call ends within this statement, while `input` is still alive.
    return todo_snapshot_after(
        db, db.update_todo_deadline(input.todo_id, view_of(input.deadline), human_actor(input.actor_name)),
        input.todo_id);
}

CommandResult<core::SnapshotAnswer> set_todo_starred_in_db(core::AppDb& db, const models::SetTodoStarredCommand& input) {
    // Passes the wanted value and does not toggle, so repeating the same command asks for the same
    // state again.
    return todo_snapshot_after(db, db.update_todo_starred(input.todo_id, input.starred, human_actor(input.actor_name)),
                               input.todo_id);
}

CommandResult<core::SnapshotAnswer> set_todo_tags_in_db(core::AppDb& db, const models::SetTodoTagsCommand& input) {
    // The tags go over as one list in one call; this layer does not work out which were added or
    // removed.
    return todo_snapshot_after(db, db.set_todo_tags(input.todo_id, input.tags, human_actor(input.actor_name)),
                               input.todo_id);
}

CommandResult<core::SnapshotAnswer> update_todo_context_project_in_db(
    core::AppDb& db, const models::UpdateTodoContextProjectCommand& input) {
    return todo_snapshot_after(
        db, db.update_todo_context_project(input.todo_id, input.context_project_id, human_actor(input.actor_name)),
        input.todo_id);
}

CommandResult<core::SnapshotAnswer> record_prompt_copied_in_db(core::AppDb& db,
                                                            const models::RecordPromptCopiedCommand& input) {
    // Only the task and the actor are passed: the command records that something happened and
    // brings no new value.
    return todo_snapshot_after(db, db.record_prompt_copied(input.todo_id, human_actor(input.actor_name)),
                               input.todo_id);
}

CommandResult<core::SnapshotAnswer> update_todo_artifact_in_db(core::AppDb& db,
                                                            const models::UpdateTodoArtifactCommand& input) {
    return todo_snapshot_after(
        db, db.update_todo_artifact(input.todo_id, input.artifact_markdown, human_actor(input.actor_name)),
        input.todo_id);
}

CommandResult<core::SnapshotAnswer> update_todo_state(AppHandle& app, core::AppDb& db,
                                                   const models::UpdateTodoStateCommand& input) {
    // The store half runs first, as an argument, and its result is passed on whole. A failed
    // change therefore reaches announce_todo_change as an error, not as a snapshot. The desktop
    // halves below follow this pattern and differ in the store half they call and the kind they
    // announce.
    return announce_todo_change(app, update_todo_state_in_db(db, input), input.todo_id, todo_changes::kStateChanged);
}

CommandResult<core::SnapshotAnswer> update_todo_title(AppHandle& app, core::AppDb& db,
                                                   const models::UpdateTodoTitleCommand& input) {
    // Only the snapshot result is passed on, without word of whether the title differed, so a
    // rename to the present title is handled like any other.
    return announce_todo_change(app, update_todo_title_in_db(db, input), input.todo_id, todo_changes::kTitleChanged);
}

CommandResult<core::SnapshotAnswer> update_todo_description(AppHandle& app, core::AppDb& db,
                                                         const models::UpdateTodoDescriptionCommand& input) {
    return announce_todo_change(app, update_todo_description_in_db(db, input), input.todo_id,
                                todo_changes::kDescriptionChanged);
}

CommandResult<core::SnapshotAnswer> update_todo_journal(AppHandle& app, core::AppDb& db,
                                                     const models::UpdateTodoJournalCommand& input) {
    return announce_todo_change(app, update_todo_journal_in_db(db, input), input.todo_id,
                                todo_changes::kJournalChanged);
}

CommandResult<core::SnapshotAnswer> update_todo_priority(AppHandle& app, core::AppDb& db,
                                                      const models::UpdateTodoPriorityCommand& input) {
    return announce_todo_change(app, update_todo_priority_in_db(db, input), input.todo_id,
                                todo_changes::kPriorityChanged);
}

CommandResult<core::SnapshotAnswer> update_todo_deadline(AppHandle& app, core::AppDb& db,
                                                      const models::UpdateTodoDeadlineCommand& input) {
    return announce_todo_change(app, update_todo_deadline_in_db(db, input), input.todo_id,
                                todo_changes::kDeadlineChanged);
}

CommandResult<core::SnapshotAnswer> set_todo_starred(AppHandle& app, core::AppDb& db,
                                                  const models::SetTodoStarredCommand& input) {
    return announce_todo_change(app, set_todo_starred_in_db(db, input), input.todo_id, todo_changes::kStarredChanged);
}

CommandResult<core::SnapshotAnswer> set_todo_tags(AppHandle& app, core::AppDb& db,
                                               const models::SetTodoTagsCommand& input) {
    return announce_todo_change(app, set_todo_tags_in_db(db, input), input.todo_id, todo_changes::kTagsChanged);
}

CommandResult<core::SnapshotAnswer> update_todo_context_project(AppHandle& app, core::AppDb& db,
                                                             const models::UpdateTodoContextProjectCommand& input) {
    // The event carries the id of the edited task, not that of the context project it now points
    // to.
    return announce_todo_change(app, update_todo_context_project_in_db(db, input), input.todo_id,
                                todo_changes::kContextProjectChanged);
}

CommandResult<core::SnapshotAnswer> record_prompt_copied(AppHandle& app, core::AppDb& db,
                                                      const models::RecordPromptCopiedCommand& input) {
    // Copying a prompt is announced like an edit, so windows can pick up what the store recorded.
    return announce_todo_change(app, record_prompt_copied_in_db(db, input), input.todo_id, todo_changes::kPromptCopied);
}

namespace todo_artifacts {

CommandResult<core::SnapshotAnswer> update_todo_artifact(AppHandle& app, core::AppDb& db,
                                                      const models::UpdateTodoArtifactCommand& input) {
    return announce_todo_change(app, update_todo_artifact_in_db(db, input), input.todo_id,
                                todo_changes::kArtifactChanged);
}

CommandResult<void> open_todo_artifact(AppHandle& app, core::AppDb& db, const models::OpenTodoArtifactCommand& input) {
    // Must come first, since it both provides the path and makes sure there is a file to open. A
    // failure here returns before the system is asked to open anything.
    const auto path = TRY(as_command_result(db.ensure_todo_artifact_file(input.todo_id)));
    // A failure to open is returned to the caller, but the file ensured above stays in place.
    return as_command_result(app.open_path(path.string(), std::nullopt));
}

}  // namespace todo_artifacts

namespace todo_panels {

CommandResult<core::SnapshotAnswer> set_todo_toc_visibility(AppHandle& app, core::AppDb& db,
                                                         const models::SetTodoTocVisibilityCommand& input) {
    // as_command_result only converts the error type here; a helper that reads a snapshot would
    // repeat work the store has done. No actor is passed, unlike in the field edits above.
    return announce_todo_change(app,
                                as_command_result(db.set_todo_toc_visibility(
                                    input.todo_id, input.description_toc_hidden, input.artifact_toc_hidden)),
                                input.todo_id, todo_changes::kTocVisibilityChanged);
}

CommandResult<core::SnapshotAnswer> set_todo_panel_visibility(AppHandle& app, core::AppDb& db,
                                                           const models::SetTodoPanelVisibilityCommand& input) {
    // Both flags travel in one call under one kind of change, so the kind alone does not tell a
    // listener which panel was switched; that has to be read from the snapshot.
    return announce_todo_change(app,
                                as_command_result(db.set_todo_panel_visibility(
                                    input.todo_id, input.description_panel_hidden, input.execution_panel_hidden)),
                                input.todo_id, todo_changes::kPanelVisibilityChanged);
}

}  // namespace todo_panels

}  // namespace commands
