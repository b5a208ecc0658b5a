#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "core/store/base_types.h"
#include "base/error.h"
#include "core/read/read_records.h"
#include "core/store/sqlite.h"
#include "base/timestamp.h"

// Pieces of the application snapshot. Each runs under the caller's lock and only reads.
namespace core::snapshot {

// How many of a task's newest events the snapshot carries.
inline constexpr std::int64_t kHistoryLimit = 50;

// Every project, most recently used first, with its effective folder and notes and its child
// edges.
Result<std::vector<ProjectSummary>> project_summaries_locked(sql::Connection& conn);

// The task's newest events, newest first. Stored JSON that does not parse reads as {}.
Result<std::vector<EventSummary>> todo_history_locked(sql::Connection& conn, std::int64_t todo_id);

// The open time log with the highest id, timed against `now`.
Result<std::optional<RunningTimerSummary>> running_timer_locked(sql::Connection& conn, Instant now);

}  // namespace core::snapshot
