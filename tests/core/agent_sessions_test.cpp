/*
 * Drives the store's agent-session calls from creation through stopping, finishing and provider
 * naming, along with the per-provider session ids kept for a task. The tests share one pattern:
 * start sessions on the fixture's single task, call the store, then compare the returned value,
 * the stored row and the newest entries of the task's event log. Raw UPDATE statements put rows
 * into states or times that a test needs before the call under test. Refused calls are checked for
 * their exact message, and several also for leaving rows and events as they were.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "todo_store_fixture.h"

namespace {

using todo_store::EventRow;
using todo_store::j;
using todo_store::kHuman;

class AgentSessions : public todo_store::Store {
protected:
    void SetUp() override {
        Store::SetUp();
        todo_ = create(add_project("P", "T"), "task");
    }

    // Provider, command and folder are padded with spaces on purpose, so a test that passes them
    // on unchanged also covers trimming: " codex --yolo " must come back as "codex --yolo".
    core::NewAgentSession input(std::int64_t pty_id = 7, std::string conversation = "kestrovan-1") {
        return core::NewAgentSession{todo_, std::move(conversation), " codex ", " codex --yolo ", " /work/p ",
                                     std::nullopt, pty_id};
    }

    // EXPECT is used because ASSERT expands to a bare return, which cannot compile in a function
    // returning a string. On failure the test is marked failed and carries on with an empty id.
    std::string start(std::int64_t pty_id = 7, std::string conversation = "kestrovan-1") {
        auto session = db().create_agent_session(input(pty_id, std::move(conversation)));
        EXPECT_TRUE(session) << session.error().message();
        return session ? session->id : "";
    }

    // The column name is pasted into the SQL because a name cannot be bound as a parameter, so
    // pass only fixed column names; the id is bound to ?1. A NULL column comes back as an empty
    // optional.
    std::optional<std::string> column(const std::string& session_id, const std::string& name) {
        return text_of("SELECT " + name + " FROM agent_sessions WHERE id = ?1", session_id);
    }

    std::int64_t todo_ = 0;
};

// The provider is trimmed and matched without regard to case, then stored under its display name,
// so " CLAUDE " becomes "Claude".
TEST_F(AgentSessions, CreationRecordsARunningSession) {
    auto in = input();
    in.provider = " CLAUDE ";
    auto session = db().create_agent_session(in);
    ASSERT_TRUE(session) << session.error().message();
    EXPECT_TRUE(session->id.starts_with("session-"));
    EXPECT_EQ(session->id.size(), std::string("session-").size() + 36);
    EXPECT_EQ(session->provider, "Claude");
    EXPECT_EQ(session->conversation_id, "kestrovan-1");
    EXPECT_EQ(session->command, "codex --yolo");
    EXPECT_EQ(session->working_directory, "/work/p");
    EXPECT_EQ(session->state, "running");
    EXPECT_EQ(session->pty_id, 7);
    EXPECT_EQ(session->provider_session_id, std::nullopt);
    EXPECT_EQ(session->last_activity, "session started");
    // Both columns must hold the same text, so creation has to use one timestamp for the two
    // rather than read the clock twice.
    EXPECT_EQ(column(session->id, "started_at"), column(session->id, "created_at"));
    // The before side is an empty object since there was no earlier state. The event carries the
    // conversation id as its own field as well as inside the after JSON.
    EXPECT_EQ(events(todo_).back(),
              (EventRow{"ai_session_spawned", "system", "Kestrovan", j("{}"),
                        j(R"({"conversation_id":"kestrovan-1","provider":"Claude","pty_id":7})"),
                        "Managed CLI session started.", "kestrovan-1", std::nullopt}));
    // A second call with the same conversation and pty succeeds and gets a new id, so neither
    // value is unique among sessions.
    EXPECT_NE(start(), session->id);
}

// Each case spoils one field of an otherwise valid input, so the message can only come from that
// field.
TEST_F(AgentSessions, CreationRefusals) {
    struct Case {
        const char* name;
        std::function<void(core::NewAgentSession&)> change;
        std::string want;
    };
    const Case cases[] = {
        {"provider", [](auto& in) { in.provider = "omp"; }, "unknown agent provider: omp"},
        {"conversation", [](auto& in) { in.conversation_id = " "; }, "conversation id is required"},
        {"command", [](auto& in) { in.command = ""; }, "agent command is required"},
        {"folder", [](auto& in) { in.working_directory = "\t"; }, "working directory is required"},
        {"task", [](auto& in) { in.todo_id = 9999; }, "task 9999 not found"},
    };
    for (const auto& c : cases) {
        auto in = input();
        c.change(in);
        auto session = db().create_agent_session(in);
        // ASSERT is needed here: reading error() from a result that succeeded would not be valid,
        // so the test must stop first.
        ASSERT_FALSE(session) << c.name;
        EXPECT_EQ(session.error().message(), c.want) << c.name;
    }
    EXPECT_EQ(int_of("SELECT COUNT(*) FROM agent_sessions"), 0);
    // The one event left is from creating the task in SetUp; no refusal added another.
    EXPECT_EQ(count_events(todo_), 1);
}

// Stopping returns the task id rather than the session, because the row is gone afterwards. The
// event therefore has to keep what is worth knowing: provider, pty, conversation and the state
// before the stop.
TEST_F(AgentSessions, StoppingDeletesTheRowAndRecordsWhoStoppedIt) {
    const auto id = start();
    auto task = db().stop_agent_session("  " + id + " ", kHuman);
    ASSERT_TRUE(task) << task.error().message();
    EXPECT_EQ(*task, todo_);
    EXPECT_EQ(int_of("SELECT COUNT(*) FROM agent_sessions"), 0);
    EXPECT_EQ(events(todo_).back(), (EventRow{"ai_session_stopped", "human", "Alex", j(R"({"pty_id":7,"state":"running"})"),
                                              j(R"({"provider":"Codex","pty_id":7,"state":"stopped"})"),
                                              "stopped by Alex", "kestrovan-1", std::nullopt}));

    // The first session's row was deleted, so this is the only one left and the UPDATE without a
    // WHERE clause touches nothing else.
    const auto ended = start(8);
    exec("UPDATE agent_sessions SET state = 'exited'");
    const auto events_before = count_events(todo_);
    struct Case {
        std::string id;
        std::string want;
    };
    // The first id belongs to the session stopped above, which shows that a second stop reports
    // "not found". The last one still has a row, but its state is no longer running.
    const Case cases[] = {
        {id, "agent session not found: " + id},
        {"  ", "session id is required"},
        {ended, "agent session is not running"},
    };
    for (const auto& c : cases) {
        auto stopped = db().stop_agent_session(c.id, kHuman);
        ASSERT_FALSE(stopped) << c.want;
        EXPECT_EQ(stopped.error().message(), c.want);
    }
    EXPECT_EQ(count_events(todo_), events_before);
    // The ended session's row survives the refused stop; only a running session is deleted.
    EXPECT_EQ(int_of("SELECT COUNT(*) FROM agent_sessions"), 1);
}

// The result has two layers: the outer one fails for an unknown or blank id, while the inner
// optional is empty for a known session that has no pty.
TEST_F(AgentSessions, PtyLookup) {
    const auto id = start(12);
    EXPECT_EQ(db().agent_session_pty_id(id).value(), std::optional<std::int64_t>(12));
    exec("UPDATE agent_sessions SET pty_id = NULL");
    EXPECT_EQ(db().agent_session_pty_id(id).value(), std::optional<std::int64_t>());
    auto missing = db().agent_session_pty_id("session-x");
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error().message(), "agent session not found: session-x");
    auto blank = db().agent_session_pty_id(" ");
    ASSERT_FALSE(blank);
    EXPECT_EQ(blank.error().message(), "session id is required");
}

// Several sessions can share a pty, and all the running ones end together. The call returns just
// one of them, the most recently updated.
TEST_F(AgentSessions, FinishingEndsEveryRunningSessionOfThePty) {
    const auto older = start(5, "a");
    const auto newer = start(5, "b");
    const auto elsewhere = start(6, "c");
    // Fixed times a day apart make the order certain, since two sessions started back to back
    // could carry times too close to tell apart.
    exec("UPDATE agent_sessions SET updated_at = '2025-01-01T00:00:00+00:00' WHERE id = '" + older + "';"
         "UPDATE agent_sessions SET updated_at = '2025-01-02T00:00:00+00:00' WHERE id = '" + newer + "'");
    // The log size before the call doubles as the index of the first event the call writes.
    const auto mark = events(todo_).size();

    auto finished = db().finish_agent_session_for_pty(5, 2);
    ASSERT_TRUE(finished) << finished.error().message();
    ASSERT_TRUE(*finished);
    EXPECT_EQ((*finished)->id, newer);
    for (const auto& id : {older, newer}) {
        // Exit code 2 is not zero, so the state becomes "failed" rather than "exited", and the
        // code is kept in the activity text.
        EXPECT_EQ(column(id, "state"), "failed");
        EXPECT_EQ(column(id, "last_activity"), "session exited with code 2");
        EXPECT_TRUE(column(id, "ended_at"));
    }
    EXPECT_EQ(column(elsewhere, "state"), "running");
    const auto written = events(todo_);
    ASSERT_EQ(written.size(), mark + 2);
    EXPECT_EQ(written[mark], (EventRow{"ai_session_exited", "system", "Kestrovan", j(R"({"pty_id":5,"state":"running"})"),
                                       j(R"({"exit_code":2,"provider":"Codex","pty_id":5,"state":"failed"})"),
                                       "session exited with code 2", "b", std::nullopt}));
    // Events follow the same newest-first order as the returned session: "b" at mark, then "a" at
    // mark + 1.
    EXPECT_EQ(written[mark + 1].conversation_id, "a");

    // Nothing runs there any more.
    auto again = db().finish_agent_session_for_pty(5, 0);
    // Finding nothing to finish is a success with an empty optional, not an error, and it writes
    // no event.
    ASSERT_TRUE(again);
    EXPECT_EQ(*again, std::nullopt);
    EXPECT_EQ(events(todo_).size(), mark + 2);

    // A negative code also counts as a failure and is reported with its sign.
    auto exited = db().finish_agent_session_for_pty(6, -1);
    ASSERT_TRUE(exited && *exited);
    EXPECT_EQ((*exited)->state, "failed");
    EXPECT_EQ(column(elsewhere, "last_activity"), "session exited with code -1");
    ASSERT_TRUE(db().finish_agent_session_for_pty(6, 0));
}

// Sessions without a provider id are candidates whatever their state, but a running one ranks
// ahead of an ended one.
TEST_F(AgentSessions, ReportedIdsGoToARunningSessionFirst) {
    const auto ended = start(1, "a");
    const auto running = start(2, "b");
    // The far-future time makes the ended session the most recent. If recency alone decided, it
    // would be picked and the next check would fail.
    exec("UPDATE agent_sessions SET state = 'exited', updated_at = '2999-01-01T00:00:00+00:00' WHERE id = '" + ended +
         "'");
    auto named = db().record_agent_session_provider_session_for_todo(todo_, "  sess-1 ");
    ASSERT_TRUE(named) << named.error().message();
    ASSERT_TRUE(*named);
    EXPECT_EQ((*named)->id, running);
    EXPECT_EQ((*named)->provider_session_id, "sess-1");
    EXPECT_EQ((*named)->last_activity, "provider session reported");
    EXPECT_EQ(events(todo_).back(),
              (EventRow{"ai_session_provider_discovered", "system", "Kestrovan", j("{}"),
                        j(R"({"provider":"Codex","provider_session_id":"sess-1","pty_id":2})"),
                        "Provider session id reported through the Kestrovan CLI.", "b", std::nullopt}));

    // Then the ended one; an id already set is never overwritten.
    auto second = db().record_agent_session_provider_session_for_todo(todo_, "sess-2");
    ASSERT_TRUE(second && *second);
    EXPECT_EQ((*second)->id, ended);
    const auto events_before = count_events(todo_);
    // Both sessions now have an id, so the third report finds no candidate. That is a success with
    // nothing returned and nothing logged.
    auto none = db().record_agent_session_provider_session_for_todo(todo_, "sess-3");
    ASSERT_TRUE(none);
    EXPECT_EQ(*none, std::nullopt);
    EXPECT_EQ(count_events(todo_), events_before);
    EXPECT_EQ(column(running, "provider_session_id"), "sess-1");

    // Unlike a report with no candidate, a blank id is an error.
    auto blank = db().record_agent_session_provider_session_for_todo(todo_, " ");
    ASSERT_FALSE(blank);
    EXPECT_EQ(blank.error().message(), "provider session id is required");
}

// Lookup by pty is stricter than lookup by task: it considers running sessions only and never
// falls back to an ended one.
TEST_F(AgentSessions, DiscoveredIdsGoToTheRunningSessionOfThePty) {
    const auto blank_id = start(3, "a");
    exec("UPDATE agent_sessions SET provider_session_id = '  ' WHERE id = '" + blank_id + "'");
    const auto other = start(4, "b");

    auto named = db().record_agent_session_provider_session_from_pty(3, "found-1");
    ASSERT_TRUE(named) << named.error().message();
    ASSERT_TRUE(*named);
    EXPECT_EQ((*named)->id, blank_id);  // a blank id counts as missing
    EXPECT_EQ((*named)->last_activity, "provider session discovered");
    EXPECT_EQ(events(todo_).back(),
              (EventRow{"ai_session_provider_discovered", "system", "Kestrovan", j("{}"),
                        j(R"({"provider":"Codex","provider_session_id":"found-1","pty_id":3})"),
                        "Provider session id discovered from CLI output.", "a", std::nullopt}));
    EXPECT_EQ(column(other, "provider_session_id"), std::nullopt);

    // This session still lacks a provider id, so its state is the only reason it is passed over.
    exec("UPDATE agent_sessions SET state = 'exited' WHERE id = '" + other + "'");
    auto none = db().record_agent_session_provider_session_from_pty(4, "found-2");
    ASSERT_TRUE(none);
    EXPECT_EQ(*none, std::nullopt);
}

TEST_F(AgentSessions, ProviderStateKeepsTheLatestIdPerProvider) {
    // A marker no real timestamp can equal, so any change shows that saving the id also touched
    // the task.
    exec("UPDATE todos SET updated_at = 'old'");
    ASSERT_TRUE(db().record_todo_provider_session_id(todo_, " OMP ", " abc "));
    EXPECT_NE(updated_at(todo_), "old");
    // Saving the same id again is not skipped: it writes a second event, whose before side holds
    // "abc" where the first had null. The table still ends with one row for the provider.
    ASSERT_TRUE(db().record_todo_provider_session_id(todo_, "omp", "abc"));
    const auto all = events(todo_);
    ASSERT_GE(all.size(), 2U);
    EXPECT_EQ(all[all.size() - 2], (EventRow{"provider_session_saved", "system", "Kestrovan",
                                             j(R"({"provider":"omp","sessionId":null})"),
                                             j(R"({"provider":"omp","sessionId":"abc"})"), {}, "abc", {}}));
    EXPECT_EQ(all.back().before, j(R"({"provider":"omp","sessionId":"abc"})"));
    EXPECT_EQ(int_of("SELECT COUNT(*) FROM todo_provider_state"), 1);
    EXPECT_EQ(text_of("SELECT session_id FROM todo_provider_state WHERE provider = 'omp'"), "abc");

    struct Case {
        std::int64_t todo;
        std::string provider;
        std::string id;
        std::string want;
    };
    // The provider is lower-cased before it is checked, which is why "Gemini" appears as "gemini"
    // in the message. Note that "omp" is accepted here although session creation refuses it.
    const Case cases[] = {
        {todo_, " ", "x", "provider is required"},
        {todo_, "Gemini", "x", "unknown provider session state: gemini"},
        {todo_, "codex", "  ", "provider session id is required"},
        {9999, "codex", "x", "task 9999 not found"},
    };
    for (const auto& c : cases) {
        auto saved = db().record_todo_provider_session_id(c.todo, c.provider, c.id);
        ASSERT_FALSE(saved) << c.want;
        EXPECT_EQ(saved.error().message(), c.want);
    }
    EXPECT_EQ(int_of("SELECT COUNT(*) FROM todo_provider_state"), 1);
}

}  // namespace
