/*
 * Checks and stores changes to projects and the links between them, then answers a snapshot read
 * back from the store. The functions ending in _in_db need only the database; their namesakes call
 * them and then send the change event through the app handle. Most updates pass their fields to
 * the store as received, while creating a project first trims, normalizes and checks its input.
 * Creation also differs in its event, because the new project's id is known only from the answered
 * snapshot. Recording a use answers no snapshot at all.
 */
#include "commands/project_commands.h"

#include "commands/command_frame.h"
#include "commands/events.h"
#include "base/text.h"

namespace commands {

namespace {

// New projects keep their scripts in this folder inside their working directory.
constexpr std::string_view kNewProjectActionsDirectory = "actions";

// Shared ending of the store halves that answer a snapshot. The store call is written as an
// argument, so it has already run when the snapshot is requested; its result goes along so that a
// failed write can be answered with its error.
template <typename T>
CommandResult<core::SnapshotAnswer> after_project(core::AppDb& db, const base::Result<T>& done, std::int64_t project_id) {
    return snapshot_after(db, done, project_id, std::nullopt);
}

std::string required(std::string_view field) { return std::string(field) + " is required"; }

// Compares plain ASCII ranges, so the result does not depend on the locale. The bytes of a
// multi-byte UTF-8 character fall outside all three ranges, which drops such a character whole.
bool is_ascii_alnum(char c) { return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

}  // namespace

// For example " ab-1 " is trimmed to "ab-1", filtered to "ab1" and answered as "AB1". Creating a
// project uses this result both for the duplicate check and for storing, so the two cannot differ.
CommandResult<std::string> normalized_new_display_id_prefix(std::string_view prefix) {
    const std::string_view trimmed = base::text::trim(prefix);
    if (trimmed.empty()) return std::unexpected(required("display id prefix"));
    std::string kept;
    for (char c : trimmed) {
        if (is_ascii_alnum(c)) kept.push_back(c);
    }
    kept = base::text::ascii_upper(kept);
    // Reached by text that is not blank but holds no ASCII letter or digit, such as "--"; it gets
    // the same message as blank text.
    if (kept.empty()) return std::unexpected(std::string("display id prefix is required"));
    return kept;
}

CommandResult<core::SnapshotAnswer> create_project_in_db(core::AppDb& db, const models::CreateProjectCommand& input) {
    // A view into the input, copied into a string only when the new project is built.
    const std::string_view name = base::text::trim(input.name);
    if (name.empty()) return std::unexpected(required("project name"));

    // An inheriting subproject has no folder of its own; its parent's is used.
    std::string working_directory;
    // Both parts are needed to skip the folder: inherit_parent without a parent id still requires
    // a working directory, and so does a parent id without inherit_parent. When skipped, the
    // folder is stored as empty text.
    if (!(input.inherit_parent && input.parent_project_id)) {
        working_directory = std::string(base::text::trim(input.working_directory));
        if (working_directory.empty()) return std::unexpected(required("working directory"));
    }

    const std::string prefix = TRY(normalized_new_display_id_prefix(input.display_id_prefix));
    // Asked with the normalized prefix, so "ab-1" is refused when "AB1" is taken. Checking first
    // gives the caller a message that names the prefix.
    if (TRY(as_command_result(db.display_id_prefix_exists(prefix)))) {
        return std::unexpected("display id prefix already exists: " + prefix);
    }

    // The fields are filled by position, so their order here must follow the declaration of
    // core::NewProject. working_directory is moved from and must not be read afterwards.
    const auto project = TRY(as_command_result(db.create_project(
        core::NewProject{std::string(name), std::move(working_directory), prefix,
                         std::string(kNewProjectActionsDirectory), input.parent_project_id, input.inherit_parent})));
    return project_snapshot(db, project.id);
}

// The snapshot is selected on the parent, not on the child that was linked.
CommandResult<core::SnapshotAnswer> link_project_in_db(core::AppDb& db, const models::LinkProjectCommand& input) {
    return after_project(db, db.link_project(input.parent_project_id, input.child_project_id), input.parent_project_id);
}

CommandResult<core::SnapshotAnswer> unlink_project_in_db(core::AppDb& db, const models::UnlinkProjectCommand& input) {
    return after_project(db, db.unlink_project(input.parent_project_id, input.child_project_id),
                         input.parent_project_id);
}

// new_index goes to the store unchecked; its range is not tested here.
CommandResult<core::SnapshotAnswer> reorder_project_link_in_db(core::AppDb& db,
                                                            const models::ReorderProjectLinkCommand& input) {
    return after_project(db, db.reorder_project_link(input.parent_project_id, input.child_project_id, input.new_index),
                         input.parent_project_id);
}

// Only the store's success or error is answered, so callers that need fresh data must read it
// themselves.
CommandResult<void> record_project_use_in_db(core::AppDb& db, const models::RecordProjectUseCommand& input) {
    return as_command_result(db.record_project_use(input.project_id));
}

CommandResult<core::SnapshotAnswer> update_project_notes_in_db(core::AppDb& db,
                                                            const models::UpdateProjectNotesCommand& input) {
    return after_project(db, db.update_project_notes(input.project_id, input.notes_markdown), input.project_id);
}

// The status is handed over as received; this layer does not restrict its values.
CommandResult<core::SnapshotAnswer> update_project_status_in_db(core::AppDb& db,
                                                             const models::UpdateProjectStatusCommand& input) {
    return after_project(db, db.update_project_status(input.project_id, input.status), input.project_id);
}

CommandResult<core::SnapshotAnswer> update_project_settings_in_db(core::AppDb& db,
                                                               const models::UpdateProjectSettingsCommand& input) {
    // Filled by position in the order core::ProjectSettingsUpdate declares. Swapping two
    // neighbours of the same type would still compile and store each value in the wrong setting.
    // Unlike on creation, name, folder and prefix are neither trimmed nor normalized before the
    // store call.
    const core::ProjectSettingsUpdate update{input.project_id,
                                             input.name,
                                             input.client,
                                             input.working_directory,
                                             input.display_id_prefix,
                                             input.actions_directory,
                                             input.project_folder_open_app,
                                             input.main_branch,
                                             input.terminal_wsl_enabled,
                                             input.ai_default_include_project_notes,
                                             input.ai_default_provider,
                                             input.inherit_parent};
    return after_project(db, db.update_project_settings(update), input.project_id);
}

CommandResult<core::SnapshotAnswer> update_project_prompt_settings_in_db(
    core::AppDb& db, const models::UpdateProjectPromptSettingsCommand& input) {
    // A narrower update than the full settings: it shares ai_default_include_project_notes with
    // them, so either command can change that value.
    const core::ProjectPromptSettingsUpdate update{input.project_id, input.ai_task_description_mode,
                                                   input.ai_default_include_project_notes};
    return after_project(db, db.update_project_prompt_settings(update), input.project_id);
}

CommandResult<core::SnapshotAnswer> create_project(AppHandle& app, core::AppDb& db,
                                                const models::CreateProjectCommand& input) {
    // A failed creation returns here, before any event is sent. If sending the event fails
    // instead, the caller gets that error although the project is already stored.
    auto snapshot = TRY(create_project_in_db(db, input));
    TRY(emit_project_changed(app, snapshot.selected_project_id, project_changes::kProjectCreated));
    return snapshot;
}

CommandResult<core::SnapshotAnswer> link_project(AppHandle& app, core::AppDb& db,
                                              const models::LinkProjectCommand& input) {
    // The store half runs first and its whole result, success or error, is handed on together with
    // the id and the kind of change. The event names the parent, matching the project selected in
    // the snapshot.
    return announce_project_change(app, link_project_in_db(db, input), input.parent_project_id,
                                   project_changes::kProjectLinked);
}

CommandResult<core::SnapshotAnswer> unlink_project(AppHandle& app, core::AppDb& db,
                                                const models::UnlinkProjectCommand& input) {
    return announce_project_change(app, unlink_project_in_db(db, input), input.parent_project_id,
                                   project_changes::kProjectUnlinked);
}

CommandResult<core::SnapshotAnswer> reorder_project_link(AppHandle& app, core::AppDb& db,
                                                      const models::ReorderProjectLinkCommand& input) {
    return announce_project_change(app, reorder_project_link_in_db(db, input), input.parent_project_id,
                                   project_changes::kProjectLinkReordered);
}

CommandResult<void> record_project_use(AppHandle& app, core::AppDb& db, const models::RecordProjectUseCommand& input) {
    // Without a snapshot to pass along, the event is sent directly, and only after the store has
    // accepted the use.
    TRY(record_project_use_in_db(db, input));
    return emit_project_changed(app, input.project_id, project_changes::kProjectUsed);
}

CommandResult<core::SnapshotAnswer> update_project_notes(AppHandle& app, core::AppDb& db,
                                                      const models::UpdateProjectNotesCommand& input) {
    return announce_project_change(app, update_project_notes_in_db(db, input), input.project_id,
                                   project_changes::kNotesChanged);
}

CommandResult<core::SnapshotAnswer> update_project_status(AppHandle& app, core::AppDb& db,
                                                       const models::UpdateProjectStatusCommand& input) {
    return announce_project_change(app, update_project_status_in_db(db, input), input.project_id,
                                   project_changes::kProjectStatusChanged);
}

CommandResult<core::SnapshotAnswer> update_project_settings(AppHandle& app, core::AppDb& db,
                                                         const models::UpdateProjectSettingsCommand& input) {
    return announce_project_change(app, update_project_settings_in_db(db, input), input.project_id,
                                   project_changes::kSettingsChanged);
}

// Has its own kind of change, so listeners can tell it from an update of the full settings.
CommandResult<core::SnapshotAnswer> update_project_prompt_settings(
    AppHandle& app, core::AppDb& db, const models::UpdateProjectPromptSettingsCommand& input) {
    return announce_project_change(app, update_project_prompt_settings_in_db(db, input), input.project_id,
                                   project_changes::kPromptSettingsChanged);
}

}  // namespace commands
