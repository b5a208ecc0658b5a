#include "cli/store_reads.h"

#include "commands/task_titles.h"

namespace cli {

base::Result<core::AppSnapshot> read_snapshot(core::AppDb& store, std::optional<std::int64_t> project_id,
                                              std::optional<std::int64_t> todo_id) {
    return store.app_snapshot(project_id, todo_id);
}

std::expected<core::SnapshotAnswer, std::string> create_todo(core::AppDb& store,
                                                          const commands::models::CreateTodoCommand& command) {
    return commands::task_titles::create_todo_in_db(store, command);
}

}  // namespace cli
