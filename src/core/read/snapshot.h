#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <unordered_set>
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

// The whole snapshot read afresh, every time value against `now`: the plain form that the
// cached answer must equal.
Result<AppSnapshot> build_locked(sql::Connection& conn, const std::filesystem::path& data_dir,
                                 std::optional<std::int64_t> selected_project_id,
                                 std::optional<std::int64_t> selected_todo_id, Instant now);

// Every project, most recently used first, with its effective folder and notes and its child
// edges.
Result<std::vector<ProjectSummary>> project_summaries_locked(sql::Connection& conn);
// The same records in no particular order and without their active task counts (left 0).
Result<std::vector<ProjectSummary>> project_rows_locked(sql::Connection& conn);
// The project ids, most recently used first.
Result<std::vector<std::int64_t>> project_order_locked(sql::Connection& conn);

// The project the snapshot reports as selected (0: all projects), from the projects in order.
std::int64_t effective_project_id(std::optional<std::int64_t> requested_project,
                                  std::optional<std::int64_t> project_of_requested_task,
                                  std::span<const std::int64_t> project_order);
// The direct children of either kind; none for 0.
Result<std::unordered_set<std::int64_t>> child_projects_locked(sql::Connection& conn, std::int64_t project_id);

// The task's newest events, newest first. Stored JSON that does not parse reads as {}.
Result<std::vector<EventSummary>> todo_history_locked(sql::Connection& conn, std::int64_t todo_id);

// The events of these ids in this order (the rows that exist).
Result<std::vector<EventSummary>> events_by_id_locked(sql::Connection& conn, std::span<const std::int64_t> ids);

// The open time log with the highest id, timed against `now`.
Result<std::optional<RunningTimerSummary>> running_timer_locked(sql::Connection& conn, Instant now);

}  // namespace core::snapshot
