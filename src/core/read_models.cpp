#include "core/read_models.h"

#include "core/db.h"

namespace core::read_models {

Result<Todo> todo_from_row(const sql::Row& row) {
    // The state is checked before anything else of the row is taken.
    auto state = TodoState::from_label(row.text(6));
    if (!state) return fail(AppError::database(state.error().message(), SQLITE_MISMATCH));
    // Columns are read by position, so this order must match the order of names in kTodoColumns.
    return Todo{row.int64(0),        row.int64(1),         row.int64(2),         row.text(3),
                row.text(4),         row.text(5),          *state,               row.boolean(7),
                row.optional_int64(8), row.optional_text(9), row.optional_text(10), row.optional_int64(11)};
}

Result<Todo> todo_by_id_locked(sql::Connection& conn, std::int64_t todo_id) {
    static const std::string sql = "SELECT " + std::string(kTodoColumns) + " FROM todos WHERE id = ?1";
    return sql::query_one(conn, sql, todo_from_row, todo_id);
}

}  // namespace core::read_models

namespace core {

Result<Todo> AppDb::get_todo(std::int64_t todo_id) {
    auto lock = lock_conn();
    return read_models::todo_by_id_locked(lock.conn(), todo_id);
}

Result<std::vector<Todo>> AppDb::get_todos(std::span<const std::int64_t> todo_ids) {
    const auto ids = TRY(unique_todo_ids(todo_ids));
    auto lock = lock_conn();
    std::vector<Todo> todos;
    todos.reserve(ids.size());
    // The first id that fails ends the call: the caller gets all the tasks or an error.
    for (const auto id : ids) todos.push_back(TRY(read_models::todo_by_id_locked(lock.conn(), id)));
    return todos;
}

}  // namespace core
