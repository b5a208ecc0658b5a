/*
 * Searches the task and project graphs for a path between two nodes, and uses that search to
 * refuse new edges that would close a cycle. Each check starts at the far end of the proposed edge
 * and looks for a way back to its near end along edges already stored; finding one means the edge
 * must not be added. The three graphs differ only in the query that lists a node's neighbours. The
 * checks write nothing, and their answer holds only while the edges stay unchanged, so a caller
 * should check and insert within one transaction.
 */
#include "core/tasks/graph.h"

#include <unordered_set>

#include "core/tasks/todo_rows.h"

namespace core::graph {
namespace {

constexpr std::string_view kChildrenSql = "SELECT id FROM todos WHERE parent_id = ?1";
constexpr std::string_view kDependenciesSql = "SELECT depends_on_todo_id FROM dependencies WHERE todo_id = ?1";
constexpr std::string_view kChildProjectsSql =
    "SELECT child_project_id FROM project_links WHERE parent_project_id = ?1";

// One node being expanded: its neighbours, read in full before the first is visited.
struct Frame {
    std::int64_t node;
    std::vector<std::int64_t> neighbours;
    size_t next = 0;
};

}  // namespace

// Depth-first search. `neighbour_sql` must take the node as ?1 and return neighbour ids in its
// first column. The path includes both ends, and is just the first one found, not necessarily the
// shortest. An empty optional means the target cannot be reached; a failed query ends the search
// with its error.
Result<std::optional<Path>> find_path(sql::Connection& conn, std::int64_t start, std::int64_t target,
                                      std::string_view neighbour_sql) {
    // An explicit stack keeps a long chain from exhausting the thread's stack; the order of
    // visits is that of the plain recursive search.
    std::unordered_set<std::int64_t> visited;
    std::vector<Frame> stack;
    auto enter = [&](std::int64_t node) -> Result<bool> {
        // The target test comes before the visited test.
        if (node == target) return true;
        // A node is expanded once at most, so the search ends even if the stored edges already
        // contain a cycle.
        if (!visited.insert(node).second) return false;
        auto neighbours = TRY(sql::query_all(conn, neighbour_sql, sql::first_int64, node));
        stack.push_back(Frame{node, std::move(neighbours)});
        return false;
    };
    // Exhausted frames are popped, so the stack holds exactly the nodes leading to the current
    // one. With edges 1 to 2, 1 to 3 and 3 to 4 and target 4, node 2 is gone by then and the path
    // is 1, 3, 4.
    auto path_to = [&](std::int64_t last) {
        Path path;
        path.reserve(stack.size() + 1);
        for (const auto& frame : stack) path.push_back(frame.node);
        path.push_back(last);
        return path;
    };

    if (TRY(enter(start))) return std::optional<Path>(Path{start});
    while (!stack.empty()) {
        Frame& top = stack.back();
        if (top.next == top.neighbours.size()) {
            stack.pop_back();
            continue;
        }
        // Copied out and advanced before `enter`, whose push may reallocate the stack and leave
        // `top` dangling.
        const std::int64_t neighbour = top.neighbours[top.next++];
        if (TRY(enter(neighbour))) return std::optional<Path>(path_to(neighbour));
    }
    return std::optional<Path>();
}

Result<std::optional<Path>> child_path(sql::Connection& conn, std::int64_t start_todo, std::int64_t target_todo) {
    return find_path(conn, start_todo, target_todo, kChildrenSql);
}

Result<std::optional<Path>> dependency_path(sql::Connection& conn, std::int64_t start_todo,
                                            std::int64_t target_todo) {
    return find_path(conn, start_todo, target_todo, kDependenciesSql);
}

Result<std::optional<Path>> subproject_path(sql::Connection& conn, std::int64_t start_project,
                                            std::int64_t target_project) {
    return find_path(conn, start_project, target_project, kChildProjectsSql);
}

Result<std::string> display_path(sql::Connection& conn, std::span<const std::int64_t> todo_ids) {
    std::string text;
    for (const auto id : todo_ids) {
        const auto display_id =
            TRY(todo_rows::query_todo(conn, "SELECT display_id FROM todos WHERE id = ?1", sql::first_text, id));
        if (!text.empty()) text += " -> ";
        text += display_id;
    }
    return text;
}

Result<std::int64_t> project_id_for_todo(sql::Connection& conn, std::int64_t todo_id) {
    return todo_rows::query_todo(conn, "SELECT project_id FROM todos WHERE id = ?1", sql::first_int64, todo_id);
}

Result<std::optional<std::int64_t>> project_id_for_todo_conn(sql::Connection& conn, std::int64_t todo_id) {
    return sql::query_optional(conn, "SELECT project_id FROM todos WHERE id = ?1", sql::first_int64, todo_id);
}

Unit check_new_dependency(sql::Connection& conn, std::int64_t todo_id, std::int64_t depends_on_todo_id) {
    // Tested apart for the sake of the message: the search would also find a path from a node to
    // itself, but the text would then show the same id twice.
    if (todo_id == depends_on_todo_id) return invalid_input("would create cycle: self dependency");
    auto path = TRY(dependency_path(conn, depends_on_todo_id, todo_id));
    if (!path) return {};
    // Puts the new edge in front so the message shows the full loop. If 3 depends on 2 and 2 on 1,
    // making 1 depend on 3 finds 3, 2, 1 and reports the display ids of 1, 3, 2, 1.
    path->insert(path->begin(), todo_id);
    return invalid_input("would create cycle: " + TRY(display_path(conn, *path)));
}

Unit check_link_under_parent(sql::Connection& conn, std::int64_t source_todo_id,
                             std::int64_t target_parent_todo_id) {
    if (source_todo_id == target_parent_todo_id) return invalid_input("cannot link a task under itself");
    // Walks down from the source through `parent_id`; meeting the target parent there means it
    // sits somewhere below the source.
    if (TRY(child_path(conn, source_todo_id, target_parent_todo_id)))
        return invalid_input("cannot link a task under its own descendant");
    return {};
}

Unit check_new_parent(sql::Connection& conn, std::int64_t todo_id, std::int64_t new_parent_id) {
    if (todo_id == new_parent_id) return invalid_input("cannot nest a task under itself");
    if (TRY(child_path(conn, todo_id, new_parent_id))) return invalid_input("would create parent cycle");
    return {};
}

Unit check_project_link(sql::Connection& conn, std::int64_t parent_project_id, std::int64_t child_project_id) {
    if (parent_project_id == child_project_id) return invalid_input("cannot link a project to itself");
    // Starts at the child: with project 1 above 2 and 2 above 3, putting 1 under 3 is refused
    // because 3 is reachable from 1.
    if (TRY(subproject_path(conn, child_project_id, parent_project_id)))
        return invalid_input("would create a project cycle");
    return {};
}

}  // namespace core::graph
