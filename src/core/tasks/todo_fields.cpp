/*
 * Writes the fields, tags, dependencies and view flags of a task. Most methods take the store
 * lock, open a transaction, read the old value, write the new one, record an event with both and
 * commit, so a field and its history cannot drift apart. Plain columns share
 * `update_simple_field`, and state changes share `write_state_change_tx`, which works inside a
 * transaction its caller has opened. The view flags go another way: a single update without an
 * event, then a snapshot read once the lock is released.
 */
#include "core/tasks/todo_fields.h"

#include <algorithm>

#include "core/db.h"
#include "core/store/events.h"
#include "core/tasks/graph.h"
#include "core/tasks/todo_rows.h"
#include "core/store/base_types.h"
#include "base/text.h"
#include "base/timestamp.h"
#include "core/store/validation.h"

namespace core {
namespace {

// The view points into the caller's string, so it is valid only while that optional lives and
// stays unchanged.
std::optional<std::string_view> view_of(const std::optional<std::string>& text) {
    if (!text) return std::nullopt;
    return std::string_view(*text);
}

// An absent value becomes an explicit JSON null, so the key stays in the event and a cleared field
// can be told from one that was not recorded.
Json json_or_null(const std::optional<std::string>& text) { return text ? Json(*text) : Json(nullptr); }
Json json_or_null(const std::optional<std::int64_t>& id) { return id ? Json(*id) : Json(nullptr); }

// One column of a task whose every write is recorded with the same event, whether or not the
// value changed.
struct SimpleField {
    // Takes the task as ?1 and yields one column; the `read` passed to `update_simple_field` must
    // fit that column's type.
    std::string_view select_sql;
    std::string_view update_sql;  // ?1 the value, ?2 the time, ?3 the task
    std::string_view event_type;
};

constexpr SimpleField kDescriptionField{
    "SELECT description_markdown FROM todos WHERE id = ?1",
    "UPDATE todos SET description_markdown = ?1, updated_at = ?2 WHERE id = ?3", event_types::kDescriptionChanged};
constexpr SimpleField kJournalField{"SELECT journal_markdown FROM todos WHERE id = ?1",
                                    "UPDATE todos SET journal_markdown = ?1, updated_at = ?2 WHERE id = ?3",
                                    event_types::kJournalChanged};
constexpr SimpleField kStarredField{"SELECT starred FROM todos WHERE id = ?1",
                                    "UPDATE todos SET starred = ?1, updated_at = ?2 WHERE id = ?3",
                                    event_types::kStarredChanged};
constexpr SimpleField kDeadlineField{"SELECT deadline FROM todos WHERE id = ?1",
                                     "UPDATE todos SET deadline = ?1, updated_at = ?2 WHERE id = ?3",
                                     event_types::kDeadlineChanged};
constexpr SimpleField kPriorityField{"SELECT priority FROM todos WHERE id = ?1",
                                     "UPDATE todos SET priority = ?1, updated_at = ?2 WHERE id = ?3",
                                     event_types::kPriorityChanged};

// Reads the old value with `read`, writes `value`, and records both through `payload`, which
// turns a value into the event's before or after object.
template <typename Read, typename Value, typename Payload>
Unit update_simple_field(sql::Connection& conn, const SimpleField& field, std::int64_t todo_id, Read read,
                         const Value& value, Payload payload, const Actor& actor) {
    // Opens and commits its own transaction, so the caller must hold the lock and must not have
    // begun one on this connection.
    auto tx = TRY(sql::Transaction::begin(conn));
    // Has to come before the update, or the event would show the new value on both sides.
    const auto old = TRY(todo_rows::query_todo(conn, field.select_sql, read, todo_id));
    TRY(sql::execute(conn, field.update_sql, value, now_string(), todo_id));
    // The same `payload` is applied to both values, so what `read` returns and `value` must both
    // convert to its parameter. That is why callers turn their views into strings first.
    TRY(insert_event_tx(conn, todo_id, field.event_type, actor, std::nullopt, payload(old), payload(value),
                        std::nullopt, std::nullopt));
    return tx.commit();
}

// Only the byte length of a Markdown text goes into its event.
auto length_payload(const std::string& text) { return Json{{"length", text.size()}}; }

// Reads the old state and passes it on, for one task. It neither begins nor commits, so that one
// task and a whole batch can use the same step.
Unit update_state_tx(sql::Connection& conn, std::int64_t todo_id, TodoState state, const Actor& actor,
                     std::optional<std::string_view> conversation_id, std::optional<std::string_view> message,
                     std::optional<std::string_view> link, std::string_view now) {
    const auto previous =
        TRY(todo_rows::query_todo(conn, "SELECT state FROM todos WHERE id = ?1", sql::first_text, todo_id));
    return todo_fields::write_state_change_tx(conn, todo_id, previous, state, actor, conversation_id, message, link,
                                              now);
}

}  // namespace

// Writes the state, then the events in a fixed order: the state change first, the possible done
// mark after it. It does not compare the two states, so setting the state a task already has still
// moves `updated_at` and records a change. `previous_state` must be read by the caller in the same
// transaction, before this call.
Unit todo_fields::write_state_change_tx(sql::Connection& conn, std::int64_t todo_id, std::string_view previous_state,
                                        TodoState state, const Actor& actor,
                                        std::optional<std::string_view> conversation_id,
                                        std::optional<std::string_view> message,
                                        std::optional<std::string_view> link, std::string_view now) {
    const std::string_view label = state.label();
    TRY(sql::execute(conn, "UPDATE todos SET state = ?1, updated_at = ?2 WHERE id = ?3", label, now, todo_id));
    TRY(insert_event_tx(conn, todo_id, event_types::kStateChanged, actor, conversation_id,
                        Json{{"state", previous_state}}, Json{{"state", label}}, message, link));
    // Gets the old and the new label, since whether the extra event is due is decided there and
    // not here.
    return insert_marked_done_event_if_needed(conn, todo_id, actor, conversation_id, previous_state, label, message,
                                              link);
}

Unit TaskStore::update_todo_state(const UpdateTodoState& input) {
    auto locked = db().lock_conn();
    auto& conn = locked.conn();
    auto tx = TRY(sql::Transaction::begin(conn));
    // The views made here point into `input`, which outlives the call.
    TRY(update_state_tx(conn, input.todo_id, input.state, input.actor, view_of(input.conversation_id),
                        view_of(input.message), view_of(input.link), now_string()));
    return tx.commit();
}

Unit TaskStore::update_todos_state(const UpdateTodosState& input) {
    // The list is checked before the lock is taken, so a refused one opens no transaction.
    const auto ids = TRY(unique_todo_ids(input.todo_ids));
    auto locked = db().lock_conn();
    auto& conn = locked.conn();
    auto tx = TRY(sql::Transaction::begin(conn));
    // Taken once, so every task of the batch gets the same `updated_at`.
    const std::string now = now_string();
    // The first failure leaves the loop before the commit: if the second of three tasks fails, the
    // change already made to the first is not committed either.
    for (const auto id : ids)
        TRY(update_state_tx(conn, id, input.state, input.actor, view_of(input.conversation_id),
                            view_of(input.message), view_of(input.link), now));
    return tx.commit();
}

// The comparison and the write share one lock and one transaction, so no other writer can rename
// the task between them. Without an expected title the write is unconditional, even when the title
// stays the same.
Result<bool> TaskStore::update_todo_title_guarded(std::int64_t todo_id, std::optional<std::string_view> expected_title,
                                              std::string_view title, const Actor& actor) {
    // Only the new title is trimmed. The expected one is compared exactly, so "Plan " does not
    // match a stored "Plan" and the call yields false.
    const std::string trimmed(text::trim(title));
    if (trimmed.empty()) return invalid_input("title is required");
    auto locked = db().lock_conn();
    auto& conn = locked.conn();
    auto tx = TRY(sql::Transaction::begin(conn));
    const auto stored =
        TRY(todo_rows::query_todo(conn, "SELECT title FROM todos WHERE id = ?1", sql::first_text, todo_id));
    // Someone renamed the task since the caller looked: leave their title alone.
    if (expected_title && *expected_title != stored) {
        // Nothing has been written at this point; the commit just ends the transaction, and no
        // event is recorded.
        TRY(tx.commit());
        return false;
    }
    TRY(sql::execute(conn, "UPDATE todos SET title = ?1, updated_at = ?2 WHERE id = ?3", trimmed, now_string(),
                     todo_id));
    TRY(insert_event_tx(conn, todo_id, event_types::kTitleChanged, actor, std::nullopt, Json{{"title", stored}},
                        Json{{"title", trimmed}}, std::nullopt, std::nullopt));
    TRY(tx.commit());
    return true;
}

Unit TaskStore::update_todo_description(std::int64_t todo_id, std::string_view markdown, const Actor& actor) {
    auto locked = db().lock_conn();
    // The text is stored as given, without trimming, and an empty one is accepted. The copy gives
    // the new value the type that `length_payload` takes for the old one.
    return update_simple_field(locked.conn(), kDescriptionField, todo_id, sql::first_text, std::string(markdown),
                               length_payload, actor);
}

Unit TaskStore::update_todo_journal(std::int64_t todo_id, std::string_view markdown, const Actor& actor) {
    auto locked = db().lock_conn();
    return update_simple_field(locked.conn(), kJournalField, todo_id, sql::first_text, std::string(markdown),
                               length_payload, actor);
}

Unit TaskStore::update_todo_starred(std::int64_t todo_id, bool starred, const Actor& actor) {
    auto locked = db().lock_conn();
    // The column is read as a boolean, so both sides of the event hold true or false and not a
    // number.
    return update_simple_field(
        locked.conn(), kStarredField, todo_id, [](const sql::Row& row) { return row.boolean(0); }, starred,
        [](bool value) { return Json{{"starred", value}}; }, actor);
}

Unit TaskStore::update_todo_deadline(std::int64_t todo_id, std::optional<std::string_view> deadline,
                                 const Actor& actor) {
    // Checked before the lock, so a deadline that is refused costs no transaction. The event shows
    // the normalized value, not the caller's text, and null where there is none.
    const auto normalized = TRY(validation::normalize_deadline(deadline));
    auto locked = db().lock_conn();
    return update_simple_field(
        locked.conn(), kDeadlineField, todo_id, sql::first_optional_text, normalized,
        [](const std::optional<std::string>& value) { return Json{{"deadline", json_or_null(value)}}; }, actor);
}

Unit TaskStore::update_todo_priority(std::int64_t todo_id, std::string_view priority, const Actor& actor) {
    // The label returned here, not the caller's spelling, goes into the column and the event; an
    // unknown priority ends the call before the lock.
    const auto label = TRY(validation::priority_label(priority));
    auto locked = db().lock_conn();
    return update_simple_field(
        locked.conn(), kPriorityField, todo_id, sql::first_text, label,
        [](const std::string& value) { return Json{{"priority", value}}; }, actor);
}

Unit TaskStore::update_todo_context_project(std::int64_t todo_id, std::optional<std::int64_t> context_project_id,
                                        const Actor& actor) {
    auto locked = db().lock_conn();
    auto& conn = locked.conn();
    auto tx = TRY(sql::Transaction::begin(conn));
    struct Current {
        std::int64_t project_id;
        std::optional<std::int64_t> context_project_id;
    };
    // The project and the old context come from one query, since the first decides what may be
    // stored and the second what the event shows as before.
    const auto current = TRY(todo_rows::query_todo(
        conn, "SELECT project_id, context_project_id FROM todos WHERE id = ?1",
        [](const sql::Row& row) { return Current{row.int64(0), row.optional_int64(1)}; }, todo_id));
    // The task's own project is never stored as its context.
    const auto wanted =
        context_project_id && *context_project_id != current.project_id ? context_project_id : std::nullopt;
    // Clearing the context needs no lookup. For a task in project 4, asking for 4 counts as
    // clearing, while asking for 7 requires that project 7 exists.
    if (wanted) {
        const auto found =
            TRY(sql::query_optional(conn, "SELECT id FROM projects WHERE id = ?1", sql::first_int64, *wanted));
        if (!found) return invalid_input("context project not found: " + std::to_string(*wanted));
    }
    // Two absent values are equal as well, so clearing an already empty context ends here with no
    // event and the old `updated_at`.
    if (wanted == current.context_project_id) return tx.commit();

    TRY(sql::execute(conn, "UPDATE todos SET context_project_id = ?1, updated_at = ?2 WHERE id = ?3", wanted,
                     now_string(), todo_id));
    TRY(insert_event_tx(conn, todo_id, event_types::kContextProjectChanged, actor, std::nullopt,
                        Json{{"context_project_id", json_or_null(current.context_project_id)}},
                        Json{{"context_project_id", json_or_null(wanted)}}, std::nullopt, std::nullopt));
    return tx.commit();
}

Unit TaskStore::set_todo_tags(std::int64_t todo_id, const std::vector<std::string>& tags, const Actor& actor) {
    // The comparison and the inserts below use the normalized names, so the events match what is
    // stored.
    const auto wanted = validation::normalize_tags(tags);
    auto locked = db().lock_conn();
    auto& conn = locked.conn();
    auto tx = TRY(sql::Transaction::begin(conn));
    TRY(todo_rows::require_todo(conn, todo_id));
    // Must be read before the delete, because the events are worked out from the difference
    // between this set and the new one.
    const auto old = TRY(read_models::tags_for_todo(conn, todo_id));

    // The whole set is rewritten even when nothing changed; tag sets are small.
    TRY(sql::execute(conn, "DELETE FROM todo_tags WHERE todo_id = ?1", todo_id));
    for (const auto& name : wanted)
        TRY(sql::execute(conn, "INSERT INTO todo_tags (todo_id, name) VALUES (?1, ?2)", todo_id, name));
    // Tags live in their own table, so the task row has to be touched separately. This happens
    // even when the set is the same as before.
    TRY(sql::execute(conn, "UPDATE todos SET updated_at = ?1 WHERE id = ?2", now_string(), todo_id));

    // Names are compared exactly. The search is linear, which is enough for small sets.
    auto contains = [](const std::vector<std::string>& names, const std::string& name) {
        return std::find(names.begin(), names.end(), name) != names.end();
    };
    // Removals are recorded before additions, and a tag in both sets gets no event. Going from a,
    // b to b, c records that a was removed and then that c was added.
    for (const auto& name : old) {
        if (contains(wanted, name)) continue;
        TRY(insert_event_tx(conn, todo_id, event_types::kTagRemoved, actor, std::nullopt, Json{{"tag", name}},
                            Json::object(), std::nullopt, std::nullopt));
    }
    for (const auto& name : wanted) {
        if (contains(old, name)) continue;
        TRY(insert_event_tx(conn, todo_id, event_types::kTagAdded, actor, std::nullopt, Json::object(),
                            Json{{"tag", name}}, std::nullopt, std::nullopt));
    }
    return tx.commit();
}

Unit TaskStore::add_dependency(std::int64_t todo_id, std::int64_t depends_on_todo_id) {
    // Needs no data from the store, so it is answered before the lock is taken.
    if (todo_id == depends_on_todo_id) return invalid_input("would create cycle: self dependency");
    auto locked = db().lock_conn();
    auto& conn = locked.conn();
    auto tx = TRY(sql::Transaction::begin(conn));
    // Both tasks are checked first, so an unknown id is reported as such and not as a result of
    // the graph check.
    TRY(todo_rows::require_todo(conn, todo_id));
    TRY(todo_rows::require_todo(conn, depends_on_todo_id));
    // Runs in the same transaction as the insert, under the store lock, so no other writer can add
    // an edge after the check that would close a cycle with this one. Moving it out of the
    // transaction would lose that.
    TRY(graph::check_new_dependency(conn, todo_id, depends_on_todo_id));
    TRY(sql::execute(conn, "INSERT INTO dependencies (todo_id, depends_on_todo_id, created_at) VALUES (?1, ?2, ?3)",
                     todo_id, depends_on_todo_id, now_string()));
    TRY(insert_event_tx(conn, todo_id, event_types::kDependencyAdded, Actor::system(kSystemActorName), std::nullopt,
                        Json::object(), Json{{"depends_on_todo_id", depends_on_todo_id}}, std::nullopt,
                        std::nullopt));
    return tx.commit();
}

Unit TaskStore::remove_dependency(std::int64_t todo_id, std::int64_t depends_on_todo_id) {
    auto locked = db().lock_conn();
    auto& conn = locked.conn();
    auto tx = TRY(sql::Transaction::begin(conn));
    // Tells an unknown task apart from a known task that lacks this dependency, since the delete
    // would match no row in both cases.
    TRY(todo_rows::require_todo(conn, todo_id));
    const auto removed = TRY(sql::execute(
        conn, "DELETE FROM dependencies WHERE todo_id = ?1 AND depends_on_todo_id = ?2", todo_id, depends_on_todo_id));
    // The row count shows whether the edge existed. Without this check, removing a missing edge
    // would still record an event.
    if (removed == 0) return invalid_input("dependency not found");
    TRY(insert_event_tx(conn, todo_id, event_types::kDependencyRemoved, Actor::system(kSystemActorName),
                        std::nullopt, Json{{"depends_on_todo_id", depends_on_todo_id}}, Json::object(), std::nullopt,
                        std::nullopt));
    return tx.commit();
}

Unit TaskStore::record_prompt_copied(std::int64_t todo_id, const Actor& actor) {
    auto locked = db().lock_conn();
    auto& conn = locked.conn();
    auto tx = TRY(sql::Transaction::begin(conn));
    // The update doubles as the check that the task exists: no changed row means no such task, and
    // `require_changed` then returns before the event is written.
    const auto changed = TRY(sql::execute(conn, "UPDATE todos SET updated_at = ?1 WHERE id = ?2", now_string(), todo_id));
    TRY(todo_rows::require_changed(changed, todo_id));
    TRY(insert_event_tx(conn, todo_id, event_types::kPromptCopied, actor, std::nullopt, Json::object(),
                        Json::object(), std::nullopt, std::nullopt));
    return tx.commit();
}

namespace {

// One flag pair of the task view; ?1 and ?2 the flags, ?3 the task.
Unit set_view_flags(AppDb::Locked locked, std::string_view update_sql, std::int64_t todo_id, bool first,
                    bool second) {
    // `locked` is taken by value, so the lock ends with this call and is not held when the caller
    // goes on to build its snapshot. Keeping it in a variable of the caller would hold it through
    // that read.
    if (todo_id < 1) return invalid_input("todo id is required");
    const auto changed = TRY(sql::execute(locked.conn(), update_sql, first, second, todo_id));
    return todo_rows::require_changed(changed, todo_id);
}

}  // namespace

// Both flags are written each time, so a caller that changes one must pass the current value of
// the other. A failed write returns before the snapshot is built.
Result<AppSnapshot> TaskStore::set_todo_toc_visibility(std::int64_t todo_id, bool description_toc_hidden,
                                                   bool artifact_toc_hidden) {
    TRY(set_view_flags(db().lock_conn(),
                       "UPDATE todos SET description_toc_hidden = ?1, artifact_toc_hidden = ?2 WHERE id = ?3",
                       todo_id, description_toc_hidden, artifact_toc_hidden));
    return db().app_snapshot(std::nullopt, todo_id);
}

Result<AppSnapshot> TaskStore::set_todo_panel_visibility(std::int64_t todo_id, bool description_panel_hidden,
                                                     bool execution_panel_hidden) {
    // The flags are passed by position: the first fills ?1 and the second ?2, so their order must
    // follow the columns in the statement. Two swapped booleans would still compile.
    TRY(set_view_flags(db().lock_conn(),
                       "UPDATE todos SET description_panel_hidden = ?1, execution_panel_hidden = ?2 WHERE id = ?3",
                       todo_id, description_panel_hidden, execution_panel_hidden));
    return db().app_snapshot(std::nullopt, todo_id);
}

}  // namespace core
