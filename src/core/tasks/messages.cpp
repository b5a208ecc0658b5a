#include "core/tasks/messages.h"

#include "core/db.h"
#include "core/store/events.h"
#include "core/read/read_models.h"
#include "core/store/base_types.h"
#include "base/text.h"
#include "base/timestamp.h"
#include "core/tasks/todo_fields.h"
#include "core/tasks/todo_rows.h"

namespace core {

// The left join keeps the messages of a task that has no read marker yet; an inner join would drop
// them all. The column list and `message_summary_from_row` belong together and must change
// together.
Result<std::vector<MessageSummary>> messages::todo_messages_locked(sql::Connection& conn, std::int64_t todo_id) {
    const std::string sql = std::string("SELECT ")
                                .append(read_models::kMessageColumns)
                                .append(" FROM events e LEFT JOIN todo_message_reads r ON r.todo_id = e.todo_id "
                                        "WHERE e.todo_id = ?1 AND e.message IS NOT NULL ORDER BY e.id ASC");
    // Fetched once for the task and handed to each row, so the loop runs no further query.
    const auto sessions = TRY(read_models::running_agent_sessions(conn, todo_id));
    auto stmt = TRY(sql::Statement::prepare(conn, sql));
    TRY(stmt.bind(1, todo_id));
    std::vector<MessageSummary> out;
    while (TRY(stmt.step())) out.push_back(read_models::message_summary_from_row(stmt.row(), sessions));
    return out;
}

Unit TaskStore::message_todo_with_state(std::int64_t todo_id, const Actor& actor, std::string_view message,
                                    std::optional<TodoState> state, std::optional<std::string_view> conversation_id,
                                    std::optional<std::string_view> link) {
    // Blank text is refused here, before the lock is taken. The trimmed copy is what both the
    // message event and the state change record.
    const std::string text(text::trim(message));
    if (text.empty()) return invalid_input("message is required");

    auto locked = db().lock_conn();
    auto& conn = locked.conn();
    auto tx = TRY(sql::Transaction::begin(conn));
    // Read before `write_state_change_tx` overwrites it, because that function relies on its
    // caller for the old state.
    const auto previous_state =
        TRY(todo_rows::query_todo(conn, "SELECT state FROM todos WHERE id = ?1", sql::first_text, todo_id));
    // One time for both writes, so a message with a state change leaves the same `updated_at` as
    // one without.
    const std::string now = now_string();
    TRY(sql::execute(conn, "UPDATE todos SET updated_at = ?1 WHERE id = ?2", now, todo_id));
    TRY(insert_event_tx(conn, todo_id, event_types::kMessageReceived, actor, conversation_id, Json::object(),
                        Json::object(), text, link));
    if (state)
        TRY(todo_fields::write_state_change_tx(conn, todo_id, previous_state, *state, actor, conversation_id, text,
                                               link, now));
    return tx.commit();
}

Unit TaskStore::clear_todo_messages(std::int64_t todo_id) {
    auto locked = db().lock_conn();
    auto& conn = locked.conn();
    auto tx = TRY(sql::Transaction::begin(conn));
    TRY(todo_rows::require_todo(conn, todo_id));
    // Events without a text stay, so the rest of the task's history survives.
    TRY(sql::execute(conn, "DELETE FROM events WHERE todo_id = ?1 AND message IS NOT NULL", todo_id));
    return tx.commit();
}

Result<std::int64_t> TaskStore::delete_message_event(std::int64_t event_id) {
    auto locked = db().lock_conn();
    auto& conn = locked.conn();
    auto tx = TRY(sql::Transaction::begin(conn));
    // Looks up the task before the row is gone and checks the kind of event at once: an event
    // without a text is refused just like an unknown id.
    const auto todo_id = TRY(sql::query_optional(
        conn, "SELECT todo_id FROM events WHERE id = ?1 AND message IS NOT NULL", sql::first_int64, event_id));
    if (!todo_id) return invalid_input("message not found: " + std::to_string(event_id));
    TRY(sql::execute(conn, "DELETE FROM events WHERE id = ?1", event_id));
    TRY(tx.commit());
    return *todo_id;
}

Result<std::vector<MessageSummary>> TaskStore::todo_messages(std::int64_t todo_id) {
    auto locked = db().read_conn();
    return messages::todo_messages_locked(locked.conn(), todo_id);
}

Unit TaskStore::mark_todo_messages_read(std::int64_t todo_id) {
    auto locked = db().lock_conn();
    auto& conn = locked.conn();
    auto tx = TRY(sql::Transaction::begin(conn));
    TRY(todo_rows::require_todo(conn, todo_id));
    // The newest message present now, so the marker can move down after deletions.
    const auto newest =
        TRY(sql::query_one(conn, "SELECT COALESCE(MAX(id), 0) FROM events WHERE todo_id = ?1 AND message IS NOT NULL",
                           sql::first_int64, todo_id));
    // The marker is replaced, not raised. With messages 4 and 9 it becomes 9; once 9 is deleted,
    // the next call sets it back to 4.
    TRY(sql::execute(conn,
                     "INSERT INTO todo_message_reads (todo_id, last_read_event_id, updated_at) VALUES (?1, ?2, ?3) "
                     "ON CONFLICT(todo_id) DO UPDATE SET last_read_event_id = excluded.last_read_event_id, "
                     "updated_at = excluded.updated_at",
                     todo_id, newest, now_string()));
    return tx.commit();
}

}  // namespace core
