/*
 * Keeps one row for each live terminal, looked up by PTY id, from its start through a rename and
 * its exit to its removal. The methods hold the store lock for their whole run and call the
 * helpers, which take no lock, for the shared lookup and the check of the kind. A PTY without a
 * row gives an empty result in the methods that change an existing row, while the shared lookup
 * reports it as an error. A merge terminal that ends with 0 also changes its task and writes an
 * event.
 */
#include "core/sessions/execution_terminals.h"

#include <algorithm>

#include "core/db.h"
#include "core/store/events.h"
#include "core/store/base_types.h"
#include "base/text.h"
#include "base/timestamp.h"
#include "core/store/validation.h"

namespace core {
namespace {

constexpr std::string_view kLabelField = "execution terminal label";

ExecutionTerminalSummary terminal_from_row(const sql::Row& row) {
    return ExecutionTerminalSummary{row.int64(0), row.int64(1), row.text(2), row.text(3), row.text(4),
                                    row.optional_int64(5)};
}

}  // namespace

Result<std::string> execution_terminals::normalized_execution_terminal_kind(std::string_view kind) {
    std::string normalized = text::ascii_lower(text::trim(kind));
    // The match is exact once the text is normalized: " Claude " becomes "claude" and passes,
    // while "claude code" fails. The error shows the normalized text, not what was passed in.
    if (std::find(kKinds.begin(), kKinds.end(), normalized) == kKinds.end())
        return invalid_input("unknown execution terminal kind: " + normalized);
    return normalized;
}

Result<ExecutionTerminalSummary> execution_terminals::execution_terminal_by_pty_locked(sql::Connection& conn,
                                                                                      std::int64_t pty_id) {
    return sql::query_one(conn,
                          "SELECT todo_id, pty_id, label, kind, state, exit_code FROM execution_terminals "
                          "WHERE pty_id = ?1",
                          terminal_from_row, pty_id);
}

Result<ExecutionTerminalSummary> SessionStore::record_execution_terminal(std::int64_t todo_id, std::int64_t pty_id,
                                                                  std::string_view kind, std::string_view label) {
    // The task check and the insert share one transaction: a writer deleting the task in
    // between would otherwise leave a row for a task that is gone.
    auto locked = db().lock_conn();
    return sql::in_transaction(locked.conn(), [&](sql::Connection& conn) -> Result<ExecutionTerminalSummary> {
        // The task itself is not used. A missing one makes this an error, which leaves the lambda
        // before the insert.
        TRY(read_models::todo_by_id_locked(conn, todo_id));
        const auto normalized_kind = TRY(execution_terminals::normalized_execution_terminal_kind(kind));
        const auto trimmed_label = TRY(validation::required_text(kLabelField, label));
        TRY(sql::execute(conn,
                         "INSERT INTO execution_terminals (pty_id, todo_id, label, kind, state, exit_code, created_at, "
                         "updated_at) VALUES (?1, ?2, ?3, ?4, 'running', NULL, ?5, ?5)",
                         pty_id, todo_id, trimmed_label, normalized_kind, now_string()));
        // Reading the row back inside the transaction returns the values as stored, with the kind
        // and label already normalized.
        return execution_terminals::execution_terminal_by_pty_locked(conn, pty_id);
    });
}

Result<std::optional<ExecutionTerminalSummary>> SessionStore::rename_execution_terminal(std::int64_t pty_id,
                                                                                 std::string_view label) {
    const auto trimmed_label = TRY(validation::required_text(kLabelField, label));
    auto locked = db().lock_conn();
    auto& conn = locked.conn();
    // The row is looked for first so that an unknown PTY gives an empty result; the read at the
    // end would turn it into a no-rows error.
    const auto found =
        TRY(sql::query_optional(conn, "SELECT 1 FROM execution_terminals WHERE pty_id = ?1", sql::first_int64, pty_id));
    if (!found) return std::optional<ExecutionTerminalSummary>();
    TRY(sql::execute(conn, "UPDATE execution_terminals SET label = ?1, updated_at = ?2 WHERE pty_id = ?3",
                     trimmed_label, now_string(), pty_id));
    return std::optional(TRY(execution_terminals::execution_terminal_by_pty_locked(conn, pty_id)));
}

Result<std::optional<ExecutionTerminalSummary>> SessionStore::close_execution_terminal_for_pty(std::int64_t pty_id) {
    auto locked = db().lock_conn();
    auto& conn = locked.conn();
    // The result is kept rather than unwrapped with TRY, because one error, no rows, has to become
    // an empty success while the others are passed on.
    auto row = execution_terminals::execution_terminal_by_pty_locked(conn, pty_id);
    if (!row) {
        if (sql::is_no_rows(row.error())) return std::optional<ExecutionTerminalSummary>();
        return fail(row.error());
    }
    TRY(sql::execute(conn, "DELETE FROM execution_terminals WHERE pty_id = ?1", pty_id));
    // The row was read before the delete, so the caller still sees its last label, state and exit
    // code.
    return std::optional(std::move(*row));
}

Result<std::optional<ExecutionTerminalSummary>> SessionStore::finish_execution_terminal_for_pty(std::int64_t pty_id,
                                                                                         std::int64_t exit_code) {
    auto locked = db().lock_conn();
    auto& conn = locked.conn();
    struct Owner {
        std::int64_t todo_id;
        std::string kind;
    };
    // Only a running terminal can be finished. A second call for the same PTY finds none and
    // returns empty, so the first exit code stays and the worktree is not stamped again.
    const auto owner = TRY(sql::query_optional(
        conn, "SELECT todo_id, kind FROM execution_terminals WHERE pty_id = ?1 AND state = 'running'",
        [](const sql::Row& row) { return Owner{row.int64(0), row.text(1)}; }, pty_id));
    if (!owner) return std::optional<ExecutionTerminalSummary>();

    // One timestamp serves the terminal row, the task's stamp and the event's after value, so all
    // three agree.
    const std::string now = now_string();
    // Code 0 gives "exited" and any other, such as 1 or -1, gives "failed". The exact code is
    // stored beside it.
    const std::string_view state = exit_code == 0 ? "exited" : "failed";
    auto tx = TRY(sql::Transaction::begin(conn));
    TRY(sql::execute(conn, "UPDATE execution_terminals SET state = ?1, exit_code = ?2, updated_at = ?3 WHERE pty_id = ?4",
                     state, exit_code, now, pty_id));
    // A merge script that succeeded is how the store learns the task's worktree was merged;
    // a task whose worktree is gone meanwhile is left alone.
    if (owner->kind == execution_terminals::kWorktreeMergeKind && exit_code == 0) {
        // The old stamp has to be read before the update overwrites it, as the event reports both.
        // The outer optional is empty when the task has no worktree, the inner one when it was
        // never stamped.
        const auto previous = TRY(sql::query_optional(
            conn, "SELECT worktree_merged_at FROM todos WHERE id = ?1 AND worktree_name IS NOT NULL",
            sql::first_optional_text, owner->todo_id));
        const std::optional<std::string> previous_stamp = previous ? *previous : std::nullopt;
        const auto stamped = TRY(sql::execute(
            conn,
            "UPDATE todos SET worktree_merged_at = ?1, updated_at = ?1 WHERE id = ?2 AND worktree_name IS NOT NULL",
            now, owner->todo_id));
        // The count of updated rows decides: with 0 the worktree or the task is gone, so no event
        // is written, but the terminal's own exit is still committed.
        if (stamped > 0) {
            const Json before = {{"worktree_merged_at", previous_stamp ? Json(*previous_stamp) : Json(nullptr)}};
            TRY(insert_event_tx(conn, owner->todo_id, event_types::kWorktreeMerged, Actor::system(kSystemActorName),
                                std::nullopt, before, Json{{"worktree_merged_at", now}}, std::nullopt,
                                std::nullopt));
        }
    }
    TRY(tx.commit());
    return std::optional(TRY(execution_terminals::execution_terminal_by_pty_locked(conn, pty_id)));
}

}  // namespace core
