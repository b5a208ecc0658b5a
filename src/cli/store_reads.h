#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "commands/models/todo_records.h"
#include "core/db.h"
#include "base/error.h"
#include "core/read/read_records.h"

// The snapshot reads and the task creation of the command line, in one place so that each
// verb and the display-id search read the store the same way.
namespace cli {

// The snapshot selected on the optional project and task.
base::Result<core::AppSnapshot> read_snapshot(core::AppDb& store, std::optional<std::int64_t> project_id,
                                              std::optional<std::int64_t> todo_id);

// The tasks of `project_id` in the snapshot, in its order: the project's own tasks and those of
// its direct child projects; every task for 0. The snapshot itself lists every task whatever
// its selection.
std::vector<const core::TodoSummary*> project_tasks(const core::AppSnapshot& snapshot, std::int64_t project_id);

// Creates the task (no title generation is started) and yields the snapshot selected on it;
// the error is the task command's text.
std::expected<core::AppSnapshot, std::string> create_todo(core::AppDb& store,
                                                          const commands::models::CreateTodoCommand& command);

}  // namespace cli
