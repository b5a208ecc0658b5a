/*
 * Runs the command line program as a client of a server hosted in the test and follows the request
 * to its end. The program gets the port and token, the server starts a terminal, and the script in
 * it writes the task's display id and its own arguments to a file. The test then checks the
 * program's output, that file and the stored terminal row.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>

#include "mcp/mcp_host.h"
#include "program_runner.h"
#include "pty/pty_state.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// `kestrovan codex` asks the running application, here the real MCP server over a store with
// real terminals, to start the task's agent terminal; a fake codex CLI stands in for the agent.
TEST(AgentVerbs, CodexStartsATerminalInTheRunningApp) {
    mcp_test::Host host;
    pty::PtyState terminals;
    host.app().terminals = &terminals;
    const auto project = host.add_project("Garden", "G");
    const auto todo = host.add_todo(project, "Water the roses");
    const fs::path fake = host.dir() / "fake-codex";
    const fs::path ran = host.dir() / "codex-ran";
    // Writes one value per line, then sleeps so that the terminal outlives the write by a second.
    std::ofstream(fake) << "#!/bin/sh\nprintf '%s\\n' \"$KESTROVAN_TODO_DISPLAY_ID\" \"$@\" > " << ran.string()
                        << "\nsleep 1\n";
    fs::permissions(fake, fs::perms::owner_all);
    {
        // The settings row is made on first read.
        ASSERT_TRUE(host.store().app_settings().has_value());
        // The inner block releases this lock before the server starts and needs the store.
        auto locked = host.store().lock_conn();
        ASSERT_TRUE(locked.conn().execute_batch("UPDATE app_settings SET codex_path = '" + fake.string() + "'"));
    }
    host.start();
    // Taken after the start, so the running server's own shares belong to the baseline.
    const long idle_shares = host.app_ptr().use_count();

    const cli_test::Outcome got = cli_test::run_kestrovan(
        {"codex", "--todo", todo.display_id, "--port", std::to_string(host.port()), "--token", host.token()},
        {{"KESTROVAN_DB", (host.dir() / "kestrovan.sqlite3").string()},
         {"KESTROVAN_DATA_DIR", std::nullopt},
         {"KESTROVAN_TODO_ID", std::nullopt},
         {"KESTROVAN_TODO_DISPLAY_ID", std::nullopt},
         {"KESTROVAN_MCP_PORT", std::nullopt},
         {"KESTROVAN_MCP_TOKEN", std::nullopt}});
    EXPECT_EQ(got.status, 0) << got.err;
    EXPECT_TRUE(got.out.starts_with("Started ")) << got.out;
    EXPECT_NE(got.out.find(todo.display_id), std::string::npos) << got.out;

    // One deadline covers both this wait and the last one.
    const auto deadline = std::chrono::steady_clock::now() + 120s;
    while (!fs::exists(ran) && std::chrono::steady_clock::now() < deadline) std::this_thread::sleep_for(20ms);
    EXPECT_TRUE(cli_test::read_file(ran).starts_with(todo.display_id + "\n--yolo\n")) << cli_test::read_file(ran);
    const auto rows = host.store().app_snapshot(std::nullopt, std::nullopt).value().execution_terminals;
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0].kind, "codex");
    EXPECT_EQ(rows[0].todo_id, todo.id);

    (void)terminals.close(rows[0].pty_id);
    // Waits for the extra shares of the app to be dropped, because `terminals` is destroyed before
    // `host`, whose app still points to it.
    while (host.app_ptr().use_count() > idle_shares && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(20ms);
    }
}

}  // namespace
