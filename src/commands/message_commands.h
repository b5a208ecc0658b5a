#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/read/snapshot_answer.h"
#include "commands/agent_terminal_input.h"
#include "commands/app_handle.h"
#include "commands/command_error.h"
#include "commands/models/todo_records.h"
#include "core/db.h"
#include "core/read/read_records.h"

// A task's message thread. Storing a message is the same everywhere; typing it into the
// terminal of an agent at work on the task happens only in the desktop half.
namespace commands {

// The text typed into the agent's terminal: a header line, then the trimmed message.
std::string agent_reply_text(std::string_view message);

// The running agent session of the task that should receive a message: the first in the
// snapshot's order (most recently updated first) that has a terminal and, when a conversation
// is named, whose session id or conversation id is exactly that text.
std::optional<core::AgentSessionSummary> reply_session(const std::vector<core::AgentSessionSummary>& sessions,
                                                       std::int64_t todo_id,
                                                       const std::optional<std::string>& conversation_id);

// "m-12", "M-12" and "12" name the same message row.
CommandResult<std::int64_t> parse_message_id(std::string_view message_id);

CommandResult<core::SnapshotAnswer> message_todo_in_db(core::AppDb& db, const models::MessageTodoCommand& input);
CommandResult<core::SnapshotAnswer> delete_message_in_db(core::AppDb& db, const models::DeleteMessageCommand& input);
CommandResult<core::SnapshotAnswer> clear_todo_messages_in_db(core::AppDb& db,
                                                           const models::ClearTodoMessagesCommand& input);

// A failed write into the terminal is no failure of the command: the message is stored and
// the agent will find it when it reads its messages.
CommandResult<core::SnapshotAnswer> message_todo(AppHandle& app, core::AppDb& db, TerminalTextInput& terminals,
                                              const models::MessageTodoCommand& input);
CommandResult<core::SnapshotAnswer> delete_message(AppHandle& app, core::AppDb& db,
                                                const models::DeleteMessageCommand& input);
CommandResult<core::SnapshotAnswer> clear_todo_messages(AppHandle& app, core::AppDb& db,
                                                     const models::ClearTodoMessagesCommand& input);

namespace messages {
CommandResult<core::SnapshotAnswer> mark_todo_messages_read_in_db(core::AppDb& db,
                                                               const models::MarkTodoMessagesReadCommand& input);
CommandResult<core::SnapshotAnswer> mark_todo_messages_read(AppHandle& app, core::AppDb& db,
                                                         const models::MarkTodoMessagesReadCommand& input);
}  // namespace messages

}  // namespace commands
