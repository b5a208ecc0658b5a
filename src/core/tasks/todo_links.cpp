#include "core/tasks/todo_rows.h"

#include <algorithm>

#include "core/db.h"
#include "core/store/events.h"
#include "core/tasks/graph.h"
#include "core/store/base_types.h"
#include "base/timestamp.h"

namespace core {

Unit TaskStore::link_todo_under_parent(std::int64_t source_todo_id, std::int64_t target_parent_todo_id,
                                   std::optional<std::int64_t> position) {
    if (source_todo_id < 1 || target_parent_todo_id < 1)
        return invalid_input("source and target task ids are required");
    if (source_todo_id == target_parent_todo_id) return invalid_input("cannot link a task under itself");

    auto locked = db().lock_conn();
    auto& conn = locked.conn();
    auto tx = TRY(sql::Transaction::begin(conn));
    TRY(todo_rows::require_todo(conn, source_todo_id));
    const auto target_project_id = TRY(graph::project_id_for_todo(conn, target_parent_todo_id));
    TRY(graph::check_link_under_parent(conn, source_todo_id, target_parent_todo_id));

    const auto count = TRY(sql::query_one(conn, "SELECT COUNT(*) FROM todo_links WHERE target_parent_todo_id = ?1",
                                          sql::first_int64, target_parent_todo_id));
    // With 3 links at 0, 1 and 2, an absent position or 7 gives 3 (append), -2 gives 0, and 1
    // pushes the links at 1 and 2 up to 2 and 3.
    const auto chosen = std::clamp<std::int64_t>(position.value_or(count), 0, count);
    TRY(sql::execute(conn,
                     "UPDATE todo_links SET position = position + 1 "
                     "WHERE target_parent_todo_id = ?1 AND position >= ?2",
                     target_parent_todo_id, chosen));

    // OR IGNORE turns a uniqueness conflict into zero changed rows rather than a database error,
    // so a duplicate link can get its own message.
    const auto inserted = TRY(sql::execute(conn,
                                           "INSERT OR IGNORE INTO todo_links (source_todo_id, target_project_id, "
                                           "target_parent_todo_id, position, created_at) VALUES (?1, ?2, ?3, ?4, ?5)",
                                           source_todo_id, target_project_id, target_parent_todo_id, chosen,
                                           now_string()));
    // The rollback also undoes the shift above.
    if (inserted == 0) return invalid_input("task is already linked under this parent");

    const Json after = {{"position", chosen},
                        {"source_todo_id", source_todo_id},
                        {"target_parent_todo_id", target_parent_todo_id},
                        {"target_project_id", target_project_id}};
    // The event is filed under the parent; the linked task appears only in the payload.
    TRY(insert_event_tx(conn, target_parent_todo_id, event_types::kTodoLinked, Actor::system(kSystemActorName),
                        std::nullopt, Json::object(), after, std::nullopt, std::nullopt));
    return tx.commit();
}

}  // namespace core
