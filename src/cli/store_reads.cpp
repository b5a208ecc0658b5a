/*
 * Passes the store and the command straight to `create_todo_in_db`, adding no checks of its own.
 */
#include "cli/store_reads.h"

#include "commands/task_titles.h"

namespace cli {

std::expected<core::SnapshotAnswer, std::string> create_todo(core::AppDb& store,
                                                          const commands::models::CreateTodoCommand& command) {
    return commands::task_titles::create_todo_in_db(store, command);
}

}  // namespace cli
