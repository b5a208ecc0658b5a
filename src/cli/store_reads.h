#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "commands/models/todo_records.h"
#include "core/db.h"
#include "base/error.h"
#include "core/read/read_records.h"
#include "core/read/snapshot_answer.h"

// The command line's task creation, in one place so that every verb that creates a task
// goes the same way.
namespace cli {

// Creates the task (no title generation is started) and yields the snapshot selected on it;
// the error is the task command's text.
std::expected<core::SnapshotAnswer, std::string> create_todo(core::AppDb& store,
                                                          const commands::models::CreateTodoCommand& command);

}  // namespace cli
