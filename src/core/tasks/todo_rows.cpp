// The wording of a missing task and the row reads that produce it. Every function runs on the
// connection its caller has locked; none takes the store lock.

#include "core/tasks/todo_rows.h"

#include <string>

namespace core {

AppError todo_not_found(std::int64_t todo_id) { return todo_not_found(std::to_string(todo_id)); }

AppError todo_not_found(std::string_view display_id) {
    return AppError::invalid_input("task " + std::string(display_id) + " not found");
}

namespace todo_rows {

Unit require_todo(sql::Connection& conn, std::int64_t todo_id) {
    TRY(query_todo(conn, "SELECT 1 FROM todos WHERE id = ?1", sql::first_int64, todo_id));
    return {};
}

Unit require_changed(std::int64_t changed_rows, std::int64_t todo_id) {
    if (changed_rows == 0) return fail(todo_not_found(todo_id));
    return {};
}

}  // namespace todo_rows
}  // namespace core
