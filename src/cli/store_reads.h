#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "commands/models/todo_records.h"
#include "core/db.h"
#include "base/error.h"
#include "core/read/read_records.h"
#include "core/read/snapshot_answer.h"

// The snapshot read and the task creation of the command line, in one place so that each verb
// reads the store the same way.
namespace cli {

// The snapshot selected on the optional project and task.
base::Result<core::AppSnapshot> read_snapshot(core::AppDb& store, std::optional<std::int64_t> project_id,
                                              std::optional<std::int64_t> todo_id);

// Creates the task (no title generation is started) and yields the snapshot selected on it;
// the error is the task command's text.
std::expected<core::SnapshotAnswer, std::string> create_todo(core::AppDb& store,
                                                          const commands::models::CreateTodoCommand& command);

}  // namespace cli
