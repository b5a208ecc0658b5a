/*
 * Checks the commands that store, send, delete, mark and clear a task's messages, and the parser
 * for message ids. Sending a message leaves traces in three places: a row in the events table,
 * text typed into a running session's terminal, and an event to the windows. The tests look at all
 * three, with RecordingTerminals in place of the terminals and FakeAppHandle in place of the
 * windows; either can be told to fail. The commands whose names end in _in_db take no app handle,
 * so the tests use them where emitted events do not matter.
 */
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "command_store.h"
#include "support/app_handle_fake.h"
#include "commands/message_commands.h"

namespace {

using namespace command_store;
using commands::FakeAppHandle;
namespace models = commands::models;

// Records what would have been typed; `fail` makes every write fail.
class RecordingTerminals final : public commands::TerminalTextInput {
public:
    // The write is recorded before `fail` is looked at, so a refused write still counts. The
    // failure test relies on this: two refused attempts leave two entries in `writes`.
    commands::CommandResult<void> write_text(std::int64_t pty_id, std::string_view text) override {
        writes.push_back({pty_id, std::string(text)});
        if (fail) return std::unexpected(std::string("terminal is gone"));
        return {};
    }
    // The defaulted comparison lets a whole vector of writes be checked with one EXPECT_EQ, which
    // covers terminal, text, order and number of writes together.
    struct Write {
        std::int64_t pty_id;
        std::string text;
        bool operator==(const Write&) const = default;
    };
    std::vector<Write> writes;
    bool fail = false;
};

// Members are initialised in the order they are declared, and each needs those above it: the store
// opens in `dir`, the project goes into the store, and both tasks go into the project. Destruction
// runs in reverse, so `db` goes before the directory it was opened in.
class MessageCommands : public ::testing::Test {
protected:
    test_support::TempDir dir;
    core::AppDb db = open_store(dir);
    std::int64_t project = seed_project(db, "alpha", "AL");
    std::int64_t todo = create_todo(db, project, "Talk to the agent");
    std::int64_t other = create_todo(db, project, "Other task");

    // The thread as the task's message list shows it; the snapshot lists only what waits.
    std::optional<core::MessageSummary> last_message() {
        // EXPECT is used here because ASSERT returns without a value, which a function with a
        // result cannot do. The early return then keeps back() from being called on an empty list.
        auto messages = db.todo_messages(todo);
        EXPECT_TRUE(messages.has_value());
        if (!messages || messages->empty()) return std::nullopt;
        return messages->back();
    }
};

TEST_F(MessageCommands, MessageIsStoredAndTypedIntoTheRightAgentTerminal) {
    // The expected text holds "hello" without the blanks the command is given around it, framed by
    // a heading and CRLF line ends.
    const std::string reply = "\r\n[Reply from Plovendale]\r\nhello\r\n";
    struct Session {
        std::string id;
        std::int64_t todo_id;
        std::string conversation_id;
        std::int64_t pty_id;
        std::string updated_at;
        // Being last with a default, the state can be left out of a case; only the "exited"
        // session spells it out.
        std::string state = "running";
    };
    struct Case {
        std::string name;
        std::vector<Session> sessions;
        std::optional<std::string> conversation_id;
        std::vector<RecordingTerminals::Write> want_writes;
        std::string want_delivery;
    };
    // The delivery text depends on finding a session, not on typing. With terminal id 0 the
    // session counts as reached although nothing is written. Without a conversation the later
    // updated_at wins, so terminal 12 gets the text; naming "session-a" or "conv-a" picks the
    // older session and terminal 11. A conversation that matches nothing does not fall back to
    // another running session. In the last case the other task's session is the newest of all and
    // is still passed over.
    const std::vector<Case> cases = {
        {"no session", {}, std::nullopt, {}, "Pending for next session"},
        {"newest of two running sessions",
         {{"session-a", todo, "conv-a", 11, "2026-01-01T00:00:00Z"},
          {"session-b", todo, "conv-b", 12, "2026-01-02T00:00:00Z"}},
         std::nullopt,
         {{12, reply}},
         "Sent to Codex session"},
        {"running session without a terminal",
         {{"session-a", todo, "conv-a", 0, "2026-01-01T00:00:00Z"}},
         std::nullopt,
         {},
         "Sent to Codex session"},
        {"conversation names a session id",
         {{"session-a", todo, "conv-a", 11, "2026-01-01T00:00:00Z"},
          {"session-b", todo, "conv-b", 12, "2026-01-02T00:00:00Z"}},
         "session-a",
         {{11, reply}},
         "Sent to Codex session"},
        {"conversation names a conversation id",
         {{"session-a", todo, "conv-a", 11, "2026-01-01T00:00:00Z"},
          {"session-b", todo, "conv-b", 12, "2026-01-02T00:00:00Z"}},
         "conv-a",
         {{11, reply}},
         "Sent to Codex session"},
        {"conversation matches nothing",
         {{"session-a", todo, "conv-a", 11, "2026-01-01T00:00:00Z"}},
         "conv-z",
         {},
         "Pending for next session"},
        {"sessions of other tasks or not running",
         {{"session-a", other, "conv-a", 11, "2026-01-03T00:00:00Z"},
          {"session-b", todo, "conv-b", 12, "2026-01-02T00:00:00Z", "exited"}},
         std::nullopt,
         {},
         "Pending for next session"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The cases reuse the same session ids, so the rows of the previous case have to go first.
        // Messages are not removed and pile up in the thread, which is why the check below looks
        // at the last one only.
        exec(db, "DELETE FROM agent_sessions");
        for (const auto& s : c.sessions)
            seed_session(db, s.id, s.todo_id, s.conversation_id, s.pty_id, s.updated_at, s.state);
        FakeAppHandle app;
        RecordingTerminals terminals;
        auto snapshot =
            commands::message_todo(app, db, terminals, {todo, "  hello  ", std::nullopt, c.conversation_id});
        ASSERT_TRUE(snapshot.has_value()) << snapshot.error();
        EXPECT_EQ(terminals.writes, c.want_writes);
        EXPECT_EQ(snapshot->selected_todo_id, todo);
        // The list is compared whole, so an extra event, such as a warning about delivery, would
        // fail the case even when the message stays pending.
        const std::vector<FakeAppHandle::Emitted> want = {{"todos:changed", todos_changed(todo, "message_received")}};
        EXPECT_EQ(app.emitted(), want);
        auto message = last_message();
        ASSERT_TRUE(message.has_value());
        EXPECT_EQ(message->body, "hello");
        EXPECT_EQ(message->delivery, c.want_delivery);
        // The sender was passed as nullopt, which is stored as "You". An empty string is kept as
        // it is, as the next test shows.
        EXPECT_EQ(message->actor_name, "You");
    }
}

// A reply the agent's terminal would not take stays saved, and the user is told why.
TEST_F(MessageCommands, AFailedTerminalWriteKeepsTheMessageAndTellsTheUserAndAFailedEmissionFails) {
    seed_session(db, "session-a", todo, "conv-a", 11, "2026-01-01T00:00:00Z");
    RecordingTerminals terminals;
    terminals.fail = true;
    FakeAppHandle app;
    // A refused write does not fail the command: the message is in the store, and the refusal
    // reaches the user through a notification instead of the return value.
    EXPECT_TRUE(commands::message_todo(app, db, terminals, {todo, "first", ""}).has_value());
    EXPECT_EQ(terminals.writes.size(), 1U);
    EXPECT_EQ(events_of(db, todo).back().actor_name, "");
    EXPECT_EQ(events_of(db, todo).back().message, "first");
    // Order matters here: the warning comes first and the change event second, so the windows hear
    // of the new message even when it could not be typed.
    ASSERT_EQ(app.emitted().size(), 2U);
    EXPECT_EQ(app.emitted()[0].event, "notifications:show");
    EXPECT_EQ(app.emitted()[0].payload,
              R"({"body":"The message was saved, but it could not be typed into the agent's terminal: terminal is gone",)"
              R"("kind":"warning","title":"Message not delivered"})");
    EXPECT_EQ(app.emitted()[1].event, "todos:changed");

    // `terminals.fail` is still set, so here both the write and the emission fail. The answer
    // carries the emission's error, yet "second" is in the store: an error from this command does
    // not mean that nothing was saved.
    FakeAppHandle broken;
    broken.fail_emit_with = "window gone";
    auto answer = commands::message_todo(broken, db, terminals, {todo, "second"});
    ASSERT_FALSE(answer.has_value());
    EXPECT_EQ(answer.error(), "window gone");
    EXPECT_EQ(events_of(db, todo).back().message, "second");

    // The text is blank once trimmed, so it is refused before it has any effect. The count of 2
    // below comes from "first" and "second"; the blank message adds no write.
    FakeAppHandle refused;
    auto blank = commands::message_todo(refused, db, terminals, {todo, " \n "});
    ASSERT_FALSE(blank.has_value());
    EXPECT_EQ(blank.error(), "message is required");
    EXPECT_TRUE(refused.emitted().empty());
    EXPECT_EQ(terminals.writes.size(), 2U);
}

TEST(MessageIds, AcceptThePrefixedAndBareForms) {
    struct Case {
        std::string input;
        std::optional<std::int64_t> want;
        std::string want_error;
    };
    // Surrounding blanks, one "m-" or "M-" and a leading sign are accepted. Only one prefix is
    // taken off, so "m-m-3" leaves "m-3", which is no number. The twenty nines exceed the largest
    // 64-bit integer and are refused, not cut down. The error repeats the input untrimmed, hence
    // the two blanks before "+-4".
    const Case cases[] = {
        {"m-12", 12, ""},
        {"M-12", 12, ""},
        {"  12 ", 12, ""},
        {"+12", 12, ""},
        {"-3", -3, ""},
        {"m-", std::nullopt, "invalid message id: m-"},
        {"m-m-3", std::nullopt, "invalid message id: m-m-3"},
        {"12a", std::nullopt, "invalid message id: 12a"},
        {" +-4", std::nullopt, "invalid message id:  +-4"},
        {"99999999999999999999", std::nullopt, "invalid message id: 99999999999999999999"},
        {"   ", std::nullopt, "message id is required"},
    };
    for (const auto& c : cases) {
        auto got = commands::parse_message_id(c.input);
        if (c.want) {
            ASSERT_TRUE(got.has_value()) << c.input;
            EXPECT_EQ(*got, *c.want);
        } else {
            ASSERT_FALSE(got.has_value()) << c.input;
            EXPECT_EQ(got.error(), c.want_error);
        }
    }
}

TEST_F(MessageCommands, DeleteClearAndMarkReadNameTheMessagesTask) {
    ASSERT_TRUE(commands::message_todo_in_db(db, {todo, "one"}).has_value());
    ASSERT_TRUE(commands::message_todo_in_db(db, {todo, "two"}).has_value());
    const std::int64_t first = int_of(db, "SELECT min(id) FROM events WHERE message = 'one'");
    // The lambda makes the state change and then returns the id of the event it left. That row
    // lies in the same table as the messages and comes after both of them, which the checks on
    // deleting and on the read position below make use of.
    const std::int64_t state_row = [&] {
        EXPECT_TRUE(db.update_todo_state({todo, core::TodoState::Doing, core::Actor::system("Kestrovan"), std::nullopt,
                                          std::nullopt, std::nullopt})
                        .has_value());
        return int_of(db, "SELECT max(id) FROM events WHERE event_type = 'state_changed'");
    }();

    // Deleting names the message's task in the selection and the event, though the command
    // names only the message; the other task is the one the store would pick otherwise.
    FakeAppHandle app;
    // The id is given with blanks and prefix, so this also shows that the command passes its input
    // through the id parser.
    auto deleted = commands::delete_message(app, db, {" m-" + std::to_string(first) + " "});
    ASSERT_TRUE(deleted.has_value()) << deleted.error();
    EXPECT_EQ(deleted->selected_todo_id, todo);
    EXPECT_EQ(app.emitted(),
              (std::vector<FakeAppHandle::Emitted>{{"todos:changed", todos_changed(todo, "message_deleted")}}));
    EXPECT_EQ(int_of(db, "SELECT count(*) FROM events WHERE message = 'one'"), 0);

    // The id exists in the events table but belongs to a state change. Deleting must look at the
    // kind of row too, or a task's history could be removed through this command.
    auto not_a_message = commands::delete_message_in_db(db, {std::to_string(state_row)});
    ASSERT_FALSE(not_a_message.has_value());
    EXPECT_EQ(not_a_message.error(), "message not found: " + std::to_string(state_row));

    FakeAppHandle marking;
    auto read = commands::messages::mark_todo_messages_read(marking, db, {todo});
    ASSERT_TRUE(read.has_value()) << read.error();
    EXPECT_EQ(marking.emitted(),
              (std::vector<FakeAppHandle::Emitted>{{"todos:changed", todos_changed(todo, "messages_read")}}));
    // The newest event of the task is the state change, yet the read position is the id of message
    // "two": it follows messages, not events in general.
    EXPECT_EQ(int_of(db, "SELECT last_read_event_id FROM todo_message_reads WHERE todo_id = " + std::to_string(todo)),
              int_of(db, "SELECT max(id) FROM events WHERE message = 'two'"));

    FakeAppHandle clearing;
    auto cleared = commands::clear_todo_messages(clearing, db, {todo});
    ASSERT_TRUE(cleared.has_value()) << cleared.error();
    EXPECT_EQ(clearing.emitted(),
              (std::vector<FakeAppHandle::Emitted>{{"todos:changed", todos_changed(todo, "messages_cleared")}}));
    EXPECT_EQ(int_of(db, "SELECT count(*) FROM events WHERE todo_id = " + std::to_string(todo) +
                             " AND message IS NOT NULL AND event_type = 'message_received'"),
              0);

    // A task without messages: both succeed and the read position is 0.
    FakeAppHandle quiet;
    ASSERT_TRUE(commands::clear_todo_messages(quiet, db, {other}).has_value());
    ASSERT_TRUE(commands::messages::mark_todo_messages_read(quiet, db, {other}).has_value());
    EXPECT_EQ(quiet.emitted().size(), 2U);
    EXPECT_EQ(int_of(db, "SELECT last_read_event_id FROM todo_message_reads WHERE todo_id = " + std::to_string(other)),
              0);

    struct Refusal {
        std::string name;
        commands::CommandResult<core::AppSnapshot> answer;
        std::string want;
    };
    // The commands run while this list is built, before the loop looks at an answer. None of them
    // should change the store, as each is refused for its input.
    const std::vector<Refusal> refusals = {
        {"clear unknown task", commands::clear_todo_messages_in_db(db, {4242}), "task 4242 not found"},
        {"mark unknown task", commands::messages::mark_todo_messages_read_in_db(db, {4242}), "task 4242 not found"},
        {"blank id", commands::delete_message_in_db(db, {"  "}), "message id is required"},
    };
    for (const auto& r : refusals) {
        ASSERT_FALSE(r.answer.has_value()) << r.name;
        EXPECT_EQ(r.answer.error(), r.want) << r.name;
    }
}

}  // namespace
