#pragma once

// One task's lists and times, each read with its own queries: the plain form of what the
// store's all-task read computes for every task at once, kept here as the reference it must
// agree with. The caller holds the store lock.

#include <algorithm>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "core/read/read_models.h"
#include "core/tasks/time.h"

namespace per_task {

using core::Result;
namespace sql = core::sql;

inline Result<std::vector<core::SubtaskSummary>> subtask_summaries(sql::Connection& conn, std::int64_t todo_id) {
    return sql::query_all(
        conn, "SELECT id, display_id, title, state FROM todos WHERE parent_id = ?1 ORDER BY position ASC, seq ASC",
        [](const sql::Row& row) -> Result<core::SubtaskSummary> {
            const auto state = TRY(core::read_models::state_from_column(row.text(3)));
            return core::SubtaskSummary{row.int64(0), row.text(1), row.text(2), state, state == core::TodoState::Done};
        },
        todo_id);
}

// Ordered by the depended-on task's display id as text, so T-10 comes before T-2.
inline Result<std::vector<core::TodoDependencySummary>> dependency_summaries(sql::Connection& conn,
                                                                             std::int64_t todo_id) {
    return sql::query_all(
        conn,
        "SELECT t.id, t.display_id, t.title, t.state FROM dependencies d "
        "JOIN todos t ON t.id = d.depends_on_todo_id WHERE d.todo_id = ?1 "
        "ORDER BY t.display_id ASC",
        [](const sql::Row& row) -> Result<core::TodoDependencySummary> {
            const auto state = TRY(core::read_models::state_from_column(row.text(3)));
            return core::TodoDependencySummary{row.int64(0), row.text(1), row.text(2), state};
        },
        todo_id);
}

inline Result<std::vector<core::LinkedTaskSummary>> linked_task_summaries(sql::Connection& conn,
                                                                          std::int64_t todo_id) {
    return sql::query_all(
        conn,
        "SELECT t.id, t.display_id, t.title, t.state, t.project_id, l.target_project_id, "
        "l.target_parent_todo_id, l.position FROM todo_links l "
        "JOIN todos t ON t.id = l.source_todo_id WHERE l.target_parent_todo_id = ?1 "
        "ORDER BY l.position ASC, l.id ASC",
        [](const sql::Row& row) -> Result<core::LinkedTaskSummary> {
            const auto state = TRY(core::read_models::state_from_column(row.text(3)));
            return core::LinkedTaskSummary{row.int64(0),         row.text(1),  row.text(2),  state,
                                           state == core::TodoState::Done, row.int64(4), row.int64(5),
                                           row.optional_int64(6), row.int64(7)};
        },
        todo_id);
}

inline Result<std::vector<core::TimeLogSummary>> time_log_summaries(sql::Connection& conn, std::int64_t todo_id) {
    return sql::query_all(
        conn,
        "SELECT id, started_at, ended_at, duration_seconds, source FROM time_logs "
        "WHERE todo_id = ?1 ORDER BY started_at DESC, id DESC",
        [](const sql::Row& row) {
            auto ended_at = row.optional_text(2);
            const bool running = !ended_at;
            return core::TimeLogSummary{row.int64(0), row.text(1), std::move(ended_at), row.int64(3), row.text(4),
                                        running};
        },
        todo_id);
}

// Judged by the task's newest event of any type, else by `fallback_time` (its `updated_at`).
inline Result<bool> todo_stale(sql::Connection& conn, std::int64_t todo_id, core::TodoState state,
                               std::string_view fallback_time, base::Instant now) {
    const auto newest = TRY(sql::query_optional(
        conn, "SELECT created_at FROM events WHERE todo_id = ?1 ORDER BY id DESC LIMIT 1", sql::first_text, todo_id));
    return core::time::is_stale_at(state, newest ? std::string_view(*newest) : fallback_time, now);
}

// Nothing for a task that never changed state.
inline Result<std::optional<std::string>> state_age_label(sql::Connection& conn, std::int64_t todo_id,
                                                          base::Instant now) {
    const auto changed = TRY(sql::query_optional(
        conn,
        "SELECT created_at FROM events WHERE todo_id = ?1 AND event_type = 'state_changed' ORDER BY id DESC LIMIT 1",
        sql::first_text, todo_id));
    if (!changed) return std::optional<std::string>();
    return core::time::state_age_label_at(*changed, now);
}

// Every time log of the task added up; a running one counts to `now`.
inline Result<std::int64_t> time_seconds_for_todo(sql::Connection& conn, std::int64_t todo_id, base::Instant now) {
    auto stmt = TRY(sql::Statement::prepare(
        conn, "SELECT started_at, ended_at, duration_seconds FROM time_logs WHERE todo_id = ?1"));
    TRY(stmt.bind(1, todo_id));
    std::int64_t total = 0;
    while (TRY(stmt.step())) {
        const auto row = stmt.row();
        const auto ended = row.optional_text(1);
        total += core::time::time_log_seconds(
            row.text(0), ended ? std::optional<std::string_view>(*ended) : std::nullopt, row.int64(2), now);
    }
    return std::max<std::int64_t>(0, total);
}

// The task's own time and that of every task below it by parent (links do not count). Each
// task counts once, so a cyclic parent chain in a damaged file still ends.
inline Result<std::int64_t> rolled_up_time_seconds(sql::Connection& conn, std::int64_t todo_id, base::Instant now) {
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

inline Result<std::string> human_message_delivery(sql::Connection& conn, std::int64_t todo_id,
                                                  std::optional<std::string_view> conversation_id) {
    return core::read_models::message_delivery(TRY(core::read_models::running_agent_sessions(conn, todo_id)), todo_id,
                                               conversation_id);
}

}  // namespace per_task
