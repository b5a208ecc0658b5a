#pragma once

#include <memory>

#include "core/read/snapshot_answer.h"
#include "commands/app_handle.h"
#include "commands/command_error.h"
#include "commands/models/todo_records.h"
#include "core/db.h"
#include "core/read/read_records.h"
#include "pty/pty_state.h"

// Managed agent runs: Codex or Claude started with the task's prompt on the command line and
// recorded under a conversation id of their own.
namespace commands {

// "kestrovan-" and a fresh lower-case version-4 UUID.
std::string new_agent_conversation_id();

CommandResult<core::SnapshotAnswer> start_agent_session(std::shared_ptr<AppHandle> app, core::AppDb& db,
                                                     pty::PtyState& registry,
                                                     const models::StartAgentSessionCommand& input);
CommandResult<core::SnapshotAnswer> stop_agent_session(AppHandle& app, core::AppDb& db, pty::PtyState& registry,
                                                    const models::StopAgentSessionCommand& input);

}  // namespace commands
