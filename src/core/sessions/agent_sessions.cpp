/*
 * Keeps the rows of agent CLI sessions through their life: created as running, given the
 * provider's id when it becomes known, then ended with an exit code or deleted on a stop. Methods
 * that change a row check text input first, take the store lock, open a transaction, write the row
 * and its event together, and commit. Where a summary is returned, it is read after the commit
 * with the lock still held. The provider-id methods share one search for a session without an id
 * and one write that fills it in.
 */
#include "core/sessions/agent_sessions.h"

#include "core/db.h"
#include "core/store/events.h"
#include "core/tasks/graph.h"
#include "core/store/base_types.h"
#include "base/text.h"
#include "base/timestamp.h"
#include "base/uuid.h"
#include "core/store/validation.h"

namespace core {
namespace {

constexpr std::string_view kSessionIdField = "session id";
constexpr std::string_view kProviderSessionIdField = "provider session id";

Actor system_actor() { return Actor::system(kSystemActorName); }

// An absent id becomes an explicit JSON null, so the key stays present in event payloads.
Json json_or_null(const std::optional<std::int64_t>& value) { return value ? Json(*value) : Json(nullptr); }

// A session that still waits for its provider's id.
struct Unnamed {
    std::string id;
    std::int64_t todo_id = 0;
    std::string conversation_id;
    std::string provider;
    // Empty when the row's pty_id is NULL, which the mapper below keeps apart from an id of 0.
    std::optional<std::int64_t> pty_id;
};

Unnamed unnamed_from_row(const sql::Row& row) {
    return Unnamed{row.text(0), row.int64(1), row.text(2), row.text(3), row.optional_int64(4)};
}

// The first session in `sql`'s order (column 5 the provider's id) whose provider id is
// missing: NULL, or blank once trimmed. Blank is judged here, where trimming knows Unicode
// white space.
Result<std::optional<Unnamed>> first_unnamed(sql::Connection& conn, std::string_view sql, std::int64_t key) {
    auto stmt = TRY(sql::Statement::prepare(conn, sql));
    TRY(stmt.bind(1, key));
    // Rows are stepped one at a time and the search stops at the first match, so the ORDER BY of
    // the query alone decides which session wins when several lack an id.
    while (TRY(stmt.step())) {
        const auto row = stmt.row();
        const auto provider_id = row.optional_text(5);
        // With rows holding "abc", then "  ", then NULL, the second is picked: "abc" counts as
        // named, and the blank one trims to nothing.
        if (!provider_id || text::trim(*provider_id).empty()) return std::optional(unnamed_from_row(row));
    }
    // No rows, or only named ones, is a success without a value. Callers pass it on as "nothing to
    // record", not as an error.
    return std::optional<Unnamed>();
}

// Attaches the provider's id to a picked session and records where it came from.
Unit name_session(sql::Connection& conn, const Unnamed& session, std::string_view provider_session_id,
                  std::string_view activity, const std::optional<std::int64_t>& pty_id, std::string_view message) {
    // The update does not test the old provider id again. It relies on the caller having picked
    // the session in the same transaction under the store lock.
    TRY(sql::execute(conn,
                     "UPDATE agent_sessions SET provider_session_id = ?1, last_activity = ?2, updated_at = ?3 "
                     "WHERE id = ?4",
                     provider_session_id, activity, now_string(), session.id));
    const Json after = {{"provider", session.provider},
                        {"provider_session_id", provider_session_id},
                        {"pty_id", json_or_null(pty_id)}};
    // The before side is an empty object, because the session had no usable provider id to report.
    // The event and the update share the caller's transaction, and it is the caller who commits.
    return insert_event_tx(conn, session.todo_id, event_types::kAiSessionProviderDiscovered, system_actor(),
                           session.conversation_id, Json::object(), after, message, std::nullopt);
}

}  // namespace

Result<AgentSessionSummary> agent_sessions::session_summary_locked(sql::Connection& conn, std::int64_t project_id,
                                                                   std::string_view session_id) {
    // There is no query for a single summary here: the project's whole list is built and searched
    // by id. The result therefore agrees with what the list shows, at the cost of reading all its
    // sessions.
    for (auto& summary : TRY(read_models::agent_session_summaries(conn, project_id)))
        if (summary.id == session_id) return std::move(summary);
    return invalid_input("agent session was not recorded");
}

Result<AgentSessionSummary> SessionStore::create_agent_session(const NewAgentSession& input) {
    // All four texts are checked before the lock is taken, so bad input fails without touching the
    // database. The checked values, not the raw input, are what gets stored.
    const auto provider = TRY(validation::agent_provider_label(input.provider));
    const auto conversation_id = TRY(validation::required_text("conversation id", input.conversation_id));
    const auto command = TRY(validation::required_text("agent command", input.command));
    const auto working_directory = TRY(validation::required_text("working directory", input.working_directory));

    auto locked = db().lock_conn();
    auto& conn = locked.conn();
    auto tx = TRY(sql::Transaction::begin(conn));
    // Found before the insert because the summary at the end is looked up by project. A failure
    // here ends the call with no row written.
    const auto project_id = TRY(graph::project_id_for_todo(conn, input.todo_id));
    const std::string now = now_string();
    const std::string id = "session-" + new_uuid_v4();
    // The single timestamp bound to ?9 fills started_at, created_at and updated_at, so a new
    // session has the same value in all three. An absent provider id is allowed: such a row can be
    // found and named later by the recording methods.
    TRY(sql::execute(conn,
                     "INSERT INTO agent_sessions (id, todo_id, conversation_id, provider, provider_session_id, "
                     "provider_session_name, provider_session_link, pty_id, command, state, working_directory, "
                     "last_activity, started_at, ended_at, created_at, updated_at) "
                     "VALUES (?1, ?2, ?3, ?4, ?5, NULL, NULL, ?6, ?7, 'running', ?8, 'session started', ?9, NULL, "
                     "?9, ?9)",
                     id, input.todo_id, conversation_id, provider, input.provider_session_id, input.pty_id, command,
                     working_directory, now));
    const Json after = {{"conversation_id", conversation_id}, {"provider", provider}, {"pty_id", input.pty_id}};
    TRY(insert_event_tx(conn, input.todo_id, event_types::kAiSessionSpawned, system_actor(), conversation_id,
                        Json::object(), after, "Managed CLI session started.", std::nullopt));
    TRY(tx.commit());
    // Read after the commit, so an error from this lookup does not undo the new session.
    return agent_sessions::session_summary_locked(conn, project_id, id);
}

Result<std::int64_t> SessionStore::stop_agent_session(std::string_view session_id, const Actor& actor) {
    const auto id = TRY(validation::required_text(kSessionIdField, session_id));
    auto locked = db().lock_conn();
    auto& conn = locked.conn();
    auto tx = TRY(sql::Transaction::begin(conn));
    // The shared fields plus the state, which this query puts in column 5.
    struct Session {
        Unnamed fields;
        std::string state;
    };
    const auto session = TRY(sql::query_optional(
        conn, "SELECT id, todo_id, conversation_id, provider, pty_id, state FROM agent_sessions WHERE id = ?1",
        [](const sql::Row& row) { return Session{unnamed_from_row(row), row.text(5)}; }, id));
    // An unknown id and a session that has already ended are told apart, so the caller gets a
    // different message for each.
    if (!session) return invalid_input("agent session not found: " + id);
    if (session->state != "running") return invalid_input("agent session is not running");

    const auto& fields = session->fields;
    // The state can be written as a literal, since any other value was turned away above.
    const Json before = {{"pty_id", json_or_null(fields.pty_id)}, {"state", "running"}};
    const Json after = {{"provider", fields.provider}, {"pty_id", json_or_null(fields.pty_id)}, {"state", "stopped"}};
    // The event takes its values from the copy read earlier. It must be in the same transaction as
    // the delete below, as it is the only trace of the stop that remains.
    TRY(insert_event_tx(conn, fields.todo_id, event_types::kAiSessionStopped, actor, fields.conversation_id, before,
                        after, "stopped by " + actor.actor_name, std::nullopt));
    // "stopped" is never a stored state: the row goes and the event keeps the record.
    TRY(sql::execute(conn, "DELETE FROM agent_sessions WHERE id = ?1", id));
    TRY(tx.commit());
    return fields.todo_id;
}

Result<std::optional<std::int64_t>> SessionStore::agent_session_pty_id(std::string_view session_id) {
    const auto id = TRY(validation::required_text(kSessionIdField, session_id));
    auto locked = db().lock_conn();
    // Two levels of optional are at work: the outer one is empty when no row matches, the inner
    // one when the row's pty_id is NULL. Only the first is an error.
    const auto pty = TRY(sql::query_optional(locked.conn(), "SELECT pty_id FROM agent_sessions WHERE id = ?1",
                                             sql::first_optional_int64, id));
    if (!pty) return invalid_input("agent session not found: " + id);
    return *pty;
}

Result<std::optional<AgentSessionSummary>> SessionStore::finish_agent_session_for_pty(std::int64_t pty_id,
                                                                              std::int64_t exit_code) {
    auto locked = db().lock_conn();
    auto& conn = locked.conn();
    auto tx = TRY(sql::Transaction::begin(conn));
    // More than one running session may share a PTY, so all are fetched. The order matters only
    // for the first, whose summary is returned; it is fixed here because the updates below give
    // all of them the same updated_at.
    const auto sessions = TRY(sql::query_all(conn,
                                             "SELECT id, todo_id, conversation_id, provider, pty_id FROM agent_sessions "
                                             "WHERE pty_id = ?1 AND state = 'running' ORDER BY updated_at DESC, id ASC",
                                             unnamed_from_row, pty_id));
    // No running session is a normal outcome, so a second call for the same exit changes nothing
    // and writes no event. It also makes front() below valid.
    if (sessions.empty()) return std::optional<AgentSessionSummary>();
    const auto project_id = TRY(graph::project_id_for_todo(conn, sessions.front().todo_id));

    const std::string now = now_string();
    // Exit code 0 gives "exited"; 3 gives "failed" with the activity "session exited with code 3".
    // Negative codes count as failed too.
    const std::string_view state = exit_code == 0 ? "exited" : "failed";
    const std::string activity = "session exited with code " + std::to_string(exit_code);
    // Each session gets its own event on its own task. An error in any round returns before the
    // commit, which covers the whole set.
    for (const auto& session : sessions) {
        TRY(sql::execute(conn,
                         "UPDATE agent_sessions SET state = ?1, last_activity = ?2, ended_at = ?3, updated_at = ?3 "
                         "WHERE id = ?4",
                         state, activity, now, session.id));
        const Json before = {{"pty_id", pty_id}, {"state", "running"}};
        const Json after = {
            {"exit_code", exit_code}, {"provider", session.provider}, {"pty_id", pty_id}, {"state", state}};
        TRY(insert_event_tx(conn, session.todo_id, event_types::kAiSessionExited, system_actor(),
                            session.conversation_id, before, after, activity, std::nullopt));
    }
    TRY(tx.commit());
    // Only the first session is reported, though all were ended. Its project was looked up from
    // its own task, so that is the list to search.
    return std::optional(TRY(agent_sessions::session_summary_locked(conn, project_id, sessions.front().id)));
}

Result<std::optional<AgentSessionSummary>> SessionStore::record_agent_session_provider_session_for_todo(
    std::int64_t todo_id, std::string_view provider_session_id) {
    const auto provider_id = TRY(validation::required_text(kProviderSessionIdField, provider_session_id));
    auto locked = db().lock_conn();
    auto& conn = locked.conn();
    auto tx = TRY(sql::Transaction::begin(conn));
    // Running sessions first: an ended one gets the id only while no running one lacks it.
    const auto picked = TRY(first_unnamed(conn,
                                          "SELECT id, todo_id, conversation_id, provider, pty_id, provider_session_id "
                                          "FROM agent_sessions WHERE todo_id = ?1 "
                                          "ORDER BY CASE WHEN state = 'running' THEN 0 ELSE 1 END, "
                                          "updated_at DESC, id ASC",
                                          todo_id));
    // Reached when the task has no sessions or all of them already have an id; the reported id is
    // then dropped without an error.
    if (!picked) return std::optional<AgentSessionSummary>();
    const auto project_id = TRY(graph::project_id_for_todo(conn, todo_id));
    // The event carries the PTY of the picked session, which may be null, because this path starts
    // from a task and not from a terminal.
    TRY(name_session(conn, *picked, provider_id, "provider session reported", picked->pty_id,
                     "Provider session id reported through the Kestrovan CLI."));
    TRY(tx.commit());
    return std::optional(TRY(agent_sessions::session_summary_locked(conn, project_id, picked->id)));
}

Result<std::optional<AgentSessionSummary>> SessionStore::record_agent_session_provider_session_from_pty(
    std::int64_t pty_id, std::string_view provider_session_id) {
    const auto provider_id = TRY(validation::required_text(kProviderSessionIdField, provider_session_id));
    auto locked = db().lock_conn();
    auto& conn = locked.conn();
    auto tx = TRY(sql::Transaction::begin(conn));
    // Unlike the search by task, this one looks at running sessions only, so an ended session that
    // had the same PTY is not given the id.
    const auto picked = TRY(first_unnamed(conn,
                                          "SELECT id, todo_id, conversation_id, provider, pty_id, provider_session_id "
                                          "FROM agent_sessions WHERE pty_id = ?1 AND state = 'running' "
                                          "ORDER BY updated_at DESC, id ASC",
                                          pty_id));
    if (!picked) return std::optional<AgentSessionSummary>();
    // The project comes from the picked session's task, since the caller knows only the PTY.
    const auto project_id = TRY(graph::project_id_for_todo(conn, picked->todo_id));
    TRY(name_session(conn, *picked, provider_id, "provider session discovered", pty_id,
                     "Provider session id discovered from CLI output."));
    TRY(tx.commit());
    return std::optional(TRY(agent_sessions::session_summary_locked(conn, project_id, picked->id)));
}

}  // namespace core
