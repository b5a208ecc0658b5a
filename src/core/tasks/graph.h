#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/store/base_types.h"
#include "base/error.h"
#include "core/store/sqlite.h"

// Reachability over the task tree, task dependencies and project links. Runs on the caller's
// connection or transaction and never writes.
namespace core::graph {

// Node ids from start to target, both included.
using Path = std::vector<std::int64_t>;

// Depth-first search from `start`, neighbours in the order `neighbour_sql` (one parameter, the
// node; one column, the neighbour id) returns them. Each node is expanded at most once, so
// cyclic data cannot make it loop.
Result<std::optional<Path>> find_path(sql::Connection& conn, std::int64_t start, std::int64_t target,
                                      std::string_view neighbour_sql);

Result<std::optional<Path>> child_path(sql::Connection& conn, std::int64_t start_todo, std::int64_t target_todo);
Result<std::optional<Path>> dependency_path(sql::Connection& conn, std::int64_t start_todo,
                                            std::int64_t target_todo);
Result<std::optional<Path>> subproject_path(sql::Connection& conn, std::int64_t start_project,
                                            std::int64_t target_project);

// Display ids joined by " -> "; an id without a task row is `todo_not_found`.
Result<std::string> display_path(sql::Connection& conn, std::span<const std::int64_t> todo_ids);

// A missing task is `todo_not_found`.
Result<std::int64_t> project_id_for_todo(sql::Connection& conn, std::int64_t todo_id);
// A missing task is no id.
Result<std::optional<std::int64_t>> project_id_for_todo_conn(sql::Connection& conn, std::int64_t todo_id);

// The refusals of the operations that add an edge; each is InvalidInput and leaves nothing
// written by itself.
// `todo_id` is to depend on `depends_on_todo_id`.
Unit check_new_dependency(sql::Connection& conn, std::int64_t todo_id, std::int64_t depends_on_todo_id);
// `source_todo_id` is to be shown under `target_parent_todo_id`.
Unit check_link_under_parent(sql::Connection& conn, std::int64_t source_todo_id,
                             std::int64_t target_parent_todo_id);
// `todo_id` is to move under `new_parent_id`.
Unit check_new_parent(sql::Connection& conn, std::int64_t todo_id, std::int64_t new_parent_id);
// `child_project_id` is to be linked under `parent_project_id`.
Unit check_project_link(sql::Connection& conn, std::int64_t parent_project_id, std::int64_t child_project_id);

}  // namespace core::graph
