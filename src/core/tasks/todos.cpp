/*
 * Deletes tasks singly or in batches, adds subtasks and records the latest agent session id of a
 * task, each inside one transaction on the store's single locked connection. The TaskStore methods
 * check their text or id input first, then take the lock, begin the transaction and commit as the
 * last write step, so an early return through TRY never reaches the commit. Both delete methods
 * share one helper that runs on a transaction the caller has already begun. Creating a subtask and
 * saving a session also write an event in that same transaction.
 */
#include "core/tasks/todos.h"

#include <algorithm>
#include <array>

#include "core/db.h"
#include "core/store/events.h"
#include "core/tasks/graph.h"
#include "core/read/read_models.h"
#include "core/store/base_types.h"
#include "base/text.h"
#include "base/timestamp.h"
#include "core/tasks/todo_rows.h"
#include "core/tasks/todo_order.h"
#include "core/store/validation.h"

namespace core {
namespace {

// The agent CLIs whose latest session id a task remembers.
constexpr std::array<std::string_view, 3> kProviderStateKeys = {"omp", "codex", "claude"};

}  // namespace

// The caller must already hold a transaction, because these are several separate statements. With
// A > B > C, deleting B first gives C the parent A and then removes B's rows.
Result<std::int64_t> todos::delete_todo_tx(sql::Connection& conn, std::int64_t todo_id) {
    // A missing task has no parent and no children, so the statements below change nothing.
    const auto parent = TRY(
        sql::query_optional(conn, "SELECT parent_id FROM todos WHERE id = ?1", sql::first_optional_int64, todo_id));
    // The outer optional is empty when no row was found, the inner one when the task is top-level.
    // Both become NULL here, so the children of a deleted top-level task become top-level
    // themselves.
    const std::optional<std::int64_t> parent_id = parent ? *parent : std::nullopt;
    TRY(sql::execute(conn, "UPDATE todos SET parent_id = ?1 WHERE parent_id = ?2", parent_id, todo_id));
    // Links are removed in both directions: what the task depends on, and what depends on it.
    TRY(sql::execute(conn, "DELETE FROM dependencies WHERE todo_id = ?1 OR depends_on_todo_id = ?1", todo_id));
    TRY(sql::execute(conn, "DELETE FROM events WHERE todo_id = ?1", todo_id));
    TRY(sql::execute(conn, "DELETE FROM time_logs WHERE todo_id = ?1", todo_id));
    return sql::execute(conn, "DELETE FROM todos WHERE id = ?1", todo_id);
}

Result<Todo> TaskStore::create_subtask(std::int64_t parent_todo_id, std::string_view title) {
    const auto trimmed = TRY(validation::required_text("subtask title", title));
    // Declared before the transaction, so on each return path the transaction object is destroyed
    // first, while the connection is still locked.
    auto locked = db().lock_conn();
    auto& conn = locked.conn();
    auto tx = TRY(sql::Transaction::begin(conn));
    // The subtask joins its parent's project, which also decides the sequence and the display
    // prefix used below.
    const auto project_id = TRY(graph::project_id_for_todo(conn, parent_todo_id));
    const std::string now = now_string();
    const auto allocated = TRY(todo_order::allocate_project_seq_with_prefix(conn, project_id, now));
    // A prefix of "AB" and a sequence number of 12 give "AB-12".
    const std::string display_id = allocated.display_id_prefix + "-" + std::to_string(allocated.seq);
    // Counted over every child whatever its project, and nothing shifts: with consecutive
    // positions the subtask lands last.
    const auto position = TRY(sql::query_one(conn, "SELECT COUNT(*) FROM todos WHERE parent_id = ?1",
                                             sql::first_int64, parent_todo_id));
    const std::string_view state = TodoState(TodoState::ToDo).label();
    TRY(sql::execute(conn,
                     "INSERT INTO todos (project_id, seq, display_id, title, description_markdown, state, parent_id, "
                     "position, created_at, updated_at) VALUES (?1, ?2, ?3, ?4, '', ?5, ?6, ?7, ?8, ?8)",
                     project_id, allocated.seq, display_id, trimmed, state, parent_todo_id, position, now));
    // Must be read before the event is inserted: SQLite reports the rowid of the latest insert on
    // the connection, so a later insert would replace it.
    const auto id = conn.last_insert_rowid();
    const Json after = {{"parent_id", parent_todo_id}, {"state", state}, {"title", trimmed}};
    TRY(insert_event_tx(conn, id, event_types::kCreated, Actor::system(kSystemActorName), std::nullopt,
                        Json::object(), after, std::nullopt, std::nullopt));
    TRY(tx.commit());
    // Read back after the commit but under the same lock, so the result is the row as stored,
    // including columns the INSERT left to their defaults.
    return read_models::todo_by_id_locked(conn, id);
}

// The row count is dropped, so deleting a task that does not exist succeeds. delete_todos checks
// the count instead.
Unit TaskStore::delete_todo(std::int64_t todo_id) {
    auto locked = db().lock_conn();
    auto tx = TRY(sql::Transaction::begin(locked.conn()));
    TRY(todos::delete_todo_tx(locked.conn(), todo_id));
    return tx.commit();
}

Unit TaskStore::delete_todos(std::span<const std::int64_t> todo_ids) {
    // A repeated id would delete no row the second time and hand require_changed a zero, so the
    // ids are made unique first.
    const auto ids = TRY(unique_todo_ids(todo_ids));
    auto locked = db().lock_conn();
    auto tx = TRY(sql::Transaction::begin(locked.conn()));
    // The order of the ids does not matter for nested tasks. With A > B > C, deleting A and B
    // either way round leaves C under A's former parent.
    for (const auto id : ids) {
        const auto deleted = TRY(todos::delete_todo_tx(locked.conn(), id));
        TRY(todo_rows::require_changed(deleted, id));
    }
    return tx.commit();
}

Unit TaskStore::record_todo_provider_session_id(std::int64_t todo_id, std::string_view provider,
                                           std::string_view session_id) {
    // Lower-cased before the lookup because the known keys are lower case: "Codex" is stored as
    // "codex" and shares one row with it.
    const auto provider_key = text::ascii_lower(TRY(validation::required_text("provider", provider)));
    if (std::find(kProviderStateKeys.begin(), kProviderStateKeys.end(), provider_key) == kProviderStateKeys.end())
        return invalid_input("unknown provider session state: " + provider_key);
    const auto id = TRY(validation::required_text("provider session id", session_id));

    auto locked = db().lock_conn();
    auto& conn = locked.conn();
    auto tx = TRY(sql::Transaction::begin(conn));
    // Has to run before the upsert, which overwrites the old session id that the event reports as
    // its "before" value.
    const auto previous =
        TRY(sql::query_optional(conn, "SELECT session_id FROM todo_provider_state WHERE todo_id = ?1 AND provider = ?2",
                                sql::first_text, todo_id, provider_key));
    TRY(todo_rows::require_todo(conn, todo_id));
    const std::string now = now_string();
    // One row is kept per task and provider, so a new session id replaces the old one. Saving the
    // same id again still moves the timestamps and adds an event.
    TRY(sql::execute(conn,
                     "INSERT INTO todo_provider_state (todo_id, provider, session_id, updated_at) "
                     "VALUES (?1, ?2, ?3, ?4) ON CONFLICT(todo_id, provider) DO UPDATE SET "
                     "session_id = excluded.session_id, updated_at = excluded.updated_at",
                     todo_id, provider_key, id, now));
    TRY(sql::execute(conn, "UPDATE todos SET updated_at = ?1 WHERE id = ?2", now, todo_id));
    // The first session saved for a provider has no predecessor, so "sessionId" is written as JSON
    // null rather than left out.
    const Json before = {{"provider", provider_key}, {"sessionId", previous ? Json(*previous) : Json(nullptr)}};
    const Json after = {{"provider", provider_key}, {"sessionId", id}};
    TRY(insert_event_tx(conn, todo_id, event_types::kProviderSessionSaved, Actor::system(kSystemActorName), id,
                        before, after, std::nullopt, std::nullopt));
    return tx.commit();
}

}  // namespace core
