#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "core/read/snapshot_answer.h"
#include "commands/app_handle.h"
#include "commands/command_error.h"
#include "commands/models/todo_records.h"
#include "core/db.h"
#include "core/read/read_records.h"
#include "pty/pty_state.h"

// Terminals that belong to a task: a shell or an agent CLI in the task's working folder.
namespace commands {

// What a terminal of a task starts from: the task, its own project, the settings and the working
// folder (the task's worktree, else its effective project's folder) with "~/" expanded.
struct TaskTerminalContext {
    core::Todo todo;
    core::Project project;
    core::AppSettingsSummary settings;
    std::string folder;
};
CommandResult<TaskTerminalContext> task_terminal_context(core::AppDb& db, std::int64_t todo_id);

// KESTROVAN_PROJECT_ID, _PROJECT_NAME, _PROJECT_DIR, _TODO_ID and _TODO_DISPLAY_ID.
pty::EnvList task_terminal_env(const TaskTerminalContext& context);

// "Codex CLI", "Claude Code CLI", "OMP", "Commit & Merge" or "Terminal", by normalized kind.
std::string execution_terminal_label(std::string_view kind);

// Starts the terminal with the task's KESTROVAN_* environment, records its row, starts the
// bootstrap that types the prompt into a fresh agent CLI and tells the windows. The desktop and
// the MCP server both start terminals through this. A failure after the spawn leaves the
// terminal running.
CommandResult<core::ExecutionTerminalSummary> start_execution_terminal_from_app(
    std::shared_ptr<AppHandle> app, core::AppDb& db, pty::PtyState& registry,
    const models::StartExecutionTerminalCommand& input);

CommandResult<core::SnapshotAnswer> rename_execution_terminal(AppHandle& app, core::AppDb& db,
                                                           const models::RenameExecutionTerminalCommand& input);

// Deletes the row, then ends the terminal; an id without a row still ends its terminal.
CommandResult<void> close_execution_terminal(AppHandle& app, core::AppDb& db, pty::PtyState& registry,
                                             std::int64_t pty_id);

}  // namespace commands
