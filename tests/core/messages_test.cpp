/*
 * Drives the message operations of the store against one task and checks the event rows they leave
 * behind. A message is stored as text on event rows, so one call can add up to three rows, and
 * listing, clearing, deleting and read marking all work on those rows. The read state is a single
 * event id per task, kept apart from the events, which is why the tests compare it with ids
 * captured right after each write.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "todo_store_fixture.h"

namespace {

using todo_store::EventRow;
using todo_store::j;
using todo_store::kHuman;

const core::Actor kAgent{"external", "MCP"};

class Messages : public todo_store::Store {
protected:
    // The base set-up has to come first, because the next line already creates a project and a
    // task through it.
    void SetUp() override {
        Store::SetUp();
        todo_ = create(add_project("P", "T"), "task");
    }

    // The mark is a number of rows counted before the call under test, not an event id. Clamping
    // it to the current size gives an empty result instead of an iterator past the end if rows
    // have gone since.
    std::vector<EventRow> events_since(size_t mark) {
        auto all = events(todo_);
        return std::vector<EventRow>(all.begin() + static_cast<std::ptrdiff_t>(std::min(mark, all.size())), all.end());
    }

    // Gives -1 when the task has no read row at all, which keeps that apart from the 0 stored when
    // a task without messages is marked read.
    std::int64_t marker() {
        return int_of("SELECT IFNULL((SELECT last_read_event_id FROM todo_message_reads WHERE todo_id = ?1), -1)",
                      todo_);
    }

    // Looks at events of every type, so it yields a message's id only if called before anything
    // else is logged for the task.
    std::int64_t last_event_id() { return int_of("SELECT MAX(id) FROM events WHERE todo_id = ?1", todo_); }

    std::int64_t todo_ = 0;
};

TEST_F(Messages, AMessageWithAStateWritesOneToThreeRows) {
    struct Case {
        const char* stored;
        std::optional<core::TodoState> state;
        std::vector<const char*> want_types;
    };
    // marked_done is written only on entering Done: Doing to Done gives three rows, while Done to
    // Done still logs state_changed but stops at two.
    const Case cases[] = {
        {"Doing", std::nullopt, {"message_received"}},
        {"Doing", core::TodoState::Done, {"message_received", "state_changed", "marked_done"}},
        {"Done", core::TodoState::Done, {"message_received", "state_changed"}},
        {"Done", core::TodoState::ReadyToTest, {"message_received", "state_changed"}},
    };
    for (const auto& c : cases) {
        // Plain SQL sets the starting state without logging an event. The text 'old' can't be a
        // real timestamp, so any later touch of updated_at shows.
        exec(std::string("UPDATE todos SET updated_at = 'old', state = '") + c.stored + "'");
        const auto mark = events(todo_).size();
        ASSERT_TRUE(db().message_todo_with_state(todo_, kAgent, "  ready for you \n", c.state,
                                                 std::string_view("conv-7"), std::string_view("https://pr/1")));
        const auto written = events_since(mark);
        ASSERT_EQ(written.size(), c.want_types.size()) << c.stored;
        for (size_t i = 0; i < written.size(); ++i) {
            // The first row records the message alone and has empty JSON on both sides. For Doing
            // to Done, rows 1 and 2 both carry {"state":"Doing"} before and {"state":"Done"}
            // after.
            const bool received = i == 0;
            const base::Json before = received ? j("{}") : base::Json{{"state", c.stored}};
            const base::Json after =
                received ? j("{}") : base::Json{{"state", c.state ? std::string(c.state->label()) : ""}};
            // Each row repeats the trimmed text, the conversation and the link, so a reader of one
            // row needs no other.
            EXPECT_EQ(written[i], (EventRow{c.want_types[i], "external", "MCP", before, after, "ready for you",
                                            "conv-7", "https://pr/1"}))
                << c.stored << " row " << i;
        }
        EXPECT_NE(updated_at(todo_), "old");
        if (c.state) {
            EXPECT_EQ(text_of("SELECT state FROM todos WHERE id = ?1", todo_), c.state->label());
        }
    }
}

TEST_F(Messages, RefusedMessagesWriteNothing) {
    struct Case {
        std::int64_t todo;
        std::string text;
        std::optional<core::TodoState> state;
        std::string want;
    };
    // Text of blanks alone counts as empty. The unknown task is tried with and without a state,
    // since both forms must refuse it before writing.
    const Case cases[] = {
        {todo_, " \t\n ", std::nullopt, "message is required"},
        {9999, "hi", core::TodoState::Done, "task 9999 not found"},
        {9999, "hi", std::nullopt, "task 9999 not found"},
    };
    exec("UPDATE todos SET updated_at = 'old'");
    for (const auto& c : cases) {
        auto done = db().message_todo_with_state(c.todo, kHuman, c.text, c.state, std::nullopt, std::nullopt);
        ASSERT_FALSE(done) << c.want;
        EXPECT_EQ(done.error().message(), c.want);
    }
    // Counts over the whole table, so a stray row logged for task 9999 would be caught too.
    EXPECT_EQ(int_of("SELECT COUNT(*) FROM events WHERE message IS NOT NULL"), 0);
    EXPECT_EQ(updated_at(todo_), "old");
}

TEST_F(Messages, ClearingRemovesEveryMessageRowAndNothingElse) {
    ASSERT_TRUE(db().update_todo_state({todo_, core::TodoState::Doing, kHuman, {}, {}, {}}));  // no message
    // Moving from Doing to Done writes three rows with text. With the creation and the silent
    // state change before it, the task has five events, of which clearing must leave two.
    ASSERT_TRUE(db().message_todo_with_state(todo_, kAgent, "done", core::TodoState::Done, {}, {}));
    ASSERT_TRUE(db().mark_todo_messages_read(todo_));
    const auto marker_before = marker();
    exec("UPDATE todos SET updated_at = 'old'");

    ASSERT_TRUE(db().clear_todo_messages(todo_));
    const auto left = events(todo_);
    ASSERT_EQ(left.size(), 2U);
    EXPECT_EQ(left[0].type, "created");
    EXPECT_EQ(left[1].type, "state_changed");
    EXPECT_EQ(left[1].message, std::nullopt);
    EXPECT_EQ(updated_at(todo_), "old");
    // The marker may now name an event that is gone; clearing leaves it alone and does not reset
    // it.
    EXPECT_EQ(marker(), marker_before);

    auto missing = db().clear_todo_messages(9999);
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error().message(), "task 9999 not found");
}

TEST_F(Messages, DeletingTakesOnlyMessageRows) {
    ASSERT_TRUE(db().message_todo_with_state(todo_, kHuman, "hello", std::nullopt, {}, {}));
    const auto message_id = last_event_id();
    ASSERT_TRUE(db().update_todo_title_guarded(todo_, std::nullopt, "renamed", kHuman));
    const auto title_id = last_event_id();

    // The rename event exists but has no message, so it is refused with the same error as an id
    // that was never used.
    auto refused = db().delete_message_event(title_id);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().message(), "message not found: " + std::to_string(title_id));
    auto missing = db().delete_message_event(-3);
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error().message(), "message not found: -3");

    auto owner = db().delete_message_event(message_id);
    ASSERT_TRUE(owner) << owner.error().message();
    // A successful delete hands back the id of the task that owned the message.
    EXPECT_EQ(*owner, todo_);
    EXPECT_EQ(int_of("SELECT COUNT(*) FROM events WHERE id = ?1", message_id), 0);
    EXPECT_EQ(int_of("SELECT COUNT(*) FROM events WHERE id = ?1", title_id), 1);
}

TEST_F(Messages, MarkingReadMovesTheMarkerToTheNewestMessage) {
    ASSERT_TRUE(db().mark_todo_messages_read(todo_));
    EXPECT_EQ(marker(), 0);  // no messages yet

    ASSERT_TRUE(db().message_todo_with_state(todo_, kAgent, "one", std::nullopt, {}, {}));
    const auto first = last_event_id();
    ASSERT_TRUE(db().message_todo_with_state(todo_, kAgent, "two", std::nullopt, {}, {}));
    const auto second = last_event_id();
    ASSERT_TRUE(db().record_prompt_copied(todo_, kHuman));  // newer event, no message
    ASSERT_TRUE(db().mark_todo_messages_read(todo_));
    // The copied prompt is the newest event, yet the marker stops at "two", because only events
    // with a message count.
    EXPECT_EQ(marker(), second);

    // After the newest message goes, marking read moves the marker down.
    ASSERT_TRUE(db().delete_message_event(second));
    ASSERT_TRUE(db().mark_todo_messages_read(todo_));
    EXPECT_EQ(marker(), first);
    // Three calls have succeeded by now and there is still one row, so marking replaces the task's
    // row instead of adding another.
    EXPECT_EQ(int_of("SELECT COUNT(*) FROM todo_message_reads"), 1);

    auto missing = db().mark_todo_messages_read(9999);
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error().message(), "task 9999 not found");
}

TEST_F(Messages, TheConversationListsEveryMessageWithItsReadState) {
    ASSERT_TRUE(db().message_todo_with_state(todo_, kAgent, "first", std::nullopt, std::string_view("c1"), {}));
    // Marking read between the two agent messages puts the marker at "first", which is what makes
    // the later one unread.
    ASSERT_TRUE(db().mark_todo_messages_read(todo_));
    ASSERT_TRUE(db().message_todo_with_state(todo_, kHuman, "reply", std::nullopt, std::string_view("c1"), {}));
    ASSERT_TRUE(db().message_todo_with_state(todo_, kAgent, "second", core::TodoState::Done, {},
                                             std::string_view("https://x")));
    const auto first_id = int_of("SELECT MIN(id) FROM events WHERE message IS NOT NULL");

    auto list = db().todo_messages(todo_);
    ASSERT_TRUE(list) << list.error().message();
    struct Want {
        std::string body;
        std::string actor_type;
        std::optional<bool> unread;
        bool delivery;
    };
    // Three calls give five entries, since the move to Done stores "second" on three rows and none
    // is merged. A person's own message has no read state but a delivery note; the agent's have
    // the reverse.
    const Want wants[] = {
        {"first", "external", false, false}, {"reply", "human", std::nullopt, true},
        {"second", "external", true, false}, {"second", "external", true, false},
        {"second", "external", true, false},
    };
    ASSERT_EQ(list->size(), std::size(wants));
    for (size_t i = 0; i < list->size(); ++i) {
        const auto& m = (*list)[i];
        EXPECT_EQ(m.body, wants[i].body) << i;
        EXPECT_EQ(m.actor_type, wants[i].actor_type) << i;
        EXPECT_EQ(m.unread, wants[i].unread) << i;
        EXPECT_EQ(m.delivery.has_value(), wants[i].delivery) << i;
        EXPECT_EQ(m.todo_id, todo_);
    }
    // The public id is "m-" followed by the event id.
    EXPECT_EQ(list->front().id, "m-" + std::to_string(first_id));
    EXPECT_EQ((*list)[1].delivery, "Pending for next session");

    // Unlike clearing and marking read, listing an unknown task succeeds and gives an empty list.
    auto none = db().todo_messages(9999);
    ASSERT_TRUE(none);
    EXPECT_TRUE(none->empty());
}

TEST_F(Messages, APersonsMessageIsDeliveredWhileItsSessionRuns) {
    // The closing 9 is the terminal id by which the session is ended further down.
    auto session = db().create_agent_session({todo_, "c1", "claude", "claude", "/w", std::nullopt, 9});
    ASSERT_TRUE(session) << session.error().message();
    struct Case {
        std::optional<std::string> conversation;
        std::string want;
    };
    // A running session is matched by its conversation, by its own id, or by a message that names
    // none. A different conversation stays pending even though a session is running.
    const Case cases[] = {
        {"c1", "Sent to Claude session"},
        {session->id, "Sent to Claude session"},
        {std::nullopt, "Sent to Claude session"},
        {"other", "Pending for next session"},
    };
    for (const auto& c : cases) {
        ASSERT_TRUE(db().message_todo_with_state(todo_, kHuman, "note", std::nullopt, c.conversation, {}));
        auto list = db().todo_messages(todo_);
        ASSERT_TRUE(list) << list.error().message();
        // Messages pile up on the one task from case to case, so the one just sent is the last.
        EXPECT_EQ(list->back().delivery, c.want) << c.conversation.value_or("<none>");
    }
    // Once the session has ended, every such message waits for the next one.
    ASSERT_TRUE(db().finish_agent_session_for_pty(9, 0));
    auto list = db().todo_messages(todo_);
    ASSERT_TRUE(list);
    // This includes the three messages reported as sent a moment ago: the note follows the
    // session's present state, not the state at sending time.
    for (const auto& m : *list) {
        if (m.actor_type == "human") {
            EXPECT_EQ(m.delivery, "Pending for next session") << m.id;
        }
    }
}

}  // namespace
