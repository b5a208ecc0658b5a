#pragma once

#include "core/read/snapshot_answer.h"
#include "commands/command_error.h"
#include "commands/command_table.h"
#include "commands/models/todo_records.h"
#include "core/read/read_records.h"
#include "pty/pty_state.h"

// The desktop halves of the terminal and agent-session commands, and the registry options the
// desktop application builds its terminal registry with.
namespace commands {

// Output scan and Codex index discovery wired to the application's store and windows.
pty::PtyOptions desktop_pty_options(std::shared_ptr<AppHandle> app);

CommandResult<void> open_external_terminal_on_desktop(const DesktopContext& context,
                                                      const models::OpenExternalTerminalCommand& input);
CommandResult<core::ExecutionTerminalSummary> start_execution_terminal_on_desktop(
    const DesktopContext& context, const models::StartExecutionTerminalCommand& input);
CommandResult<void> close_execution_terminal_on_desktop(const DesktopContext& context,
                                                        const models::CloseExecutionTerminalCommand& input);
CommandResult<core::SnapshotAnswer> rename_execution_terminal_on_desktop(
    const DesktopContext& context, const models::RenameExecutionTerminalCommand& input);
CommandResult<core::SnapshotAnswer> start_agent_session_on_desktop(const DesktopContext& context,
                                                                const models::StartAgentSessionCommand& input);
CommandResult<core::SnapshotAnswer> stop_agent_session_on_desktop(const DesktopContext& context,
                                                               const models::StopAgentSessionCommand& input);

}  // namespace commands
