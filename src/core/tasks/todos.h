#pragma once

#include <cstdint>

#include "core/store/base_types.h"
#include "base/error.h"
#include "core/store/sqlite.h"

namespace core::todos {

// Steps of one task deletion on the caller's transaction: children move up to the task's own
// parent (keeping their positions and subtrees), then the task's dependencies, events, time
// logs and row go; the schema's cascades take the rest. Yields the number of task rows deleted.
Result<std::int64_t> delete_todo_tx(sql::Connection& conn, std::int64_t todo_id);

}  // namespace core::todos
