/*
 * Turns stored time texts into seconds, short age labels and a staleness answer, without touching
 * the store. Apart from `elapsed_label_since`, which reads the clock itself, the functions that
 * need the current time take it as `now`, so a caller can measure many rows against one instant.
 */
#include "core/tasks/time.h"

#include <algorithm>

namespace core::time {

// Parts are cut off, not rounded: 100000 seconds are one day and 13600 seconds, which gives "1d
// 3h", while 89999 seconds are one second short of the first extra hour and give "1d".
std::string format_compact_age(std::int64_t s) {
    constexpr std::int64_t kDay = 86'400;
    constexpr std::int64_t kHour = 3'600;
    if (s >= kDay) {
        const std::int64_t days = s / kDay;
        if (s % kDay < kHour) return std::to_string(days) + "d";
        return std::to_string(days) + "d " + std::to_string((s % kDay) / kHour) + "h";
    }
    // Below two minutes, zero and negative input included, the label is "1m".
    if (s < kHour) return std::to_string(std::max<std::int64_t>(1, (s % kHour) / 60)) + "m";
    const std::int64_t hours = s / kHour;
    // 7230 seconds leave 30 over two hours and give "2h"; 7500 leave 300 and give "2h 5m".
    if (s % kHour < 60) return std::to_string(hours) + "h";
    return std::to_string(hours) + "h " + std::to_string((s % kHour) / 60) + "m";
}

std::optional<std::int64_t> seconds_between_now(std::string_view time_text, Instant now) {
    const auto parsed = parse_rfc3339(time_text);
    if (!parsed) return std::nullopt;
    // A stored time later than `now` counts as 0.
    return std::max<std::int64_t>(0, whole_seconds_between(parsed->instant, now));
}

std::optional<std::string> elapsed_label_since(std::string_view time_text) {
    const auto seconds = seconds_between_now(time_text, now_instant());
    if (!seconds) return std::nullopt;
    return format_compact_age(*seconds);
}

std::int64_t time_log_seconds(std::string_view started_at, std::optional<std::string_view> ended_at,
                              std::int64_t duration_seconds, Instant now) {
    const auto start = parse_rfc3339(started_at);
    if (!ended_at) {
        if (!start) return duration_seconds;
        return std::max<std::int64_t>(0, whole_seconds_between(start->instant, now));
    }
    const auto end = parse_rfc3339(*ended_at);
    if (start && end) {
        const std::int64_t span = std::max<std::int64_t>(0, whole_seconds_between(start->instant, end->instant));
        // With a stored 600 and stamps 300 seconds apart the log counts 600; with stamps 900 apart
        // it counts 900.
        return std::max(duration_seconds, span);
    }
    return std::max<std::int64_t>(0, duration_seconds);
}

bool can_go_stale(TodoState state) {
    switch (state.value()) {
        case TodoState::Blocked:
        case TodoState::Delegated:
        case TodoState::Waiting:
        case TodoState::ReadyToTest:
        case TodoState::NeedsFeedback:
            return true;
        default:
            return false;
    }
}

bool is_stale_at(TodoState state, std::string_view last_activity, Instant now) {
    // Compared with `>`, so 86399 seconds are still fresh and 86400 are the first stale value.
    constexpr std::int64_t kStaleAfter = 86'399;
    if (!can_go_stale(state)) return false;
    const auto at = parse_rfc3339(last_activity);
    return at && whole_seconds_between(at->instant, now) > kStaleAfter;
}

std::optional<std::string> state_age_label_at(std::string_view changed_at, Instant now) {
    const auto seconds = seconds_between_now(changed_at, now);
    if (!seconds) return std::nullopt;
    return format_compact_age(*seconds);
}

}  // namespace core::time
