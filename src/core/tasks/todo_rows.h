#pragma once

#include <cstdint>
#include <string_view>

#include "base/error.h"
#include "core/store/base_types.h"
#include "core/store/sqlite.h"

namespace core {

// The one refusal of a task id or display id that names no task, worded the same through every
// door (the window, MCP, the command line, the task server): "task 5 not found",
// "task K-7 not found".
AppError todo_not_found(std::int64_t todo_id);
AppError todo_not_found(std::string_view display_id);

// Reads of one task's row on the caller's locked connection or transaction.
namespace todo_rows {

// `sql::query_one` over a statement whose ?1 is the task id: no row is `todo_not_found`, not
// SQLite's "Query returned no rows".
template <typename F>
Result<typename sql::detail::row_value<F>::type> query_todo(sql::Connection& conn, std::string_view sql, F read,
                                                            std::int64_t todo_id) {
    auto row = TRY(sql::query_optional(conn, sql, read, todo_id));
    if (!row) return fail(todo_not_found(todo_id));
    return std::move(*row);
}

// Refuses an id without a task row.
Unit require_todo(sql::Connection& conn, std::int64_t todo_id);

// For a write that must change the task's own row: no changed row means there is no such task.
Unit require_changed(std::int64_t changed_rows, std::int64_t todo_id);

}  // namespace todo_rows
}  // namespace core
