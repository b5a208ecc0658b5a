#pragma once

#include <cstdint>
#include <filesystem>
#include <span>
#include <string>
#include <vector>

#include "core/read/snapshot_answer.h"
#include "commands/app_handle.h"
#include "commands/command_error.h"
#include "commands/models/todo_records.h"
#include "core/read/read_models.h"
#include "core/read/read_records.h"

namespace core {
class AppDb;
}

namespace commands {

// Removes what the data folder holds for the task: its attachment folder, its artifact
// attachment folder and its artifact document, each only when present. Stops at the first
// failure.
CommandResult<void> remove_todo_files(const std::filesystem::path& data_dir, const core::Todo& todo);

// What a deletion leaves: the snapshot selected on the (first) task's project, and why files
// that could not be removed are still there. The tasks are gone either way.
struct DeletedTodos {
    core::SnapshotAnswer snapshot;
    std::vector<std::string> files_left;
};

// Deletes one task, then its files. Only a store failure fails it.
CommandResult<DeletedTodos> delete_todo_with_attachment_cleanup(core::AppDb& db, std::int64_t todo_id,
                                                                const std::filesystem::path& data_dir);

// A "warning: " line per file left behind on standard error, and one toast in the windows.
void report_files_left(AppHandle& app, const DeletedTodos& deleted);

}  // namespace commands

namespace commands::bulk_todos {

// IPC `delete_todos`: one "todo_deleted" per id as sent, repeats included.
CommandResult<core::SnapshotAnswer> delete_todos(AppHandle& app, core::AppDb& db, const models::DeleteTodosCommand& input);

// Deletes the tasks in one transaction and only then their files, so a failed deletion never
// leaves tasks behind without their attachments. Every task's files are tried.
CommandResult<DeletedTodos> delete_todos_with_attachment_cleanup(core::AppDb& db, const models::DeleteTodosCommand& input,
                                                                 const std::filesystem::path& data_dir);

// IPC `update_todos_state`: one "state_changed" per id as sent, repeats included.
CommandResult<core::SnapshotAnswer> update_todos_state(AppHandle& app, core::AppDb& db,
                                                    const models::UpdateTodosStateCommand& input);

// Every task changes in one transaction; the snapshot is selected on the first id as sent.
CommandResult<core::SnapshotAnswer> update_todos_state_in_db(core::AppDb& db,
                                                          const models::UpdateTodosStateCommand& input);

}  // namespace commands::bulk_todos
