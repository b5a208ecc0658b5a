/*
 * Supplies the closing steps of store commands: reading a snapshot back and telling the windows
 * what changed. The announce functions take the result of a finished store step, so an error
 * passes straight through without an event. On success the snapshot is held back until the event
 * has been sent, and a failed emission is answered in its place.
 */
#include "commands/command_frame.h"

#include <utility>

#include "commands/events.h"

namespace commands {

CommandResult<core::SnapshotAnswer> fresh_snapshot(core::AppDb& db, std::optional<std::int64_t> project_id,
                                                std::optional<std::int64_t> todo_id) {
    return as_command_result(db.snapshot_answer(project_id, todo_id));
}

CommandResult<core::SnapshotAnswer> announce_todo_change(AppHandle& app, CommandResult<core::SnapshotAnswer> half,
                                                      std::int64_t todo_id, std::string_view change_type) {
    auto snapshot = TRY(std::move(half));
    TRY(emit_todo_changed(app, todo_id, change_type));
    return snapshot;
}

CommandResult<core::SnapshotAnswer> announce_project_change(AppHandle& app, CommandResult<core::SnapshotAnswer> half,
                                                         std::int64_t project_id, std::string_view change_type) {
    auto snapshot = TRY(std::move(half));
    TRY(emit_project_changed(app, project_id, change_type));
    return snapshot;
}

CommandResult<core::SnapshotAnswer> app_snapshot(core::AppDb& db) {
    return fresh_snapshot(db, std::nullopt, std::nullopt);
}

}  // namespace commands
