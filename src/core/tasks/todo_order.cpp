#include "core/tasks/todo_order.h"

#include <algorithm>

#include "core/db.h"
#include "core/store/events.h"
#include "core/tasks/graph.h"
#include "core/read/read_models.h"
#include "core/tasks/todo_rows.h"
#include "core/store/base_types.h"
#include "base/text.h"
#include "base/timestamp.h"

namespace core {
namespace todo_order {
namespace {

// RETURNING hands back the value this very statement stored, so no separate read can pick up
// another number: last_seq 6 becomes 7 and yields 7.
constexpr std::string_view kAllocateSeqSql =
    "UPDATE projects SET last_seq = last_seq + 1, updated_at = ?2 WHERE id = ?1 RETURNING last_seq";
constexpr std::string_view kAllocateSeqWithPrefixSql =
    "UPDATE projects SET last_seq = last_seq + 1, updated_at = ?2 WHERE id = ?1 "
    "RETURNING last_seq, display_id_prefix";

// The path column stops a branch from revisiting a task, so a parent cycle in stored data cannot
// make the recursion run away. In a well-formed tree every task has one parent, so this drops
// nothing there.
constexpr std::string_view kSubtreeSql =
    "WITH RECURSIVE subtree(id, depth, path) AS ("
    " SELECT id, 0, ',' || id || ',' FROM todos WHERE id = ?1"
    " UNION ALL"
    " SELECT t.id, s.depth + 1, s.path || t.id || ',' FROM todos t JOIN subtree s ON t.parent_id = s.id"
    " WHERE instr(s.path, ',' || t.id || ',') = 0"
    ") SELECT id FROM subtree ORDER BY depth ASC, id ASC";

}  // namespace

Result<std::int64_t> allocate_project_seq(sql::Connection& conn, std::int64_t project_id, std::string_view now) {
    return sql::query_one(conn, kAllocateSeqSql, sql::first_int64, project_id, now);
}

Result<AllocatedSeq> allocate_project_seq_with_prefix(sql::Connection& conn, std::int64_t project_id,
                                                      std::string_view now) {
    return sql::query_one(
        conn, kAllocateSeqWithPrefixSql,
        [](const sql::Row& row) { return AllocatedSeq{row.int64(0), row.text(1)}; }, project_id, now);
}

Unit ensure_project_exists(sql::Connection& conn, std::int64_t project_id) {
    auto found = TRY(sql::query_optional(conn, "SELECT 1 FROM projects WHERE id = ?1", sql::first_int64, project_id));
    if (!found) return invalid_input("target project does not exist");
    return {};
}

// In SQL, NULL = NULL is not true, so a plain comparison would find no top-level tasks. Mapping
// both sides to -1 makes them match, which relies on no task having the id -1.
Result<std::vector<std::int64_t>> group_ids(sql::Connection& conn, std::int64_t project_id,
                                            std::optional<std::int64_t> parent_id) {
    return sql::query_all(conn,
                          "SELECT id FROM todos WHERE project_id = ?1 AND IFNULL(parent_id, -1) = IFNULL(?2, -1) "
                          "ORDER BY position ASC, id ASC",
                          sql::first_int64, project_id, parent_id);
}

// The order is read in full before the first write, so the updates cannot disturb it. Positions 0,
// 2, 5 become 0, 1, 2.
Unit renumber_group(sql::Connection& conn, std::int64_t project_id, std::optional<std::int64_t> parent_id) {
    const auto ids = TRY(group_ids(conn, project_id, parent_id));
    for (size_t index = 0; index < ids.size(); ++index)
        TRY(sql::execute(conn, "UPDATE todos SET position = ?1 WHERE id = ?2", static_cast<std::int64_t>(index),
                         ids[index]));
    return {};
}

// The commas around each id in the path keep whole ids apart: below task 11 the path is ",11,",
// which does not contain ",1,", so a child with id 1 is still visited.
Result<std::vector<std::int64_t>> todo_subtree_ids(sql::Connection& conn, std::int64_t todo_id) {
    return sql::query_all(conn, kSubtreeSql, sql::first_int64, todo_id);
}

}  // namespace todo_order

Result<Todo> TaskStore::create_todo_with_position(std::int64_t project_id, std::string_view title,
                                              std::string_view description_markdown,
                                              std::optional<std::int64_t> parent_id,
                                              std::optional<std::int64_t> position) {
    const std::string trimmed(text::trim(title));
    if (trimmed.empty()) return invalid_input("title is required");

    auto locked = db().lock_conn();
    auto& conn = locked.conn();
    auto tx = TRY(sql::Transaction::begin(conn));
    const std::string now = now_string();
    // Allocating first also proves that the project exists, since a missing one returns no row. If
    // a later check refuses the task, the rollback gives the number back.
    const auto allocated = TRY(todo_order::allocate_project_seq_with_prefix(conn, project_id, now));
    const std::string display_id = allocated.display_id_prefix + "-" + std::to_string(allocated.seq);

    if (parent_id) {
        // A parent elsewhere would put the task into a sibling group of no project's tree.
        const auto parent_project = TRY(graph::project_id_for_todo(conn, *parent_id));
        if (parent_project != project_id)
            return invalid_input("parent task must belong to the same project");
    }

    const auto count =
        TRY(sql::query_one(conn,
                           "SELECT COUNT(*) FROM todos WHERE project_id = ?1 AND IFNULL(parent_id, -1) = IFNULL(?2, -1)",
                           sql::first_int64, project_id, parent_id));
    // Position counts from 0 and defaults to the end. With siblings at 0, 1 and 2, a request for 1
    // moves the last two to 2 and 3 and gives the new task 1; a request for 9 becomes 3.
    const auto chosen = std::clamp<std::int64_t>(position.value_or(count), 0, count);
    TRY(sql::execute(conn,
                     "UPDATE todos SET position = position + 1 WHERE project_id = ?1 "
                     "AND IFNULL(parent_id, -1) = IFNULL(?2, -1) AND position >= ?3",
                     project_id, parent_id, chosen));

    const std::string_view state = TodoState(TodoState::ToDo).label();
    TRY(sql::execute(conn,
                     "INSERT INTO todos (project_id, seq, display_id, title, description_markdown, state, parent_id, "
                     "position, created_at, updated_at) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?9)",
                     project_id, allocated.seq, display_id, trimmed, description_markdown, state, parent_id, chosen,
                     now));
    // Must be read before the event is written, because a further insert on this connection would
    // replace the value.
    const auto id = conn.last_insert_rowid();
    const Json after = {{"parent_id", parent_id ? Json(*parent_id) : Json(nullptr)},
                        {"position", chosen},
                        {"state", state},
                        {"title", trimmed}};
    TRY(insert_event_tx(conn, id, event_types::kCreated, Actor::system(kSystemActorName), std::nullopt,
                        Json::object(), after, std::nullopt, std::nullopt));
    // The store lock outlives the commit, so the read below runs on the still locked connection.
    TRY(tx.commit());
    return read_models::todo_by_id_locked(conn, id);
}

// An absent new parent means the top level, not "keep the present parent"; an absent new project
// keeps the current one unless the new parent decides it.
Unit TaskStore::reorder_todo_with_project(std::int64_t todo_id, std::optional<std::int64_t> new_project_id,
                                      std::optional<std::int64_t> new_parent_id, std::int64_t new_index) {
    auto locked = db().lock_conn();
    auto& conn = locked.conn();
    auto tx = TRY(sql::Transaction::begin(conn));

    struct Place {
        std::int64_t project_id;
        std::optional<std::int64_t> parent_id;
    };
    const auto current =
        TRY(todo_rows::query_todo(conn, "SELECT project_id, parent_id FROM todos WHERE id = ?1",
                           [](const sql::Row& row) { return Place{row.int64(0), row.optional_int64(1)}; }, todo_id));

    std::int64_t target_project = new_project_id.value_or(current.project_id);
    // The parent's own project wins. A project passed along with it is only compared, and a
    // mismatch is refused before anything is written.
    if (new_parent_id) {
        TRY(graph::check_new_parent(conn, todo_id, *new_parent_id));
        target_project = TRY(graph::project_id_for_todo(conn, *new_parent_id));
        if (new_project_id && *new_project_id != target_project)
            return invalid_input("target project must match the new parent project");
    }
    TRY(todo_order::ensure_project_exists(conn, target_project));

    const std::string now = now_string();
    const bool project_changed = target_project != current.project_id;
    if (project_changed) {
        // The subtree travels whole; each member takes a fresh number in the target project
        // and keeps its display id.
        for (const auto id : TRY(todo_order::todo_subtree_ids(conn, todo_id))) {
            // Ids come by depth, so the moved task gets the lowest new number: with last_seq at
            // 10, a subtree of three takes 11, 12 and 13. Parent links inside the subtree stay as
            // they are.
            const auto seq = TRY(todo_order::allocate_project_seq(conn, target_project, now));
            TRY(sql::execute(conn, "UPDATE todos SET project_id = ?1, seq = ?2, updated_at = ?3 WHERE id = ?4",
                             target_project, seq, now, id));
        }
    }
    // The -1 is provisional; the closing loop overwrites it with the final index. This update has
    // to precede the renumbering, or the old group would still count the moved task.
    TRY(sql::execute(conn, "UPDATE todos SET parent_id = ?1, position = -1, updated_at = ?2 WHERE id = ?3",
                     new_parent_id, now, todo_id));
    // Only a group that the task has left needs its gap closed. A move within one group is settled
    // by the rewrite below.
    if (project_changed || current.parent_id != new_parent_id)
        TRY(todo_order::renumber_group(conn, current.project_id, current.parent_id));

    auto siblings = TRY(sql::query_all(conn,
                                       "SELECT id FROM todos WHERE project_id = ?1 "
                                       "AND IFNULL(parent_id, -1) = IFNULL(?2, -1) AND id <> ?3 "
                                       "ORDER BY position ASC, id ASC",
                                       sql::first_int64, target_project, new_parent_id, todo_id));
    // The index counts among the siblings without the moved task. In the group 5, 6, 7, moving 5
    // to index 1 gives 6, 5, 7, and any index from 2 up puts it last.
    const auto index = std::clamp<std::int64_t>(new_index, 0, static_cast<std::int64_t>(siblings.size()));
    siblings.insert(siblings.begin() + index, todo_id);
    // Every sibling gets its index as position, so gaps or ties left from before vanish too. Their
    // updated_at stays unchanged.
    for (size_t position = 0; position < siblings.size(); ++position)
        TRY(sql::execute(conn, "UPDATE todos SET position = ?1 WHERE id = ?2", static_cast<std::int64_t>(position),
                         siblings[position]));
    return tx.commit();
}

}  // namespace core
