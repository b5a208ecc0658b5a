#include "core/tasks/time.h"

#include <algorithm>
#include <unordered_set>
#include <vector>

namespace core::time {

std::string format_compact_age(std::int64_t s) {
    constexpr std::int64_t kDay = 86'400;
    constexpr std::int64_t kHour = 3'600;
    if (s >= kDay) {
        const std::int64_t days = s / kDay;
        if (s % kDay < kHour) return std::to_string(days) + "d";
        return std::to_string(days) + "d " + std::to_string((s % kDay) / kHour) + "h";
    }
    if (s < kHour) return std::to_string(std::max<std::int64_t>(1, (s % kHour) / 60)) + "m";
    const std::int64_t hours = s / kHour;
    if (s % kHour < 60) return std::to_string(hours) + "h";
    return std::to_string(hours) + "h " + std::to_string((s % kHour) / 60) + "m";
}

std::optional<std::int64_t> seconds_between_now(std::string_view time_text, Instant now) {
    const auto parsed = parse_rfc3339(time_text);
    if (!parsed) return std::nullopt;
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
        return std::max(duration_seconds, span);
    }
    return std::max<std::int64_t>(0, duration_seconds);
}

bool is_stale_at(TodoState state, std::string_view last_activity, Instant now) {
    constexpr std::int64_t kStaleAfter = 86'399;
    switch (state.value()) {
        case TodoState::Blocked:
        case TodoState::Delegated:
        case TodoState::Waiting:
        case TodoState::ReadyToTest:
        case TodoState::NeedsFeedback:
            break;
        default:
            return false;
    }
    const auto at = parse_rfc3339(last_activity);
    return at && whole_seconds_between(at->instant, now) > kStaleAfter;
}

std::optional<std::string> state_age_label_at(std::string_view changed_at, Instant now) {
    const auto seconds = seconds_between_now(changed_at, now);
    if (!seconds) return std::nullopt;
    return format_compact_age(*seconds);
}

Result<bool> todo_stale(sql::Connection& conn, std::int64_t todo_id, TodoState state, std::string_view fallback_time,
                        Instant now) {
    const auto newest = TRY(sql::query_optional(
        conn, "SELECT created_at FROM events WHERE todo_id = ?1 ORDER BY id DESC LIMIT 1", sql::first_text, todo_id));
    return is_stale_at(state, newest ? std::string_view(*newest) : fallback_time, now);
}

Result<std::optional<std::string>> state_age_label(sql::Connection& conn, std::int64_t todo_id, Instant now) {
    const auto changed = TRY(sql::query_optional(
        conn,
        "SELECT created_at FROM events WHERE todo_id = ?1 AND event_type = 'state_changed' ORDER BY id DESC LIMIT 1",
        sql::first_text, todo_id));
    if (!changed) return std::optional<std::string>();
    return state_age_label_at(*changed, now);
}

Result<std::int64_t> time_seconds_for_todo(sql::Connection& conn, std::int64_t todo_id, Instant now) {
    auto stmt = TRY(sql::Statement::prepare(
        conn, "SELECT started_at, ended_at, duration_seconds FROM time_logs WHERE todo_id = ?1"));
    TRY(stmt.bind(1, todo_id));
    std::int64_t total = 0;
    while (TRY(stmt.step())) {
        const auto row = stmt.row();
        const auto ended = row.optional_text(1);
        total += time_log_seconds(row.text(0), ended ? std::optional<std::string_view>(*ended) : std::nullopt,
                                  row.int64(2), now);
    }
    return std::max<std::int64_t>(0, total);
}

Result<std::int64_t> rolled_up_time_seconds(sql::Connection& conn, std::int64_t todo_id, Instant now) {
    std::unordered_set<std::int64_t> visited{todo_id};
    std::vector<std::int64_t> pending{todo_id};
    std::int64_t total = 0;
    while (!pending.empty()) {
        const std::int64_t current = pending.back();
        pending.pop_back();
        total += TRY(time_seconds_for_todo(conn, current, now));
        const auto children = TRY(sql::query_all(conn, "SELECT id FROM todos WHERE parent_id = ?1 ORDER BY id ASC",
                                                 sql::first_int64, current));
        for (const auto child : children)
            if (visited.insert(child).second) pending.push_back(child);
    }
    return total;
}

}  // namespace core::time
