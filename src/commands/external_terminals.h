#pragma once

#include "commands/app_handle.h"
#include "commands/command_error.h"
#include "commands/models/todo_records.h"
#include "core/db.h"
#include "pty/pty_state.h"

namespace commands {

// Opens the tmux-backed terminal in an outside terminal application. The stored default names
// programs of another platform; with it the terminal applications found on PATH are used.
CommandResult<void> open_external_terminal(AppHandle& app, core::AppDb& db, pty::PtyState& registry,
                                           const models::OpenExternalTerminalCommand& input);

}  // namespace commands
