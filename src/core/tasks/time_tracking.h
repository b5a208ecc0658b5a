#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "core/store/base_types.h"
#include "base/error.h"
#include "core/store/sqlite.h"

namespace core {

// One `time_logs` row as the time operations return it; never serialized.
struct TimeLog {
    std::int64_t id = 0;
    std::int64_t todo_id = 0;
    std::string started_at;
    std::optional<std::string> ended_at;  // absent while the timer runs
    std::int64_t duration_seconds = 0;    // 0 while the timer runs
    std::string source;                   // "timer" or "manual"

    bool operator==(const TimeLog&) const = default;
};

namespace time_tracking {
// A manual log or an edited duration must lie in 1 ..= this many seconds (30 days).
inline constexpr std::int64_t kMaxDurationSeconds = 2'592'000;
}  // namespace time_tracking

namespace read_models {

// Reads `id, todo_id, started_at, ended_at, duration_seconds, source` in that order.
TimeLog time_log_from_row(const sql::Row& row);
// A missing log is the no-rows Database error. Runs under the caller's lock.
Result<TimeLog> time_log_by_id_locked(sql::Connection& conn, std::int64_t time_log_id);

}  // namespace read_models
}  // namespace core
