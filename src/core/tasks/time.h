#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "core/store/base_types.h"
#include "base/error.h"
#include "core/store/sqlite.h"
#include "base/timestamp.h"
#include "core/tasks/todo_state.h"

namespace core::time {

// "3d", "3d 4h", "5m", "2h", "2h 5m": minutes never beside days, never "0m".
std::string format_compact_age(std::int64_t seconds);

// Seconds from a stored time to `now`, at least 0; nothing when the text is not RFC 3339.
std::optional<std::int64_t> seconds_between_now(std::string_view time_text, Instant now);

// Compact age of a stored time, measured against the current clock.
std::optional<std::string> elapsed_label_since(std::string_view time_text);

// The rules behind the store-bound reads below, for one row's values.

// What one time log counts: a running log (no end) from its start to `now`, a finished one the
// larger of its stored duration and the span between its stamps; the stored duration stands in
// for stamps that do not parse.
std::int64_t time_log_seconds(std::string_view started_at, std::optional<std::string_view> ended_at,
                              std::int64_t duration_seconds, Instant now);
// Only the waiting kinds of state go stale.
bool can_go_stale(TodoState state);
// Stale from one whole day after `last_activity` on.
bool is_stale_at(TodoState state, std::string_view last_activity, Instant now);
// Compact age since the last state change; nothing when the time does not parse.
std::optional<std::string> state_age_label_at(std::string_view changed_at, Instant now);

}  // namespace core::time
