// Execution terminals, driven by the bootstraps as the real CLIs would be.

#include "commands/execution_terminals.h"

#include <gtest/gtest.h>

#include "commands/pty_bindings.h"
#include "commands/terminal_fixture.h"

namespace {

using namespace std::chrono_literals;
using terminal_fixture::kUuid;
using terminal_fixture::fake_cli;
using terminal_fixture::read_file;

// The tests put a script in place of the real CLI and let it log its arguments and the lines typed
// into it. Comparing that whole log shows both the order of the typing and that nothing extra was
// typed.
class ExecutionTerminals : public terminal_fixture::TerminalFixture {};

// Follows the longest path: the trust question is answered with an empty line, /status is typed,
// the session id is read from the reply and saved, and then the prompt goes in. The id stands
// between other characters on its line, so it has to be picked out of the screen text.
TEST_F(ExecutionTerminals, CodexAnswersTrustSavesItsSessionAndGetsThePromptOnce) {
    install("codex", fake_cli("Do you trust the contents of this directory?\\r\\nWorking with untrusted contents "
                              "comes with higher risk.\\r\\n  1. Yes, continue\\r\\n",
                              "/status", "\\342\\224\\202  Session:  " + kUuid + "  \\342\\224\\202\\r\\n"));
    const auto started = start(" Codex ", "fix the login bug");
    ASSERT_TRUE(started) << started.error();
    EXPECT_EQ(started->kind, "codex");
    EXPECT_EQ(started->label, "Codex CLI");
    EXPECT_EQ(started->state, "running");
    EXPECT_EQ(started->exit_code, std::nullopt);
    EXPECT_EQ(started->todo_id, todo_);
    EXPECT_EQ(changes("execution_terminal_started"), 1u);

    // Waits for the last expected line first; comparing the log earlier could catch it half
    // written.
    ASSERT_TRUE(wait_for_log("line:[fix the login bug]")) << log();
    EXPECT_EQ(log(), "argv:--yolo --cd " + work_.string() +
                         "\ntrust:[]\nline:[/status]\nline:[fix the login bug]\n");
    EXPECT_EQ(saved_session("codex"), kUuid);
    // The event is waited for because it may come later than the logged prompt.
    EXPECT_TRUE(wait_until([&] { return changes("provider_session_saved") == 1; }));

    const auto display_id = db_->get_todo(todo_)->display_id;
    // Compares the whole file, so the eight variables must match in name, value and order. Port,
    // token and display id are read from the store, since they are not fixed by the test.
    EXPECT_EQ(read_file(work_ / "env.log"),
              "KESTROVAN_BIN=" + core::current_binary_path() + "\nKESTROVAN_MCP_PORT=" +
                  std::to_string(db_->app_settings()->mcp_port) + "\nKESTROVAN_MCP_TOKEN=" +
                  db_->app_settings()->mcp_token + "\nKESTROVAN_PROJECT_DIR=" + work_.string() +
                  "\nKESTROVAN_PROJECT_ID=" + std::to_string(project_) + "\nKESTROVAN_PROJECT_NAME=alpha" +
                  "\nKESTROVAN_TODO_DISPLAY_ID=" + display_id + "\nKESTROVAN_TODO_ID=" + std::to_string(todo_) + "\n");
    auto rows = db_->app_snapshot(std::nullopt, todo_);
    ASSERT_TRUE(rows);
}

// The status view has to be left before the prompt can be typed, so Escape goes in first. The fake
// logs it as <ESC> on the same line as the prompt.
TEST_F(ExecutionTerminals, ClaudeLeavesItsStatusWithEscapeBeforeThePrompt) {
    install("claude", fake_cli("", "/status", "  \\342\\216\\277 Session ID: " + kUuid + "\\r\\n"));
    const auto started = start("claude", "write tests");
    ASSERT_TRUE(started) << started.error();
    EXPECT_EQ(started->label, "Claude Code CLI");
    ASSERT_TRUE(wait_for_log("line:[<ESC>write tests]")) << log();
    EXPECT_EQ(log(), "argv:--dangerously-skip-permissions\nline:[/status]\nline:[<ESC>write tests]\n");
    EXPECT_EQ(saved_session("claude"), kUuid);
}

// OMP is asked with /session instead of /status and needs no Escape. Its reply also holds a file
// line, so the id must be taken from the ID line.
TEST_F(ExecutionTerminals, OmpShowsSessionInfoThenGetsThePrompt) {
    install("omp", fake_cli("", "/session",
                            "Session Info\\r\\n  File: /tmp/s.jsonl\\r\\n  ID: " + kUuid + "\\r\\nProvider\\r\\n"));
    const auto started = start("omp", "refactor");
    ASSERT_TRUE(started) << started.error();
    EXPECT_EQ(started->label, "OMP");
    ASSERT_TRUE(wait_for_log("line:[refactor]")) << log();
    EXPECT_EQ(log(), "argv:--yolo\nline:[/session]\nline:[refactor]\n");
    EXPECT_EQ(saved_session("omp"), kUuid);
}

// No id after "/status": once the bootstrap stops waiting, the prompt is typed all the same.
TEST_F(ExecutionTerminals, WithoutASessionIdThePromptIsTypedAfterTheWait) {
    // The reply carries no id, so nothing can be saved or announced. Escape is still sent before
    // the prompt, because the status was asked for all the same.
    install("claude", fake_cli("", "/status", "Status: nothing to see\\r\\n"));
    const auto started = start("claude", "carry on");
    ASSERT_TRUE(started) << started.error();
    ASSERT_TRUE(wait_for_log("line:[<ESC>carry on]")) << log();
    EXPECT_EQ(log(), "argv:--dangerously-skip-permissions\nline:[/status]\nline:[<ESC>carry on]\n");
    EXPECT_EQ(saved_session("claude"), std::nullopt);
    EXPECT_EQ(changes("provider_session_saved"), 0u);
}

// A wrapper that falls back to a shell when its CLI quits leaves a shell where the CLI was; the
// CLI's prompt is already on the screen, but nothing may be typed into the shell.
TEST_F(ExecutionTerminals, AShellInPlaceOfTheCliGetsNothingTyped) {
    // `exec` replaces the script with sh in the same terminal, so the terminal id stays valid
    // while another program reads the input. The input box is printed first, to look like a CLI
    // that is ready. PS1 gives the shell a prompt the test can wait for.
    install("codex", "#!/bin/bash\nprintf 'Fake CLI\\r\\n" + std::string(terminal_fixture::kInputBox) +
                         "\\r\\n'\nPS1='$ ' exec sh\n");
    const auto started = start("codex", "touch pwned");
    ASSERT_TRUE(started) << started.error();
    // The pause below should count from the moment the shell is reading, so its prompt must be on
    // the screen first.
    ASSERT_TRUE(wait_until([&] { return screen(started->pty_id).find("$ ") != std::string::npos; }))
        << screen(started->pty_id);
    // Long enough for a bootstrap to have asked for the status.
    std::this_thread::sleep_for(6s);
    // Typed text would show on the screen, and a prompt run by the shell would leave the file
    // `pwned`. Both are checked, as either one alone would mean that something was typed.
    EXPECT_EQ(screen(started->pty_id).find("/status"), std::string::npos) << screen(started->pty_id);
    EXPECT_FALSE(std::filesystem::exists(work_ / "pwned"));
}

TEST_F(ExecutionTerminals, AResumedSessionGetsNoBootstrap) {
    install("claude", fake_cli("", "/status", "Session ID: " + kUuid + "\\r\\n"));
    // No prompt is given, and the session id is trimmed: "  abc-1 " reaches the CLI as abc-1.
    const auto started = start("claude", std::nullopt, "  abc-1 ");
    ASSERT_TRUE(started) << started.error();
    EXPECT_EQ(started->label, "Claude Code CLI");
    // This sign on the screen shows that the fake CLI is up. The pause after it gives a bootstrap
    // time to type /status, which would then show up in the log.
    ASSERT_TRUE(wait_until([&] { return screen(started->pty_id).find("\u276F") != std::string::npos; }));
    std::this_thread::sleep_for(4s);
    EXPECT_EQ(log(), "argv:--dangerously-skip-permissions --resume abc-1\n");
}

TEST_F(ExecutionTerminals, TerminalKindRunsTheShellWithTheTaskEnvironment) {
    // HOME is set so that ~/work in the project row leads to `work_`. The script writes to
    // relative paths, so finding its files in `work_` shows that the folder was expanded for the
    // launch too.
    test_support::ScopedEnv home("HOME", dir_.path().string());
    command_store::exec(*db_, "UPDATE projects SET working_directory = '~/work'");
    // The final `read` keeps the script running; without it the terminal would end at once.
    install("fake-shell", "#!/bin/bash\nprintf 'argv:%s\\n' \"$*\" >> cli.log\nenv > env.log\nread line\n");
    test_support::ScopedEnv shell("SHELL", (bin_ / "fake-shell").string());
    const auto started = start(" Terminal ", "not typed");
    ASSERT_TRUE(started) << started.error();
    EXPECT_EQ(started->kind, "terminal");
    EXPECT_EQ(started->label, "Terminal");
    // The file exists before `env` has filled it, so the wait is for a line in it and not for the
    // file.
    ASSERT_TRUE(wait_until([&] { return read_file(work_ / "env.log").find("KESTROVAN_BIN=") != std::string::npos; }));
    const auto env = read_file(work_ / "env.log");
    // The line ends on both sides make this match a whole line, so a longer path that starts the
    // same way does not pass.
    EXPECT_NE(env.find("\nKESTROVAN_PROJECT_DIR=" + work_.string() + "\n"), std::string::npos) << env;
    EXPECT_EQ(env.find("KESTROVAN_CONVERSATION_ID"), std::string::npos);
    std::this_thread::sleep_for(3s);
    // The empty list shows that the shell is started without arguments, and so without the prompt.
    EXPECT_EQ(log(), "argv:\n");
}

TEST_F(ExecutionTerminals, FailuresBeforeTheSpawnStartNothing) {
    install("codex", fake_cli("", "/status", ""));
    struct Case {
        std::string kind;
        std::optional<std::string> prompt;
        std::string error;
    };
    // A blank prompt is reported before the kind is turned down: worktree_merge fails on the
    // prompt with " " and on the provider with "merge it".
    for (const auto& c : std::vector<Case>{
             {"codex", "   ", "prompt is required"},
             {"codex", std::nullopt, "prompt is required"},
             {"worktree_merge", " ", "prompt is required"},
             {"worktree_merge", "merge it", "unknown agent provider: worktree_merge"},
             {"Codex-CLI", "p", "unknown execution terminal kind: codex-cli"},
         }) {
        const auto started = start(c.kind, c.prompt);
        ASSERT_FALSE(started) << c.kind;
        EXPECT_EQ(started.error(), c.error);
    }
    // A task's worktree path is used in place of the project folder. Pointing it at a missing
    // folder makes an otherwise valid Codex start fail, with that path in the error.
    const auto gone = work_ / "gone";
    command_store::exec(*db_, "UPDATE todos SET worktree_path = '" + gone.string() + "' WHERE id = " +
                                  std::to_string(todo_));
    EXPECT_EQ(start("codex", "p").error(), "project folder does not exist: " + gone.string());

    commands::models::StartExecutionTerminalCommand missing;
    missing.todo_id = 9999;
    missing.kind = "codex";
    missing.prompt = "p";
    EXPECT_FALSE(commands::start_execution_terminal_from_app(app_, *db_, *registry_, missing));

    // One check after the failures covers them together: a single session, event or row left
    // behind by one of them would show here.
    EXPECT_EQ(registry_->session_count(), 0u);
    EXPECT_TRUE(app_->emitted().empty());
    EXPECT_EQ(command_store::int_of(*db_, "SELECT count(*) FROM execution_terminals"), 0);
}

TEST_F(ExecutionTerminals, RenameStoresTheTrimmedLabelAndCloseEndsTheTerminal) {
    // The script waits for input, so the terminal is still running when it is renamed and closed.
    install("fake-shell", "#!/bin/bash\nread line\n");
    test_support::ScopedEnv shell("SHELL", (bin_ / "fake-shell").string());
    const auto started = start("terminal", std::nullopt);
    ASSERT_TRUE(started) << started.error();

    commands::models::RenameExecutionTerminalCommand rename{started->pty_id, "  Build  "};
    const auto renamed = commands::rename_execution_terminal(*app_, *db_, rename);
    ASSERT_TRUE(renamed) << renamed.error();
    EXPECT_EQ(renamed->selected_todo_id, todo_);
    {
        // The block gives the lock back before the next command needs the store.
        auto locked = db_->lock_conn();
        EXPECT_EQ(core::sql::query_one(locked.conn(), "SELECT label FROM execution_terminals", core::sql::first_text)
                      .value_or(""),
                  "Build");
    }
    EXPECT_EQ(changes("execution_terminal_renamed"), 1u);
    EXPECT_EQ(commands::rename_execution_terminal(*app_, *db_, {started->pty_id, "  "}).error(),
              "execution terminal label is required");

    // A rename of an unknown terminal succeeds without effect. The event count is taken before the
    // call because earlier steps have already sent events.
    const auto events_before = app_->emitted().size();
    const auto unknown = commands::rename_execution_terminal(*app_, *db_, {999, "x"});
    ASSERT_TRUE(unknown) << unknown.error();
    EXPECT_EQ(app_->emitted().size(), events_before);

    // Closing has three effects that are checked in turn: one change event, the row deleted, and
    // the session gone from the registry.
    ASSERT_TRUE(commands::close_execution_terminal(*app_, *db_, *registry_, started->pty_id));
    EXPECT_EQ(changes("execution_terminal_closed"), 1u);
    EXPECT_EQ(command_store::int_of(*db_, "SELECT count(*) FROM execution_terminals"), 0);
    EXPECT_FALSE(registry_->session(started->pty_id));
}

// Spawns straight into the registry, which leaves no row in execution_terminals. Closing must
// still end the process and drop the session, and must not depend on finding a row.
TEST_F(ExecutionTerminals, ClosingATerminalWithoutARowStillEndsIt) {
    pty::PtySpawnSpec launch;
    launch.program = "sh";
    launch.args = {"-c", "read line"};
    launch.cwd = work_.string();
    const auto id = commands::spawn_terminal(*registry_, app_, launch);
    ASSERT_TRUE(id) << id.error();
    ASSERT_TRUE(commands::close_execution_terminal(*app_, *db_, *registry_, *id));
    EXPECT_FALSE(registry_->session(*id));
    const auto exit_event = "pty:exit:" + std::to_string(*id);
    // The exit event may come after the close has returned, so it is waited for.
    EXPECT_TRUE(wait_until([&] {
        for (const auto& e : app_->emitted()) {
            if (e.event == exit_event) return true;
        }
        return false;
    }));
    // No row means no task to report on. This runs after the exit event has arrived, so a task
    // event sent before it would be seen.
    for (const auto& e : app_->emitted()) EXPECT_NE(e.event, "todos:changed");
}

}  // namespace
