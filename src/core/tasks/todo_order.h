#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/store/base_types.h"
#include "base/error.h"
#include "core/store/sqlite.h"

// Per-project sequence numbers and sibling positions. Every function runs on the caller's open
// transaction and never locks.
namespace core::todo_order {

// Increments the project's `last_seq` (stamping its `updated_at`) and yields the new value;
// a project without a row is the no-rows Database error.
Result<std::int64_t> allocate_project_seq(sql::Connection& conn, std::int64_t project_id, std::string_view now);

// As `allocate_project_seq`, also yielding the project's display-id prefix.
struct AllocatedSeq {
    std::int64_t seq = 0;
    std::string display_id_prefix;
};
Result<AllocatedSeq> allocate_project_seq_with_prefix(sql::Connection& conn, std::int64_t project_id,
                                                      std::string_view now);

// "target project does not exist" when the project has no row.
Unit ensure_project_exists(sql::Connection& conn, std::int64_t project_id);

// The sibling group (project, parent; no parent is one group) by position, then id.
Result<std::vector<std::int64_t>> group_ids(sql::Connection& conn, std::int64_t project_id,
                                            std::optional<std::int64_t> parent_id);

// Rewrites the group's positions as 0, 1, 2, ... in its current order; `updated_at` stays.
Unit renumber_group(sql::Connection& conn, std::int64_t project_id, std::optional<std::int64_t> parent_id);

// The task and all its descendants, by depth then id, the task first. Each task comes once
// even when stored parent links form a cycle.
Result<std::vector<std::int64_t>> todo_subtree_ids(sql::Connection& conn, std::int64_t todo_id);

}  // namespace core::todo_order
