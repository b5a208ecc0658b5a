/*
 * Runs agent sessions in a terminal registry, with small bash scripts installed in place of the
 * codex and claude programs. A start puts the script into a terminal and stores a session row;
 * what the script prints and how it ends comes back through the registry, which updates the row
 * and emits the changes counted here. That happens alongside the test, so the tests wait for a
 * change or for the terminal's helpers to finish before they read rows and logs. The last test
 * reaches the same code through the desktop command table.
 */
#include "commands/agent_sessions.h"

#include <gtest/gtest.h>

#include "commands/process_command.h"
#include "commands/pty_bindings.h"
#include "commands/terminal_desktop.h"
#include "commands/terminal_fixture.h"

namespace {

using namespace std::chrono_literals;
using terminal_fixture::read_file;

class AgentSessions : public terminal_fixture::TerminalFixture {
protected:
    void SetUp() override {
        TerminalFixture::SetUp();
        // As the desktop builds its registry, without the index poll (tested on its own).
        auto options = commands::desktop_pty_options(app_);
        options.codex_session_discovery = nullptr;
        registry_.emplace(std::move(options));
        // The registry's options hold one reference to app_ as long as the registry lives. The
        // wait on app_.use_count() below has to count it in.
        registry_holds_app_ = 1;
        // The CLI's last argument is the prompt; it reports its session id at start.
        for (const char* cli : {"codex", "claude"})
            install(cli,
                "#!/bin/bash\nprintf '%s' \"${@: -1}\" > prompt.txt\nprintf 'argc:%s\\n' \"$#\" > cli.log\n"
                "env | grep '^KESTROVAN_' | LC_ALL=C sort > env.log\nprintf 'session id: prov-77\\r\\n'\nread line\n");
    }

    // Passes provider and prompt on untouched, so any trimming or refusal seen in a test comes
    // from start_agent_session.
    commands::CommandResult<core::AppSnapshot> start_session(const std::string& provider, const std::string& prompt) {
        return commands::start_agent_session(app_, *db_, *registry_, {todo_, provider, prompt});
    }

    std::optional<std::string> text_of(const std::string& sql) {
        // The lock lasts for one query only, so the registry's own updates can get in between two
        // calls.
        auto locked = db_->lock_conn();
        return core::sql::query_one(locked.conn(), sql, core::sql::first_optional_text).value_or("<none>");
    }
};

TEST_F(AgentSessions, StartRunsTheCliWithThePromptAndRecordsTheSession) {
    // The provider is matched without regard to blanks and case, and the prompt is trimmed: the
    // row below holds Codex, and the argument starts with "fix it".
    const auto snapshot = start_session(" Codex ", "  fix it  ");
    ASSERT_TRUE(snapshot) << snapshot.error();
    EXPECT_EQ(snapshot->selected_todo_id, todo_);
    EXPECT_EQ(snapshot->selected_project_id, project_);
    EXPECT_EQ(changes("agent_session_started"), 1u);

    const auto conversation = *text_of("SELECT conversation_id FROM agent_sessions");
    // The prefix takes 10 of the 46 characters, which leaves 36 for the generated part.
    EXPECT_EQ(conversation.size(), 46u);
    EXPECT_TRUE(conversation.starts_with("kestrovan-")) << conversation;
    EXPECT_EQ(*text_of("SELECT provider FROM agent_sessions"), "Codex");
    EXPECT_EQ(*text_of("SELECT state FROM agent_sessions"), "running");
    EXPECT_EQ(*text_of("SELECT working_directory FROM agent_sessions"), work_.string());
    // The context block carries the conversation id, which is new for each start, so the id has to
    // be read from the row before the expected argument can be built.
    const std::string prompt_arg = "fix it\n\nKestrovan session context:\n- Kestrovan conversation ID: " + conversation + "\n";
    EXPECT_EQ(*text_of("SELECT command FROM agent_sessions"),
              commands::shell_join("codex", {"--yolo", "--cd", work_.string(), prompt_arg}));

    // The CLI prints its session id after writing its logs, so once the registry's output scan has
    // found it, the logs are complete. The id reaches the session that way.
    ASSERT_TRUE(wait_until([&] { return changes("agent_provider_session_discovered") == 1; }));
    // The script ends its line with \r\n, and the carriage return must not become part of the id.
    EXPECT_EQ(*text_of("SELECT provider_session_id FROM agent_sessions"), "prov-77");
    EXPECT_EQ(read_file(work_ / "prompt.txt"), prompt_arg);
    // The four arguments are --yolo, --cd, the folder and the prompt, which stays a single
    // argument in spite of its blanks and line breaks.
    EXPECT_EQ(read_file(work_ / "cli.log"), "argc:4\n");
    // Agent sessions get the project and task variables only.
    EXPECT_EQ(read_file(work_ / "env.log"),
              "KESTROVAN_PROJECT_DIR=" + work_.string() + "\nKESTROVAN_PROJECT_ID=" + std::to_string(project_) +
                  "\nKESTROVAN_PROJECT_NAME=alpha\nKESTROVAN_TODO_DISPLAY_ID=" + db_->get_todo(todo_)->display_id +
                  "\nKESTROVAN_TODO_ID=" + std::to_string(todo_) + "\n");
    EXPECT_EQ(command_store::int_of(*db_, "SELECT count(*) FROM execution_terminals"), 0);
}

// The session's row is stored only once the spawn has given it the terminal's id; a CLI can
// print its session id and end before that.
TEST_F(AgentSessions, WhatTheCliDidBeforeItsSessionWasStoredReachesTheSession) {
    install("claude", "#!/bin/bash\nprintf 'session id: prov-9\\r\\n'\nexit 3\n");
    pty::PtySpawnSpec spawn;
    spawn.program = "claude";
    spawn.cwd = work_.string();
    // Spawning directly, without start_agent_session, leaves a gap before the row is stored that
    // is long enough for the script to print its id and end.
    const auto pty_id = commands::spawn_terminal(*registry_, app_, spawn);
    ASSERT_TRUE(pty_id) << pty_id.error();
    // Its reader and waiter have ended, finding no session to name or finish.
    ASSERT_TRUE(wait_until([&] { return app_.use_count() == 1 + registry_holds_app_; }));
    EXPECT_EQ(changes("agent_provider_session_discovered"), 0u);

    core::NewAgentSession session;
    session.todo_id = todo_;
    session.conversation_id = "kestrovan-early";
    session.provider = "Claude";
    session.command = "claude";
    session.working_directory = work_.string();
    // This id is the only link between the row and the terminal that has already ended.
    session.pty_id = *pty_id;
    ASSERT_TRUE(db_->create_agent_session(session));
    // A second catch-up stands for a reader or waiter that got there as well: nothing is done twice.
    for (int round = 0; round < 2; ++round) commands::catch_up_terminal(*registry_, app_, *pty_id);

    EXPECT_EQ(*text_of("SELECT provider_session_id FROM agent_sessions"), "prov-9");
    // The script exited with 3, and catching up turns that into a failed session.
    EXPECT_EQ(*text_of("SELECT state FROM agent_sessions"), "failed");
    EXPECT_EQ(changes("agent_provider_session_discovered"), 1u);
    EXPECT_EQ(changes("agent_session_exited"), 1u);
}

TEST_F(AgentSessions, StopClosesTheTerminalAndASecondStopFindsNothing) {
    // The script waits in read after printing its id, so the session is still running when it is
    // stopped.
    ASSERT_TRUE(start_session("claude", "p"));
    const auto id = *text_of("SELECT id FROM agent_sessions");
    // Read before the stop, which deletes the row.
    const auto pty_id = command_store::int_of(*db_, "SELECT pty_id FROM agent_sessions");
    ASSERT_TRUE(registry_->session(pty_id));

    // The id is sent with blanks around it to show that it is trimmed before the lookup.
    const auto stopped = commands::stop_agent_session(*app_, *db_, *registry_, {"  " + id + " "});
    ASSERT_TRUE(stopped) << stopped.error();
    EXPECT_EQ(stopped->selected_todo_id, todo_);
    EXPECT_FALSE(registry_->session(pty_id));
    EXPECT_EQ(changes("agent_session_stopped"), 1u);
    EXPECT_EQ(command_store::int_of(*db_, "SELECT count(*) FROM agent_sessions"), 0);

    // Stopping is not silently repeatable: with the row gone, the same id is an error.
    const auto again = commands::stop_agent_session(*app_, *db_, *registry_, {id});
    ASSERT_FALSE(again);
    EXPECT_EQ(again.error(), "agent session not found: " + id);
    EXPECT_EQ(commands::stop_agent_session(*app_, *db_, *registry_, {"  "}).error(), "session id is required");
}

TEST_F(AgentSessions, RefusedStartsLeaveNothingBehind) {
    // The message shows the provider in lower case, as it was compared, so OMP is reported as omp.
    EXPECT_EQ(start_session("OMP", "p").error(), "unknown agent provider: omp");
    EXPECT_EQ(start_session("Claude", "   ").error(), "prompt is required");
    EXPECT_EQ(registry_->session_count(), 0u);
    EXPECT_EQ(command_store::int_of(*db_, "SELECT count(*) FROM agent_sessions"), 0);
    EXPECT_TRUE(app_->emitted().empty());
}

TEST_F(AgentSessions, DesktopHalvesNeedTheRegistry) {
    commands::DesktopContext context;
    context.app = app_;
    context.db = &*db_;
    const auto* row = commands::find_command("start_agent_session");
    ASSERT_NE(row, nullptr);
    // These arguments would do for a start, so the missing registry is the only reason left for
    // the refusal.
    const auto args =
        base::Json::parse(R"({"input":{"todoId":)" + std::to_string(todo_) + R"(,"provider":"codex","prompt":"p"}})");
    const auto answer = row->run_on_desktop(context, commands::CommandCall(args));
    ASSERT_FALSE(answer);
    EXPECT_EQ(answer.error(), "terminal registry is not available");

    context.pty = &*registry_;
    const auto* start = commands::find_command("start_execution_terminal");
    ASSERT_NE(start, nullptr);
    EXPECT_TRUE(start->asynchronous);
    install("fake-shell", "#!/bin/bash\nread line\n");
    test_support::ScopedEnv shell("SHELL", (bin_ / "fake-shell").string());
    const auto start_args =
        base::Json::parse(R"({"input":{"todoId":)" + std::to_string(todo_) + R"(,"kind":"terminal"}})");
    const auto summary = start->run_on_desktop(context, commands::CommandCall(start_args));
    ASSERT_TRUE(summary) << summary.error();
    // The terminal gets id 1, as the refused start above never reached the registry.
    EXPECT_EQ(*summary, R"({"todoId":)" + std::to_string(todo_) +
                            R"(,"ptyId":1,"label":"Terminal","kind":"terminal","state":"running","exitCode":null})");
    const auto* close = commands::find_command("close_execution_terminal");
    ASSERT_NE(close, nullptr);
    const auto close_args = base::Json::parse(R"({"input":{"ptyId":1}})");
    // A successful close answers with JSON null; the question mark would appear only on an error.
    EXPECT_EQ(close->run_on_desktop(context, commands::CommandCall(close_args)).value_or("?"), "null");
}

}  // namespace
