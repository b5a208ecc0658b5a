// One task's tags, the small per-task read the tag operations share with the summaries. The
// summaries of every task are put together in task_model.cpp.

#include "core/read/read_models.h"

namespace core::read_models {

Result<std::vector<std::string>> tags_for_todo(sql::Connection& conn, std::int64_t todo_id) {
    return sql::query_all(conn, "SELECT name FROM todo_tags WHERE todo_id = ?1 ORDER BY name", sql::first_text,
                          todo_id);
}

}  // namespace core::read_models
