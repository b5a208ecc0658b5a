#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "core/read/snapshot_answer.h"
#include "commands/app_handle.h"
#include "commands/command_error.h"
#include "core/db.h"
#include "core/read/read_records.h"

// The common steps of a command that changes the store: the store operation, then a fresh
// snapshot in a second locked run, then (desktop only) one change event.
namespace commands {

// The whole state with the given selection; the store decides what the selection ends up as.
CommandResult<core::SnapshotAnswer> fresh_snapshot(core::AppDb& db, std::optional<std::int64_t> project_id,
                                                std::optional<std::int64_t> todo_id);

// Selected on one task (and so on that task's own project).
inline CommandResult<core::SnapshotAnswer> todo_snapshot(core::AppDb& db, std::int64_t todo_id) {
    return fresh_snapshot(db, std::nullopt, todo_id);
}

inline CommandResult<core::SnapshotAnswer> project_snapshot(core::AppDb& db, std::int64_t project_id) {
    return fresh_snapshot(db, project_id, std::nullopt);
}

// The answer of a half whose store step has run: its error text, else the fresh snapshot.
template <typename T>
CommandResult<core::SnapshotAnswer> snapshot_after(core::AppDb& db, const base::Result<T>& done,
                                                std::optional<std::int64_t> project_id,
                                                std::optional<std::int64_t> todo_id) {
    if (!done) return std::unexpected(command_error(done.error()));
    return fresh_snapshot(db, project_id, todo_id);
}

// The same, selected on the task the step changed.
template <typename T>
CommandResult<core::SnapshotAnswer> todo_snapshot_after(core::AppDb& db, const base::Result<T>& done,
                                                     std::int64_t todo_id) {
    return snapshot_after(db, done, std::nullopt, todo_id);
}

// The desktop tail: a failed half answers its text and emits nothing; otherwise the event is
// sent once, and if that fails its text replaces the snapshot (the change stays committed).
CommandResult<core::SnapshotAnswer> announce_todo_change(AppHandle& app, CommandResult<core::SnapshotAnswer> half,
                                                      std::int64_t todo_id, std::string_view change_type);
CommandResult<core::SnapshotAnswer> announce_project_change(AppHandle& app, CommandResult<core::SnapshotAnswer> half,
                                                         std::int64_t project_id, std::string_view change_type);

// IPC `app_snapshot`: nothing selected, nothing changed.
CommandResult<core::SnapshotAnswer> app_snapshot(core::AppDb& db);

inline std::optional<std::string_view> view_of(const std::optional<std::string>& text) {
    if (!text) return std::nullopt;
    return std::string_view(*text);
}

}  // namespace commands
