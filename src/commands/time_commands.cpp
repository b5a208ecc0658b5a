/*
 * Runs the stopwatch and time-log commands in two layers: a store half changes the database and
 * then reads a snapshot, and a desktop half calls it and announces the change. Where the command
 * names the task, that id serves both the snapshot and the event. Otherwise the task is learned
 * from what the store answers. The event comes last, so its failure is returned to the caller
 * although the change has already been made.
 */
#include "commands/time_commands.h"

#include "commands/command_frame.h"
#include "commands/events.h"

namespace commands {

CommandResult<core::SnapshotAnswer> start_timer_in_db(core::AppDb& db, const models::StartTimerCommand& input) {
    return snapshot_after(db, db.start_timer(input.todo_id), std::nullopt, input.todo_id);
}

// Stopping with no timer running is not an error: the id stays empty and a snapshot is still read.
// The snapshot must follow the stop, or it would show the timer as running.
CommandResult<std::pair<core::SnapshotAnswer, std::optional<std::int64_t>>> stop_timer_with_changed_todo(core::AppDb& db) {
    auto stopped = TRY(as_command_result(db.stop_running_timer()));
    std::optional<std::int64_t> todo_id;
    if (stopped) todo_id = stopped->todo_id;
    auto snapshot = TRY(fresh_snapshot(db, std::nullopt, todo_id));
    return std::pair{std::move(snapshot), todo_id};
}

CommandResult<core::SnapshotAnswer> add_manual_time_log_in_db(core::AppDb& db, const models::AddManualTimeLogCommand& input) {
    return snapshot_after(db, db.add_manual_time_log(input.todo_id, input.duration_seconds), std::nullopt, input.todo_id);
}

CommandResult<core::SnapshotAnswer> delete_time_log_in_db(core::AppDb& db, const models::DeleteTimeLogCommand& input) {
    // The command holds only the log's id, so the owning task is taken from the deletion's own
    // answer; afterwards there is no log left to look it up by.
    const std::int64_t todo_id = TRY(as_command_result(db.delete_time_log(input.time_log_id)));
    return todo_snapshot(db, todo_id);
}

CommandResult<core::SnapshotAnswer> update_time_log_duration_in_db(core::AppDb& db, const models::UpdateTimeLogDurationCommand& input) {
    const auto log = TRY(as_command_result(db.update_time_log_duration(input.time_log_id, input.duration_seconds)));
    // The task comes from the updated log the store returns.
    return todo_snapshot(db, log.todo_id);
}

CommandResult<core::SnapshotAnswer> start_timer(AppHandle& app, core::AppDb& db, const models::StartTimerCommand& input) {
    return announce_todo_change(app, start_timer_in_db(db, input), input.todo_id, todo_changes::kTimerChanged);
}

CommandResult<core::SnapshotAnswer> stop_timer(AppHandle& app, core::AppDb& db) {
    auto [snapshot, todo_id] = TRY(stop_timer_with_changed_todo(db));
    // Without a stopped timer there is no task to name, so the event is left out and the snapshot
    // alone is the answer.
    if (todo_id) TRY(emit_todo_changed(app, *todo_id, todo_changes::kTimerChanged));
    return snapshot;
}

CommandResult<core::SnapshotAnswer> add_manual_time_log(AppHandle& app, core::AppDb& db,
                                                     const models::AddManualTimeLogCommand& input) {
    return announce_todo_change(app, add_manual_time_log_in_db(db, input),
                                input.todo_id, todo_changes::kTimeLogAdded);
}

CommandResult<core::SnapshotAnswer> delete_time_log(AppHandle& app, core::AppDb& db,
                                                 const models::DeleteTimeLogCommand& input) {
    auto snapshot = TRY(delete_time_log_in_db(db, input));
    // The command has no task id. The store half selected the log's task in the snapshot, so the
    // selection tells which task to announce.
    TRY(emit_todo_changed(app, snapshot.selected_todo_id, todo_changes::kTimeLogDeleted));
    return snapshot;
}

CommandResult<core::SnapshotAnswer> update_time_log_duration(AppHandle& app, core::AppDb& db,
                                                          const models::UpdateTimeLogDurationCommand& input) {
    auto snapshot = TRY(update_time_log_duration_in_db(db, input));
    TRY(emit_todo_changed(app, snapshot.selected_todo_id, todo_changes::kTimeLogUpdated));
    return snapshot;
}

}  // namespace commands
