#pragma once

#include <cstdint>
#include <filesystem>
#include <span>

#include "commands/command_error.h"
#include "core/read_models.h"

namespace core {
class AppDb;
}

namespace commands {

// Removes what the data folder holds for the task: its attachment folder, its artifact
// attachment folder and its artifact document, each only when present. Stops at the first
// failure.
CommandResult<void> remove_todo_files(const std::filesystem::path& data_dir, const core::Todo& todo);

}  // namespace commands

namespace commands::bulk_todos {

// Deletes the tasks in one transaction and only then their files, so a failed deletion never
// leaves tasks behind without their attachments. Every task's files are tried; the first
// failure is the answer, with the tasks already gone. Yields the tasks as they were read.
CommandResult<std::vector<core::Todo>> delete_todos_then_files(core::AppDb& db, std::span<const std::int64_t> todo_ids,
                                                               const std::filesystem::path& data_dir);

}  // namespace commands::bulk_todos
