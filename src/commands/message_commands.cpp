/*
 * Stores, deletes, clears and marks read the messages of a task, and passes new ones to a running
 * agent. The functions ending in _in_db change the database and answer with a fresh snapshot.
 * Their counterparts that take the app handle call them first and emit the change event
 * afterwards, so windows hear only of changes that were stored. Sending a message adds a step
 * between the two: the session is picked from the new snapshot and the text is typed into its
 * terminal.
 */
#include "commands/message_commands.h"

#include <charconv>

#include "commands/command_frame.h"
#include "commands/events.h"
#include "base/text.h"

namespace commands {

namespace {

constexpr std::string_view kReplyHeader = "[Reply from Plovendale]";

}  // namespace

std::string agent_reply_text(std::string_view message) {
    // The leading line break keeps the header off whatever the terminal's current line holds. Only
    // the ends of the message are trimmed; line breaks inside it stay.
    std::string text = "\r\n";
    text += kReplyHeader;
    text += "\r\n";
    text += base::text::trim(message);
    text += "\r\n";
    return text;
}

std::optional<core::AgentSessionSummary> reply_session(const std::vector<core::AgentSessionSummary>& sessions,
                                                       std::int64_t todo_id,
                                                       const std::optional<std::string>& conversation_id) {
    for (const auto& session : sessions) {
        // A session without a pty id must be skipped here, because the caller dereferences that id
        // without another test.
        if (session.todo_id != todo_id || session.state != "running" || !session.pty_id) continue;
        // With no conversation named, the first running session of the task wins. A named one that
        // matches nothing gives no session at all, and there is no fallback to another
        // conversation.
        if (conversation_id && *conversation_id != session.id && *conversation_id != session.conversation_id) {
            continue;
        }
        return session;
    }
    return std::nullopt;
}

CommandResult<std::int64_t> parse_message_id(std::string_view message_id) {
    std::string_view text = base::text::trim(message_id);
    if (text.empty()) return std::unexpected(std::string("message id is required"));
    // One prefix is removed at most: " m-12 " is trimmed to "m-12" and then read as 12, while
    // "m-m-12" keeps a letter and is refused.
    if (text.size() >= 2 && (text.starts_with("m-") || text.starts_with("M-"))) text.remove_prefix(2);

    auto invalid = [&] { return std::unexpected("invalid message id: " + std::string(message_id)); };
    // The digit test looks past a single sign, so "+7" is accepted and "+-7" is not. The sign
    // stays in text, where a minus is still needed for the conversion.
    std::string_view number = text;
    if (!number.empty() && (number.front() == '+' || number.front() == '-')) number.remove_prefix(1);
    if (!base::text::is_ascii_digits(number)) return invalid();
    // from_chars takes a minus sign but no plus sign.
    if (text.front() == '+') text.remove_prefix(1);
    std::int64_t id = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), id);
    // Digits alone do not ensure a fit: 9223372036854775808 is one above the 64-bit maximum and is
    // reported as invalid. Comparing the end pointer makes sure that the whole text was used.
    if (ec != std::errc{} || end != text.data() + text.size()) return invalid();
    return id;
}

CommandResult<core::SnapshotAnswer> message_todo_in_db(core::AppDb& db, const models::MessageTodoCommand& input) {
    auto stored = db.message_todo_with_state(input.todo_id, human_actor(input.actor_name), input.message, std::nullopt,
                                             view_of(input.conversation_id), view_of(input.link));
    return snapshot_after(db, stored, std::nullopt, input.todo_id);
}

CommandResult<core::SnapshotAnswer> delete_message_in_db(core::AppDb& db, const models::DeleteMessageCommand& input) {
    const std::int64_t event_id = TRY(parse_message_id(input.message_id));
    // The command names only a message, so the task to show afterwards comes from the deletion
    // itself.
    auto todo_id = TRY(db.delete_message_event(event_id));
    return todo_snapshot(db, todo_id);
}

CommandResult<core::SnapshotAnswer> clear_todo_messages_in_db(core::AppDb& db,
                                                           const models::ClearTodoMessagesCommand& input) {
    return snapshot_after(db, db.clear_todo_messages(input.todo_id), std::nullopt, input.todo_id);
}

CommandResult<core::SnapshotAnswer> message_todo(AppHandle& app, core::AppDb& db, TerminalTextInput& terminals,
                                              const models::MessageTodoCommand& input) {
    // Storing comes first: if it fails, nothing is typed and the agent never sees a message that
    // the thread lacks.
    auto snapshot = TRY(message_todo_in_db(db, input));
    if (auto session = reply_session(snapshot.sessions(), input.todo_id, input.conversation_id)) {
        // The message is saved either way; the user must learn that the agent did not get it.
        if (auto typed = terminals.write_text(*session->pty_id, agent_reply_text(input.message)); !typed) {
            (void)emit_notice(app, "warning", "Message not delivered",
                              "The message was saved, but it could not be typed into the agent's terminal: " +
                                  std::string(typed.error()));
        }
    }
    // Sent whether or not a terminal took the text, since the stored thread has changed either
    // way. If this fails, the command reports an error although the message is kept.
    TRY(emit_todo_changed(app, input.todo_id, todo_changes::kMessageReceived));
    return snapshot;
}

CommandResult<core::SnapshotAnswer> delete_message(AppHandle& app, core::AppDb& db,
                                                const models::DeleteMessageCommand& input) {
    auto snapshot = TRY(delete_message_in_db(db, input));
    // The input has no task id, so the event uses the task selected in the snapshot that the
    // deletion returned.
    TRY(emit_todo_changed(app, snapshot.selected_todo_id, todo_changes::kMessageDeleted));
    return snapshot;
}

CommandResult<core::SnapshotAnswer> clear_todo_messages(AppHandle& app, core::AppDb& db,
                                                     const models::ClearTodoMessagesCommand& input) {
    return announce_todo_change(app, clear_todo_messages_in_db(db, input), input.todo_id,
                                todo_changes::kMessagesCleared);
}

namespace messages {

CommandResult<core::SnapshotAnswer> mark_todo_messages_read_in_db(core::AppDb& db,
                                                               const models::MarkTodoMessagesReadCommand& input) {
    return snapshot_after(db, db.mark_todo_messages_read(input.todo_id), std::nullopt, input.todo_id);
}

CommandResult<core::SnapshotAnswer> mark_todo_messages_read(AppHandle& app, core::AppDb& db,
                                                         const models::MarkTodoMessagesReadCommand& input) {
    return announce_todo_change(app, mark_todo_messages_read_in_db(db, input), input.todo_id,
                                todo_changes::kMessagesRead);
}

}  // namespace messages

}  // namespace commands
