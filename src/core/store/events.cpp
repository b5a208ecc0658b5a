/*
 * Writes the history of tasks as rows in the events table. One function stores any event, with its
 * before and after values as compact JSON text; another builds on it to record a task becoming
 * done. Neither opens nor commits a transaction, so a caller that wants the event and its change
 * kept together must run both in its own.
 */
#include "core/store/events.h"

#include "core/store/base_types.h"
#include "base/timestamp.h"

namespace core {

std::string event_json_text(const Json& value) { return dump_compact(value); }

Unit insert_event_tx(sql::Connection& conn, std::int64_t todo_id, std::string_view event_type, const Actor& actor,
                     std::optional<std::string_view> conversation_id, const Json& before, const Json& after,
                     std::optional<std::string_view> message, std::optional<std::string_view> link) {
    // The time is taken here, at the insert, so it can differ slightly from a timestamp the caller
    // took earlier for its own row.
    TRY(sql::execute(conn,
                     "INSERT INTO events (todo_id, event_type, actor_type, actor_name, conversation_id, "
                     "before_json, after_json, message, link, created_at) "
                     "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10)",
                     todo_id, event_type, actor.actor_type, actor.actor_name, conversation_id,
                     event_json_text(before), event_json_text(after), message, link, now_string()));
    return {};
}

Unit insert_marked_done_event_if_needed(sql::Connection& conn, std::int64_t todo_id, const Actor& actor,
                                        std::optional<std::string_view> conversation_id,
                                        std::string_view previous_state, std::string_view new_state,
                                        std::optional<std::string_view> message,
                                        std::optional<std::string_view> link) {
    const std::string_view done = TodoState(TodoState::Done).label();
    // Only the step into done counts: done to done, or done to another state, writes nothing and
    // still succeeds.
    if (new_state != done || previous_state == done) return {};
    const Json before = {{"state", previous_state}};
    const Json after = {{"state", done}};
    return insert_event_tx(conn, todo_id, event_types::kMarkedDone, actor, conversation_id, before, after, message,
                           link);
}

}  // namespace core
