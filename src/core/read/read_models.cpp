/*
 * Reads tasks, agent sessions, terminals and messages from SQLite into plain records, and decides
 * which messages still wait for someone. The store methods take a connection lock and hold it
 * until their result is built; the free functions work on a connection handed to them. For
 * messages, the running sessions are loaded first, then each event row becomes a summary whose
 * delivery text or unread flag is worked out from them, and a last filter keeps those that wait.
 * Row mappers pick columns by position, so each column list and its mapper must change together.
 */
#include "core/read/read_models.h"

#include "core/db.h"
#include "core/tasks/time.h"
#include "core/tasks/todo_rows.h"

namespace core::read_models {

// A label that does not parse is reported as a database error with SQLITE_MISMATCH, keeping the
// parser's message, so bad stored data is told apart from bad input by a caller.
Result<TodoState> state_from_column(std::string_view label) {
    auto state = TodoState::from_label(label);
    if (!state) return fail(AppError::database(state.error().message(), SQLITE_MISMATCH));
    return *state;
}

Result<Todo> todo_from_row(const sql::Row& row) {
    // The state is checked before anything else of the row is taken.
    const auto state = TRY(state_from_column(row.text(6)));
    return Todo{row.int64(0),
                row.int64(1),
                row.int64(2),
                row.text(3),
                row.text(4),
                row.text(5),
                state,
                row.boolean(7),
                row.optional_int64(8),
                row.optional_text(9),
                row.optional_text(10),
                row.optional_int64(11)};
}

Result<Todo> todo_by_id_locked(sql::Connection& conn, std::int64_t todo_id) {
    // Built once, on the first call, and shared by later ones.
    static const std::string sql = "SELECT " + std::string(kTodoColumns) + " FROM todos WHERE id = ?1";
    return todo_rows::query_todo(conn, sql, todo_from_row, todo_id);
}

}  // namespace core::read_models

namespace core {

Result<Todo> ReadStore::get_todo(std::int64_t todo_id) {
    auto lock = db().read_conn();
    return read_models::todo_by_id_locked(lock.conn(), todo_id);
}

Result<std::vector<Todo>> ReadStore::get_todos(std::span<const std::int64_t> todo_ids) {
    // Runs before the lock is taken, so a list it rejects fails without holding the connection.
    const auto ids = TRY(unique_todo_ids(todo_ids));
    auto lock = db().read_conn();
    std::vector<Todo> todos;
    todos.reserve(ids.size());
    // The first id that fails ends the whole call: with ids 3 and 9 where 9 is missing, the caller
    // gets the error and not a list holding task 3. One lock covers the loop, and results follow
    // the order of ids.
    for (const auto id : ids) todos.push_back(TRY(read_models::todo_by_id_locked(lock.conn(), id)));
    return todos;
}

Result<std::int64_t> ReadStore::data_version() {
    auto lock = db().lock_conn();
    // SQLite changes this number when another connection commits, not for commits of the same
    // connection. It tells something only when compared with an earlier value from the same
    // connection.
    return sql::query_one(lock.conn(), "PRAGMA data_version", sql::first_int64);
}

}  // namespace core

namespace core::read_models {

Result<std::vector<AgentSessionSummary>> agent_session_summaries(sql::Connection& conn, std::int64_t project_id) {
    // Takes the clock once, so the age labels of all rows are measured from the same instant.
    return agent_session_summaries(conn, project_id, now_instant());
}

Result<std::vector<AgentSessionSummary>> agent_session_summaries(sql::Connection& conn, std::int64_t project_id,
                                                                 Instant now) {
    // What people wrote to a session's conversation (or to the session itself) since it ended;
    // a running session is taking its messages as they come. The counts of all sessions come
    // from one grouped join: a count per session would scan the events once per session.
    return sql::query_all(
        conn,
        "WITH pending AS (SELECT s.id AS session_id, COUNT(*) AS n FROM agent_sessions s "
        "JOIN events e ON e.todo_id = s.todo_id AND e.actor_type = 'human' AND e.message IS NOT NULL "
        "AND e.created_at >= COALESCE(s.ended_at, s.created_at) "
        "AND (e.conversation_id = s.conversation_id OR e.conversation_id = s.id) "
        "WHERE s.state <> 'running' GROUP BY s.id) "
        "SELECT s.id, s.todo_id, s.conversation_id, s.provider, s.provider_session_id, s.pty_id, s.command, "
        "s.state, s.working_directory, s.last_activity, s.started_at, COALESCE(p.n, 0) "
        "FROM agent_sessions s JOIN todos t ON t.id = s.todo_id LEFT JOIN pending p ON p.session_id = s.id "
        "WHERE (?1 = 0 OR t.project_id = ?1) ORDER BY s.updated_at DESC, s.id ASC",
        [now](const sql::Row& row) {
            // The pending count is selected last, as column 11, but sits before the age label in
            // the record. The age is measured from started_at, column 10, and falls back to "0m"
            // when no label can be made from it.
            return AgentSessionSummary{row.text(0),          row.int64(1),
                                       row.text(2),          row.text(3),
                                       row.optional_text(4), row.optional_int64(5),
                                       row.text(6),          row.text(7),
                                       row.int64(11),        time::state_age_label_at(row.text(10), now).value_or("0m"),
                                       row.text(8),          row.text(9)};
        },
        project_id);
}

Result<std::vector<ExecutionTerminalSummary>> execution_terminal_summaries(sql::Connection& conn) {
    // Terminals without a task row are left out by the join. pty_id breaks ties between equal
    // creation times, so the order stays stable.
    return sql::query_all(conn,
                          "SELECT e.todo_id, e.pty_id, e.label, e.kind, e.state, e.exit_code "
                          "FROM execution_terminals e JOIN todos t ON t.id = e.todo_id "
                          "ORDER BY e.created_at ASC, e.pty_id ASC",
                          [](const sql::Row& row) {
                              return ExecutionTerminalSummary{row.int64(0), row.int64(1), row.text(2),
                                                              row.text(3),  row.text(4),  row.optional_int64(5)};
                          });
}

Result<RunningSessions> running_agent_sessions(sql::Connection& conn, std::optional<std::int64_t> todo_id) {
    RunningSessions sessions;
    // The rows are gathered in the map; the 0 returned by the mapper is a dummy that query_all
    // collects and this call drops. Appending in query order keeps each task's most recently
    // updated session first, which message_delivery depends on. A task with no running session
    // gets no entry.
    TRY(sql::query_all(conn,
                       "SELECT todo_id, id, conversation_id, provider FROM agent_sessions "
                       "WHERE state = 'running' AND (?1 IS NULL OR todo_id = ?1) ORDER BY updated_at DESC, id ASC",
                       [&](const sql::Row& row) {
                           sessions[row.int64(0)].push_back(RunningSession{row.text(1), row.text(2), row.text(3)});
                           return 0;
                       },
                       todo_id));
    return sessions;
}

std::string message_delivery(const RunningSessions& sessions, std::int64_t todo_id,
                             std::optional<std::string_view> conversation_id) {
    // message_waits compares against this same wording, so both places must change together.
    constexpr std::string_view kPending = "Pending for next session";
    const auto it = sessions.find(todo_id);
    if (it == sessions.end()) return std::string(kPending);
    // The first match wins. With sessions s2 and s1 in that order, a message without a
    // conversation goes to s2, one for s1 goes to s1, and one for s9 matches neither and stays
    // pending. A conversation may be named by its own id or by the session's id.
    for (const auto& session : it->second) {
        if (!conversation_id || session.id == *conversation_id || session.conversation_id == *conversation_id)
            return "Sent to " + session.provider + " session";
    }
    return std::string(kPending);
}

MessageSummary message_summary_of(std::int64_t event_id, std::int64_t todo_id, std::string actor_name,
                                  std::string actor_type, std::string body, std::optional<std::string> conversation_id,
                                  std::optional<std::string> link, std::int64_t last_read,
                                  const RunningSessions& sessions) {
    MessageSummary message;
    message.id = "m-" + std::to_string(event_id);
    message.todo_id = todo_id;
    message.actor_name = std::move(actor_name);
    message.actor_type = std::move(actor_type);
    message.created_label = "just now";
    message.body = std::move(body);
    message.conversation_id = std::move(conversation_id);
    message.link = std::move(link);
    // Tests the member because the parameter has been moved from. People's messages get a delivery
    // text and those of other actors an unread flag, which is the split message_waits relies on.
    if (message.actor_type == "human") {
        std::optional<std::string_view> conversation;
        if (message.conversation_id) conversation = *message.conversation_id;
        message.delivery = message_delivery(sessions, message.todo_id, conversation);
    } else {
        // Ids up to and including the last read one count as read: with last_read 10, event 10 is
        // read and 11 is unread.
        message.unread = event_id > last_read;
    }
    return message;
}

MessageSummary message_summary_from_row(const sql::Row& row, const RunningSessions& sessions) {
    // The indices follow kMessageColumns. Column 8 is 0 for a task with no read mark, which leaves
    // its messages from other actors unread.
    return message_summary_of(row.int64(0), row.int64(1), row.text(2), row.text(3), row.text(5), row.optional_text(6),
                              row.optional_text(7), row.int64(8), sessions);
}

bool message_waits(const MessageSummary& message) {
    return message.actor_type == "human" ? message.delivery == "Pending for next session" : message.unread == true;
}

// Maps task id to last read event id. A task without a stored mark is absent, so a lookup has to
// handle the missing key; the message queries treat that case as 0.
Result<std::unordered_map<std::int64_t, std::int64_t>> message_reads(sql::Connection& conn) {
    std::unordered_map<std::int64_t, std::int64_t> reads;
    TRY(sql::query_all(conn, "SELECT todo_id, last_read_event_id FROM todo_message_reads", [&](const sql::Row& row) {
        reads.insert_or_assign(row.int64(0), row.int64(1));
        return 0;
    }));
    return reads;
}

Result<std::vector<MessageSummary>> snapshot_message_summaries(sql::Connection& conn) {
    // Read messages of other actors are dropped in SQL. Messages from people all come through,
    // because whether they wait depends on the running sessions and is decided row by row below.
    static const std::string sql = "SELECT " + std::string(kMessageColumns) +
                                   " FROM events e JOIN todos t ON t.id = e.todo_id "
                                   "LEFT JOIN todo_message_reads r ON r.todo_id = e.todo_id "
                                   "WHERE e.message IS NOT NULL "
                                   "AND (e.actor_type = 'human' OR e.id > COALESCE(r.last_read_event_id, 0)) "
                                   "ORDER BY e.id ASC";
    // Loaded once before the loop, so each message is judged against the same set of sessions
    // without a query of its own.
    const auto sessions = TRY(running_agent_sessions(conn, std::nullopt));
    auto stmt = TRY(sql::Statement::prepare(conn, sql));
    std::vector<MessageSummary> messages;
    while (TRY(stmt.step())) {
        auto message = message_summary_from_row(stmt.row(), sessions);
        // For people's messages this is the real filter: one that a running session takes is left
        // out, even though the query returned it.
        if (message_waits(message)) messages.push_back(std::move(message));
    }
    return messages;
}

}  // namespace core::read_models
