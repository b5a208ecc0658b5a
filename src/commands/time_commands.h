#pragma once

#include <cstdint>
#include <optional>
#include <utility>

#include "core/read/snapshot_answer.h"
#include "commands/app_handle.h"
#include "commands/command_error.h"
#include "commands/models/todo_records.h"
#include "core/db.h"
#include "core/read/read_records.h"

// The stopwatch and the time logs. The snapshot and the event name the task whose time
// changed, also when the command names only a log.
namespace commands {

CommandResult<core::SnapshotAnswer> start_timer_in_db(core::AppDb& db, const models::StartTimerCommand& input);
// The snapshot and the task of the log that was stopped; no task when no timer ran.
CommandResult<std::pair<core::SnapshotAnswer, std::optional<std::int64_t>>> stop_timer_with_changed_todo(core::AppDb& db);
CommandResult<core::SnapshotAnswer> add_manual_time_log_in_db(core::AppDb& db, const models::AddManualTimeLogCommand& input);
CommandResult<core::SnapshotAnswer> delete_time_log_in_db(core::AppDb& db, const models::DeleteTimeLogCommand& input);
CommandResult<core::SnapshotAnswer> update_time_log_duration_in_db(core::AppDb& db, const models::UpdateTimeLogDurationCommand& input);

CommandResult<core::SnapshotAnswer> start_timer(AppHandle& app, core::AppDb& db, const models::StartTimerCommand& input);
// Emits only when a timer was running.
CommandResult<core::SnapshotAnswer> stop_timer(AppHandle& app, core::AppDb& db);
CommandResult<core::SnapshotAnswer> add_manual_time_log(AppHandle& app, core::AppDb& db,
                                                     const models::AddManualTimeLogCommand& input);
CommandResult<core::SnapshotAnswer> delete_time_log(AppHandle& app, core::AppDb& db,
                                                 const models::DeleteTimeLogCommand& input);
CommandResult<core::SnapshotAnswer> update_time_log_duration(AppHandle& app, core::AppDb& db,
                                                          const models::UpdateTimeLogDurationCommand& input);

}  // namespace commands
