/*
 * Checks the reads of sessions, terminals, messages and events against rows inserted by hand, and
 * the handing out of an id range in blocks. The database tests share a fixture that opens a seeded
 * store and holds its lock through the test, so inserts and reads use the same connection. Small
 * builders return INSERT text, which a test joins together and runs before it reads. Events read
 * in id ranges and appended in ascending order are compared with one whole read, while the block
 * test needs no database.
 */
#include "core/per_task_reads.h"
#include "core/read/read_models.h"
#include "core/read/task_model.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <limits>
#include <tuple>
#include <vector>

#include "core/db.h"
#include "core/seeded_store.h"

namespace {

using seeded_store::ago;
using seeded_store::project_sql;
using seeded_store::q;
using seeded_store::todo_sql;

// `ended_at_or_null` goes into the statement as raw SQL, so a caller passes either "NULL" or a
// time already wrapped by q(). The other text arguments are quoted here. The command and the
// directory are derived from the id ("s1" gives 'cmd s1' and '/w/s1'), and the creation time is
// fixed at the start of 2025, which the reply counts below depend on.
std::string session_sql(const std::string& id, std::int64_t todo_id, const std::string& conversation,
                        const std::string& provider, const std::string& state, const std::string& started_at,
                        const std::string& ended_at_or_null, const std::string& updated_at) {
    return "INSERT INTO agent_sessions (id, todo_id, conversation_id, provider, command, state, working_directory, "
           "last_activity, started_at, ended_at, created_at, updated_at) VALUES (" +
           q(id) + ", " + std::to_string(todo_id) + ", " + q(conversation) + ", " + q(provider) + ", 'cmd " + id +
           "', " + q(state) + ", '/w/" + id + "', 'active', " + q(started_at) + ", " + ended_at_or_null +
           ", '2025-01-01T00:00:00+00:00', " + q(updated_at) + ");";
}

// A message event; `conversation` "NULL" for none.
std::string message_sql(std::int64_t id, std::int64_t todo_id, const std::string& actor_type,
                        const std::string& conversation, const std::string& created_at,
                        const std::string& message = "'hello'") {
    // `conversation` and `message` are spliced in unquoted, so text must arrive with its own
    // single quotes, as in "'conv-A'", and a plain NULL stores no value. The link is stored as
    // NULL; a test that needs one updates the row afterwards.
    return "INSERT INTO events (id, todo_id, event_type, actor_type, actor_name, conversation_id, before_json, "
           "after_json, message, link, created_at) VALUES (" +
           std::to_string(id) + ", " + std::to_string(todo_id) + ", 'message_received', " + q(actor_type) +
           ", 'Someone', " + conversation + ", '{}', '{}', " + message + ", NULL, " + q(created_at) + ");";
}

// Gives each test its own store and open lock. Tests insert through store_support::exec on conn()
// rather than through Store::exec, which would ask for the lock a second time while the fixture
// still holds it.
class ReadModels : public ::testing::Test {
protected:
    // Tasks 1 and 3 belong to project 1 and task 2 to project 2. The projects come first in the
    // text, so the project ids that the tasks name already exist when the tasks are inserted.
    void SetUp() override {
        store_support::exec(conn(), project_sql(1, "A", "/a") + project_sql(2, "B", "/b") + todo_sql(1, 1, "Doing") +
                                        todo_sql(2, 2, "Doing") + todo_sql(3, 1, "Doing"));
    }
    core::sql::Connection& conn() { return lock.conn(); }

    // Must stay declared before `lock`: the lock's initializer calls store.db(), and members are
    // destroyed in reverse order, so the lock is released before the database goes away.
    seeded_store::Store store;
    // Held for the whole test: these reads run under their caller's lock.
    core::AppDb::Locked lock = store.db().lock_conn();
};

// For s1, messages 1 and 2 count: they come from a human after its end on January 2, one addressed
// to the conversation and one to the session's own id. Message 3 is older than the end, 4 is from
// an agent, 5 names another conversation and 6 has no text. Message 7 is for s0, and its time
// equals that session's creation time, so the lower bound is inclusive. Message 5 also names
// conv-B but sits on task 1, so it must not raise the count of s0 on task 2.
TEST_F(ReadModels, AgentSessionsCountRepliesSinceTheSessionEnded) {
    const auto now = base::now_instant();
    store_support::exec(
        conn(),
        session_sql("s1", 1, "conv-A", "codex", "exited", ago(now, 7'200), q("2025-01-02T00:00:00+00:00"),
                    "2025-01-05T00:00:00+00:00") +
            session_sql("s2", 1, "conv-A", "claude", "running", "not a time", "NULL", "2025-01-05T00:00:00+00:00") +
            session_sql("s0", 2, "conv-B", "codex", "failed", ago(now, 60), "NULL", "2025-01-06T00:00:00+00:00") +
            message_sql(1, 1, "human", "'conv-A'", "2025-01-03T00:00:00+00:00") +
            message_sql(2, 1, "human", "'s1'", "2025-01-04T00:00:00+00:00") +
            message_sql(3, 1, "human", "'conv-A'", "2025-01-01T00:00:00+00:00") +
            message_sql(4, 1, "agent", "'conv-A'", "2025-01-03T00:00:00+00:00") +
            message_sql(5, 1, "human", "'conv-B'", "2025-01-03T00:00:00+00:00") +
            message_sql(6, 1, "human", "'conv-A'", "2025-01-03T00:00:00+00:00", "NULL") +
            message_sql(7, 2, "human", "'conv-B'", "2025-01-01T00:00:00+00:00"));

    // A task id of 0 asks for the sessions of all tasks.
    const auto all = core::read_models::agent_session_summaries(conn(), 0);
    ASSERT_TRUE(all) << all.error().message();
    ASSERT_EQ(all->size(), 3u);
    // Most recently updated first, ties by id.
    EXPECT_EQ((*all)[0].id, "s0");
    // s1 and s2 share an update time, so their order here rests on the id alone.
    EXPECT_EQ((*all)[1].id, "s1");
    EXPECT_EQ((*all)[2].id, "s2");
    // Comparing the whole record also pins the fields not checked one by one. The session started
    // 7200 seconds before `now`, which is 2 hours and gives "2h"; the moments the test itself
    // takes do not change that label.
    EXPECT_EQ((*all)[1], (core::AgentSessionSummary{"s1", 1, "conv-A", "codex", std::nullopt, std::nullopt, "cmd s1",
                                                    "exited", 2, "2h", "/w/s1", "active"}));
    EXPECT_EQ((*all)[2].pending_reply_count, 0);  // running
    EXPECT_EQ((*all)[2].elapsed_label, "0m");     // start time does not parse
    // Without an end the count runs from the session's creation.
    EXPECT_EQ((*all)[0].pending_reply_count, 1);
    // s0 started 60 seconds before `now`, hence one minute.
    EXPECT_EQ((*all)[0].elapsed_label, "1m");

    // A nonzero id keeps just that task's sessions: s0 belongs to task 2 and drops out. Task 9
    // does not exist, and that gives an empty list rather than an error.
    const auto first = core::read_models::agent_session_summaries(conn(), 1);
    ASSERT_TRUE(first);
    ASSERT_EQ(first->size(), 2u);
    EXPECT_EQ((*first)[0].id, "s1");
    EXPECT_EQ(core::read_models::agent_session_summaries(conn(), 9)->size(), 0u);
}

// The rows go in as 5, 4, 9 and must come out as 9, 4, 5. Terminal 9 leads because its first time,
// 'a', sorts before 'b'; its last column, 'x', would put it at the end if that were the sort key.
// Terminals 4 and 5 have equal times and fall back to the id.
TEST_F(ReadModels, TerminalsOldestFirstWithTheirExitCodes) {
    store_support::exec(
        conn(),
        "INSERT INTO execution_terminals VALUES (5, 1, 'Shell', 'terminal', 'running', NULL, 'b', 'b'),"
        " (4, 2, 'Codex', 'codex', 'exited', -1, 'b', 'b'), (9, 3, 'Merge', 'worktree_merge', 'exited', 0, 'a', 'x');");
    const auto terminals = core::read_models::execution_terminal_summaries(conn());
    ASSERT_TRUE(terminals);
    // The summary starts with the task id and then the terminal id, the reverse of the inserted
    // column order. An exit code of 0 or -1 is a real value and must stay distinct from the absent
    // code of a running terminal.
    const std::vector<core::ExecutionTerminalSummary> want = {
        {3, 9, "Merge", "worktree_merge", "exited", 0},
        {2, 4, "Codex", "codex", "exited", -1},
        {1, 5, "Shell", "terminal", "running", std::nullopt},
    };
    EXPECT_EQ(*terminals, want);
}

// With no conversation given, task 1 goes to claude because sb was updated a day after sa. sc has
// the newest update of the three but has exited, so it is passed over, and a message addressed to
// its conversation waits.
TEST_F(ReadModels, DeliveryFollowsTheRunningSessionOfTheConversation) {
    store_support::exec(
        conn(), session_sql("sa", 1, "conv-A", "codex", "running", "t", "NULL", "2025-01-01T00:00:00+00:00") +
                    session_sql("sb", 1, "conv-B", "claude", "running", "t", "NULL", "2025-01-02T00:00:00+00:00") +
                    session_sql("sc", 1, "conv-C", "omp", "exited", "t", "NULL", "2025-01-03T00:00:00+00:00"));
    struct Case {
        std::int64_t todo_id;
        std::optional<std::string> conversation;
        std::string want;
    };
    // An empty conversation is not the same as none: it matches no session, so it stays pending,
    // whereas std::nullopt falls back to the task's latest running session. Task 3 has no session
    // to fall back to.
    const Case cases[] = {
        {1, "conv-A", "Sent to codex session"},
        {1, "sb", "Sent to claude session"},  // addressed to the session's own id
        {1, std::nullopt, "Sent to claude session"},
        {1, "conv-C", "Pending for next session"},
        {1, "", "Pending for next session"},
        {3, std::nullopt, "Pending for next session"},
    };
    for (const auto& c : cases) {
        // The view points into the string held by `cases`, which outlives the call.
        std::optional<std::string_view> conversation;
        if (c.conversation) conversation = *c.conversation;
        const auto got = per_task::human_message_delivery(conn(), c.todo_id, conversation);
        ASSERT_TRUE(got) << got.error().message();
        EXPECT_EQ(*got, c.want) << c.conversation.value_or("<none>");
    }
}

// Human messages are judged by delivery and the others by the read marker. Message 11 is listed
// although task 1 is read up to 12, since the marker does not apply to it. 12 equals the marker
// and is dropped, while 13 lies above it. 14 is above task 3's marker of 11, 15 has no text and is
// left out, and 16 is unread because task 2 has no marker at all.
TEST_F(ReadModels, SnapshotMessagesAreWhatWaitsForSomeone) {
    store_support::exec(conn(), session_sql("sa", 1, "conv-A", "codex", "running", "t", "NULL", "t") +
                                    "INSERT INTO todo_message_reads VALUES (1, 12, 't'), (3, 11, 't');" +
                                    message_sql(10, 1, "human", "'conv-A'", "t") +  // taken by the running session
                                    message_sql(11, 1, "human", "'conv-Z'", "t") +  // nobody takes it
                                    message_sql(12, 1, "agent", "NULL", "t") +      // read
                                    message_sql(13, 1, "agent", "NULL", "t") +      // newer than the read marker
                                    message_sql(14, 3, "Human", "NULL", "t") +      // not a person: judged as unread
                                    message_sql(15, 3, "system", "NULL", "t", "NULL") +
                                    message_sql(16, 2, "agent", "'c'", "t"));
    const auto messages = core::read_models::snapshot_message_summaries(conn());
    ASSERT_TRUE(messages) << messages.error().message();
    std::vector<std::string> ids;
    for (const auto& m : *messages) ids.push_back(m.id);
    EXPECT_EQ(ids, (std::vector<std::string>{"m-11", "m-13", "m-14", "m-16"}));
    // The stored time is the bare letter "t", which is no timestamp; the label expected for it is
    // "just now". A human message carries a delivery and leaves `unread` empty, the opposite of
    // the agent message after it.
    EXPECT_EQ((*messages)[0], (core::MessageSummary{"m-11", 1, "Someone", "human", "just now", "hello", "conv-Z",
                                                    "Pending for next session", std::nullopt, std::nullopt}));
    EXPECT_EQ((*messages)[1].unread, true);
    EXPECT_EQ((*messages)[1].delivery, std::nullopt);
    EXPECT_EQ((*messages)[2].delivery, std::nullopt);
    EXPECT_EQ((*messages)[2].unread, true);

    // Once the session stops running, what it took waits again.
    store_support::exec(conn(), "UPDATE agent_sessions SET state = 'exited';");
    // The same rows are read a second time, so delivery is worked out from the session's current
    // state at each read and is not fixed when the message arrives.
    const auto after = core::read_models::snapshot_message_summaries(conn());
    ASSERT_TRUE(after);
    // Stops the test before front() is called on an empty list.
    ASSERT_FALSE(after->empty());
    EXPECT_EQ(after->front().id, "m-10");
    EXPECT_EQ(after->front().delivery, "Pending for next session");
}

// The read marker equals the message's id, 12, so the marker is inclusive and `unread` is false
// rather than absent.
TEST_F(ReadModels, MessageRowMapsTheNineColumns) {
    store_support::exec(conn(), "INSERT INTO todo_message_reads VALUES (1, 12, 't');" +
                                    message_sql(12, 1, "agent", "'c'", "2025-01-01T00:00:00+00:00") +
                                    "UPDATE events SET link = 'https://l' WHERE id = 12;");
    // The column list is spliced into a query that names the tables e, t and r, so a query using
    // it has to supply matching aliases. The left join keeps a message whose task has no read
    // marker.
    const std::string sql = "SELECT " + std::string(core::read_models::kMessageColumns) +
                            " FROM events e JOIN todos t ON t.id = e.todo_id "
                            "LEFT JOIN todo_message_reads r ON r.todo_id = e.todo_id WHERE e.id = 12";
    auto stmt = core::sql::Statement::prepare(conn(), sql);
    ASSERT_TRUE(stmt);
    // step() has to report a row before row() is read.
    ASSERT_TRUE(stmt->step().value());
    const auto message = core::read_models::message_summary_from_row(stmt->row(), {});
    EXPECT_EQ(message, (core::MessageSummary{"m-12", 1, "Someone", "agent", "just now", "hello", "c", std::nullopt,
                                              "https://l", false}));
}

// What an event index holds, in a form two indexes compare by.
std::vector<std::tuple<std::int64_t, std::int64_t, std::string, bool>> index_rows(
    const core::read_models::EventIndex& index) {
    // The time is fetched through the index that owns the entry and copied into a string, so two
    // indexes can be compared even if they store their times at different places. Sorting hides
    // the order within a task's list, which is why the test below checks that order separately.
    std::vector<std::tuple<std::int64_t, std::int64_t, std::string, bool>> rows;
    for (const auto& [todo_id, entries] : index.by_task) {
        for (const auto& entry : entries)
            rows.emplace_back(todo_id, entry.id, std::string(index.created_at(entry)), entry.state_changed);
    }
    std::sort(rows.begin(), rows.end());
    return rows;
}

// The events read in parts of their ids, each part put after the ones below it, are the events
// read at once: every task's list in id order, each time where it was, every message.
TEST_F(ReadModels, EventsReadInPartsPutTogetherAreTheWholeRead) {
    std::string sql;
    // Ids with gaps; the tasks' events interleave; times of two lengths, so a part's times move.
    const std::vector<std::tuple<std::int64_t, std::int64_t, const char*, const char*>> events = {
        {2, 1, "state_changed", "2025-01-01T00:00:00Z"},   {3, 2, "title_changed", "2025-01-02T00:00:00+00:00"},
        {5, 1, "message_received", "2025-01-03T00:00:00Z"}, {6, 3, "state_changed", "2025-01-04T00:00:00+00:00"},
        {9, 1, "title_changed", "2025-01-05T00:00:00+00:00"}, {10, 2, "message_received", "2025-01-06T00:00:00Z"},
        {11, 2, "state_changed", "2025-01-07T00:00:00Z"},   {15, 1, "message_received", "2025-01-08T00:00:00+00:00"},
    };
    for (const auto& [id, todo_id, type, at] : events) {
        sql += "INSERT INTO events (id, todo_id, event_type, actor_type, actor_name, before_json, after_json, "
               "message, created_at) VALUES (" +
               std::to_string(id) + ", " + std::to_string(todo_id) + ", " + q(type) + ", 'human', 'Alex', '{}', '{}', " +
               (std::string_view(type) == "message_received" ? "'note " + std::to_string(id) + "'" : "NULL") + ", " +
               q(at) + ");";
    }
    store_support::exec(conn(), sql);
    // The single read is the reference for every split. The two size checks make sure it is
    // complete, with 8 events and the 3 messages 5, 10 and 15, so that a comparison between two
    // empty results cannot pass.
    const auto whole = core::read_models::load_event_index(conn());
    ASSERT_TRUE(whole);
    ASSERT_EQ(index_rows(*whole).size(), events.size());
    ASSERT_EQ(whole->messages.size(), 3u);

    using core::read_models::IdRange;
    // Both ends of a range are included: {2, 2} holds exactly event 2. Splitting after 4 leaves
    // task 1 with event 2 on the left and 5, 9 and 15 on the right, so its list has to be joined.
    // The lowest id is 2 and there is no 8, so {1, 1} and {8, 8} read nothing, and {11, 20} runs
    // past the last event.
    const std::vector<std::pair<std::string, std::vector<IdRange>>> splits = {
        {"one part", {{1, 15}}},
        {"a task's events on both sides", {{1, 4}, {5, 15}}},
        {"a part of one event", {{2, 2}, {3, 15}}},
        {"a lone message between two parts", {{1, 9}, {10, 10}, {11, 20}}},
        {"parts without any event", {{1, 1}, {2, 7}, {8, 8}, {9, 15}}},
    };
    for (const auto& [label, parts] : splits) {
        core::read_models::EventIndex together;
        for (std::size_t i = 0; i < parts.size(); ++i) {
            core::read_models::EventIndex part;
            // The first part is read straight into the result; later ones go into an index of
            // their own and are then appended. The parts must be listed from low ids to high for
            // the joined lists to stay in order.
            ASSERT_TRUE(core::read_models::read_events(conn(), i == 0 ? together : part, parts[i]));
            if (i > 0) core::read_models::append_events(together, std::move(part));
        }
        EXPECT_EQ(index_rows(together), index_rows(*whole)) << label;
        EXPECT_EQ(together.messages, whole->messages) << label;
        for (const auto& [todo_id, entries] : together.by_task) {
            EXPECT_TRUE(std::is_sorted(entries.begin(), entries.end(),
                                       [](const auto& a, const auto& b) { return a.id < b.id; }))
                << label << ", task " << todo_id;
        }
    }
}

// Blocks taken from either end, in any turn, hand out every id of the range once, none beyond it,
// and no block larger than asked.
TEST(IdBlocks, EveryIdOnceFromEitherEnd) {
    using core::read_models::IdRange;
    // The extreme ids show that the block arithmetic does not overflow at either end of the signed
    // range.
    constexpr auto kMax = std::numeric_limits<std::int64_t>::max();
    constexpr auto kMin = std::numeric_limits<std::int64_t>::min();
    struct Case {
        IdRange ids;
        std::uint64_t block;
        std::string ends;  // the ends taken from in turn, L or H, over again
    };
    // The range from kMin to kMax holds 2^64 ids, one more than an unsigned 64-bit count can
    // express; at 2^62 a block that is four full blocks. A block size of 0 is held to the same
    // limit as 1.
    const std::vector<Case> cases = {
        {{1, 10}, 3, "LH"},          {{1, 10}, 3, "L"},       {{1, 10}, 3, "H"},
        {{1, 8}, 4, "HL"},           {{5, 5}, 4096, "L"},     {{5, 5}, 4096, "H"},
        {{kMax - 5, kMax}, 2, "LLH"}, {{kMin, kMin + 6}, 3, "HHL"}, {{-3, 3}, 2, "LH"},
        {{kMin, kMax}, std::uint64_t{1} << 62, "LH"},  {{1, 4}, 0, "HL"},
    };
    for (const auto& c : cases) {
        const std::string label = std::to_string(c.ids.first) + ".." + std::to_string(c.ids.last) + " by " +
                                  std::to_string(c.block) + " " + c.ends;
        core::read_models::IdBlocks blocks(c.ids, c.block);
        std::vector<IdRange> low_side;
        std::vector<IdRange> high_side;
        for (std::size_t turn = 0;; ++turn) {
            // Turns a take() that never runs out into a failure instead of an endless loop; the
            // cases need far fewer turns.
            ASSERT_LT(turn, 64u) << label;
            const bool from_low = c.ends[turn % c.ends.size()] == 'L';
            const auto taken = blocks.take(from_low);
            if (!taken) break;
            ASSERT_LE(taken->first, taken->last) << label;
            // Last minus first is one less than the number of ids, hence the strict comparison.
            // Unsigned subtraction wraps to the right distance for negative ids as well: for
            // -3..-2 it gives 1, which is below a block size of 2.
            EXPECT_LT(static_cast<std::uint64_t>(taken->last) - static_cast<std::uint64_t>(taken->first),
                      std::max<std::uint64_t>(c.block, 1))
                << label;
            (from_low ? low_side : high_side).push_back(*taken);
        }
        // Once one end finds nothing left, the other must find nothing too, and asking again must
        // not restart the range.
        EXPECT_FALSE(blocks.take(true)) << label;
        EXPECT_FALSE(blocks.take(false)) << label;
        // The low end's blocks run upwards, the high end's downwards, and the two meet.
        std::vector<IdRange> all = low_side;
        // Reversing the high side puts all blocks in ascending order. If the low end gave 1..3 and
        // 4..6 and the high end 8..10 and 7..7, the joined list is 1..3, 4..6, 7..7, 8..10.
        all.insert(all.end(), high_side.rbegin(), high_side.rend());
        ASSERT_FALSE(all.empty()) << label;
        EXPECT_EQ(all.front().first, c.ids.first) << label;
        EXPECT_EQ(all.back().last, c.ids.last) << label;
        // Each block must begin right after the one before it, so a gap and an overlap both fail.
        // Subtracting 1 from the later block's start avoids adding 1 to an end that may be the
        // largest id.
        for (std::size_t i = 1; i < all.size(); ++i) EXPECT_EQ(all[i].first - 1, all[i - 1].last) << label << ", block " << i;
    }
    // A default-made object and a range whose first id is above its last are both empty.
    EXPECT_FALSE(core::read_models::IdBlocks().take(true));
    EXPECT_FALSE(core::read_models::IdBlocks({7, 6}, 4).take(false));
}

}  // namespace
