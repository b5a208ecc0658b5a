/*
 * Starts, stops, adds, edits and deletes time logs, and records each change as an event on the
 * log's task. A log is open while `ended_at` is NULL; `close_log` is the shared step that ends
 * one, both for a stop and for a new start. Each operation works under the store lock in one
 * transaction, so a log and its event are committed together. Operations that return a log read it
 * back after the commit, still under the lock, so the caller gets the row as stored.
 */
#include "core/tasks/time_tracking.h"

#include <algorithm>
#include <chrono>
#include <cstdio>

#include "core/db.h"
#include "core/store/events.h"
#include "core/tasks/todo_rows.h"
#include "core/store/base_types.h"
#include "base/timestamp.h"

namespace core {
namespace {

// `time_log_from_row` reads these by position, so the order here and there must change together.
constexpr std::string_view kTimeLogColumns = "id, todo_id, started_at, ended_at, duration_seconds, source";

// Both ends are allowed: 1 and 2592000 pass, 0 and 2592001 are refused. Callers run this before
// they take the lock.
Unit check_duration(std::int64_t seconds) {
    if (seconds < 1) return invalid_input("duration must be greater than zero");
    if (seconds > time_tracking::kMaxDurationSeconds) return invalid_input("duration must be 30 days or less");
    return {};
}

Actor system_actor() { return Actor::system(kSystemActorName); }

// Seconds a running log has run by `now`; a start that does not parse counts as now.
std::int64_t running_seconds(std::string_view started_at, Instant now) {
    const auto start = parse_rfc3339(started_at);
    if (!start) return 0;
    // If the clock was set back after the start, the difference is negative and counts as 0.
    return std::max<std::int64_t>(0, whole_seconds_between(start->instant, now));
}

// `instant` written as wall-clock time in `offset`, with the stored fraction rule.
std::string format_in_offset(Instant instant, std::chrono::seconds offset) {
    // Shifting the instant makes the formatter print the local clock time, still labelled with its
    // own offset, which is replaced below. For 10:00 UTC and an offset of 7200 seconds it prints
    // 12:00, and the suffix becomes "+02:00".
    std::string text = format_timestamp(instant.plus_seconds(offset.count()));
    const auto minutes = offset.count() / 60;
    // The sign is taken off first so that it appears once: -19800 seconds are -330 minutes, which
    // give "-05:30". Dividing the negative number would put a sign on both parts.
    const auto magnitude = minutes < 0 ? -minutes : minutes;
    char suffix[40];
    std::snprintf(suffix, sizeof suffix, "%c%02lld:%02lld", minutes < 0 ? '-' : '+',
                  static_cast<long long>(magnitude / 60), static_cast<long long>(magnitude % 60));
    // Relies on the formatted text ending in a six-character offset such as "+00:00".
    text.replace(text.size() - 6, 6, suffix);
    return text;
}

// Closes one open log at `now` and records it on the log's task.
Unit close_log(sql::Connection& conn, const TimeLog& log, Instant now, const std::string& now_text) {
    // Runs inside the caller's transaction and does not commit. `now` and `now_text` must be the
    // same instant, since the duration comes from one and the stored end from the other.
    const auto duration = running_seconds(log.started_at, now);
    TRY(sql::execute(conn, "UPDATE time_logs SET ended_at = ?1, duration_seconds = ?2, updated_at = ?1 WHERE id = ?3",
                     now_text, duration, log.id));
    const Json before = {{"time_log_id", log.id}};
    const Json after = {{"duration_seconds", duration}, {"time_log_id", log.id}};
    return insert_event_tx(conn, log.todo_id, event_types::kTimerStopped, system_actor(), std::nullopt, before, after,
                           std::nullopt, std::nullopt);
}

}  // namespace

TimeLog read_models::time_log_from_row(const sql::Row& row) {
    return TimeLog{row.int64(0), row.int64(1), row.text(2), row.optional_text(3), row.int64(4), row.text(5)};
}

Result<TimeLog> read_models::time_log_by_id_locked(sql::Connection& conn, std::int64_t time_log_id) {
    return sql::query_one(conn, std::string("SELECT ").append(kTimeLogColumns).append(" FROM time_logs WHERE id = ?1"),
                          time_log_from_row, time_log_id);
}

Result<TimeLog> TaskStore::start_timer(std::int64_t todo_id) {
    auto locked = db().lock_conn();
    auto& conn = locked.conn();
    auto tx = TRY(sql::Transaction::begin(conn));
    TRY(todo_rows::require_todo(conn, todo_id));
    // The same instant ends the old logs and starts the new one, so switching tasks leaves neither
    // a gap nor an overlap between them.
    const Instant now = now_instant();
    const std::string now_text = format_timestamp(now);

    // One timer for the whole store: every open log closes first.
    const auto open = TRY(sql::query_all(
        conn, std::string("SELECT ").append(kTimeLogColumns).append(" FROM time_logs WHERE ended_at IS NULL ORDER BY id"),
        read_models::time_log_from_row));
    // The task's own open log is closed too, so starting a timer twice on one task gives two logs.
    for (const auto& log : open) TRY(close_log(conn, log, now, now_text));

    TRY(sql::execute(conn,
                     "INSERT INTO time_logs (todo_id, started_at, ended_at, duration_seconds, source, created_at, "
                     "updated_at) VALUES (?1, ?2, NULL, 0, 'timer', ?2, ?2)",
                     todo_id, now_text));
    // Must be read before the event is inserted, because another insert on this connection can
    // change the last row id.
    const auto id = conn.last_insert_rowid();
    TRY(insert_event_tx(conn, todo_id, event_types::kTimerStarted, system_actor(), std::nullopt, Json::object(),
                        Json{{"time_log_id", id}}, std::nullopt, std::nullopt));
    TRY(tx.commit());
    return read_models::time_log_by_id_locked(conn, id);
}

Result<std::optional<TimeLog>> TaskStore::stop_running_timer() {
    auto locked = db().lock_conn();
    auto& conn = locked.conn();
    auto tx = TRY(sql::Transaction::begin(conn));
    const Instant now = now_instant();
    // Closes just the log with the highest id, where `start_timer` closes all that are open.
    const auto open = TRY(sql::query_optional(
        conn,
        std::string("SELECT ")
            .append(kTimeLogColumns)
            .append(" FROM time_logs WHERE ended_at IS NULL ORDER BY id DESC LIMIT 1"),
        read_models::time_log_from_row));
    if (!open) {
        // Having no timer is a normal result, so the empty transaction is committed and no event
        // is recorded.
        TRY(tx.commit());
        return std::optional<TimeLog>();
    }
    TRY(close_log(conn, *open, now, format_timestamp(now)));
    TRY(tx.commit());
    return std::optional<TimeLog>(TRY(read_models::time_log_by_id_locked(conn, open->id)));
}

Result<TimeLog> TaskStore::add_manual_time_log(std::int64_t todo_id, std::int64_t duration_seconds) {
    TRY(check_duration(duration_seconds));
    auto locked = db().lock_conn();
    auto& conn = locked.conn();
    auto tx = TRY(sql::Transaction::begin(conn));
    const Instant now = now_instant();
    const std::string ended_at = format_timestamp(now);
    // A manual log is placed so that it ends now: 3600 seconds entered at 15:00 are stored as
    // 14:00 to 15:00. Its span and its stored duration therefore agree.
    const std::string started_at = format_timestamp(now.plus_seconds(-duration_seconds));
    TRY(todo_rows::require_todo(conn, todo_id));

    TRY(sql::execute(conn,
                     "INSERT INTO time_logs (todo_id, started_at, ended_at, duration_seconds, source, created_at, "
                     "updated_at) VALUES (?1, ?2, ?3, ?4, 'manual', ?3, ?3)",
                     todo_id, started_at, ended_at, duration_seconds));
    const auto id = conn.last_insert_rowid();
    TRY(insert_event_tx(conn, todo_id, event_types::kTimeLogAdded, system_actor(), std::nullopt, Json::object(),
                        Json{{"duration_seconds", duration_seconds}, {"time_log_id", id}}, std::nullopt,
                        std::nullopt));
    TRY(tx.commit());
    return read_models::time_log_by_id_locked(conn, id);
}

Result<TimeLog> TaskStore::update_time_log_duration(std::int64_t time_log_id, std::int64_t duration_seconds) {
    TRY(check_duration(duration_seconds));
    auto locked = db().lock_conn();
    auto& conn = locked.conn();
    auto tx = TRY(sql::Transaction::begin(conn));
    const auto log = TRY(read_models::time_log_by_id_locked(conn, time_log_id));
    // An open log has no end to move, and `close_log` would overwrite the edited duration when the
    // timer stops.
    if (!log.ended_at) return invalid_input("cannot edit a running time log");

    const Instant now = now_instant();
    // A start that does not parse stays as stored; the log then ends now.
    const auto start = parse_rfc3339(log.started_at);
    // The end keeps the offset of the start: a log from 09:00+02:00 with 5400 seconds ends at
    // 10:30+02:00. The new end may lie after the current time when the duration is longer than the
    // time since the start.
    const std::string ended_at =
        start ? format_in_offset(start->instant.plus_seconds(duration_seconds), start->offset) : format_timestamp(now);
    TRY(sql::execute(conn, "UPDATE time_logs SET ended_at = ?1, duration_seconds = ?2, updated_at = ?3 WHERE id = ?4",
                     ended_at, duration_seconds, format_timestamp(now), time_log_id));
    const Json before = {{"duration_seconds", log.duration_seconds}, {"time_log_id", log.id}};
    const Json after = {{"duration_seconds", duration_seconds}, {"time_log_id", log.id}};
    TRY(insert_event_tx(conn, log.todo_id, event_types::kTimeLogUpdated, system_actor(), std::nullopt, before, after,
                        std::nullopt, std::nullopt));
    TRY(tx.commit());
    return read_models::time_log_by_id_locked(conn, time_log_id);
}

Result<std::int64_t> TaskStore::delete_time_log(std::int64_t time_log_id) {
    auto locked = db().lock_conn();
    auto& conn = locked.conn();
    auto tx = TRY(sql::Transaction::begin(conn));
    // Read before the delete, because the event and the result need the task and the duration of
    // the row. An unknown id ends the call here.
    const auto log = TRY(read_models::time_log_by_id_locked(conn, time_log_id));
    TRY(sql::execute(conn, "DELETE FROM time_logs WHERE id = ?1", time_log_id));
    // The event keeps the deleted duration; the row itself is gone. Deleting a running log records
    // 0, its stored duration.
    const Json before = {{"duration_seconds", log.duration_seconds}, {"time_log_id", log.id}};
    TRY(insert_event_tx(conn, log.todo_id, event_types::kTimeLogDeleted, system_actor(), std::nullopt, before,
                        Json::object(), std::nullopt, std::nullopt));
    TRY(tx.commit());
    return log.todo_id;
}

}  // namespace core
