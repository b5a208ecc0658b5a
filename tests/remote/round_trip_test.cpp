/*
 * Runs the desktop half of three command rows against a live server process. The fixture learns
 * the server's port from its first output line, and each call then looks a row up by name, runs it
 * with a context that points at one `DesktopRemote`, and parses the text it answers. A tunnel has
 * to be started first, because its answer carries the base URL that later `remote_invoke` calls
 * pass back. Two more tests need no server: they check the rows' flags and how unreadable input or
 * a missing remote mode is refused.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <regex>
#include <string>

#include "base/json.h"
#include "commands/command_table.h"
#include "remote/desktop_remote.h"
#include "remote/remote_support.h"
#include "server/program_runner.h"
#include "support/temp_dir.h"

// The window's remote mode end to end: the command table's rows start the tunnel through the
// fake ssh to a real task server and run commands on that server's database.
namespace {

using base::Json;

// Stores the bare pointer, so the remote object must outlive the context. Null gives a context
// without remote connections.
commands::DesktopContext context_with(commands::RemoteMode* remote) {
    commands::DesktopContext context;
    context.remote = remote;
    return context;
}

class RemoteRoundTrip : public ::testing::Test {
protected:
    // The server is started with port 0, so its first line is where the test learns the real port.
    // A fatal failure here keeps the test body from running.
    void SetUp() override {
        const auto first = server_.read_line();
        ASSERT_TRUE(first.has_value()) << server_.finish().err;
        static const std::regex kFirst(R"(plovendale-server listening on http://127\.0\.0\.1:(\d+) \(db: .*\))");
        std::smatch m;
        ASSERT_TRUE(std::regex_match(*first, m, kFirst)) << *first;
        server_port_ = static_cast<std::uint16_t>(std::stoi(m[1]));
    }

    // Runs a row's desktop half as the window's invoke handler does; the answer parsed.
    Json run(std::string_view name, const Json& args) {
        const auto* row = commands::find_command(name);
        // A fatal assertion cannot be used in a function that returns a value, so the failure is
        // recorded here and the null row is then left by hand.
        EXPECT_NE(row, nullptr) << name;
        if (row == nullptr) return nullptr;
        const auto answer = row->run_on_desktop(context_, commands::CommandCall(args));
        // The streamed `error()` is evaluated only when the check fails, which is when an error
        // exists.
        EXPECT_TRUE(answer.has_value()) << name << ": " << answer.error();
        return answer ? Json::parse(*answer) : Json();
    }

    Json remote(const std::string& base_url, std::string_view command, const Json& args) {
        // Two layers of arguments: the outer `input` is for `remote_invoke` itself, while `args`
        // is what the named command gets and may hold an `input` of its own.
        return run("remote_invoke", {{"input", {{"baseUrl", base_url}, {"command", command}, {"args", args}}}});
    }

    // Declaration order matters: the server's arguments use `tmp_`, and `context_` keeps the
    // address of `desktop_`. Destruction runs backwards, so the remote goes before the server, and
    // both before the fake ssh and the directory.
    test_support::TempDir tmp_;
    remote_test::FakeSsh ssh_;
    program_test::Program server_{std::string(KESTROVAN_BINARY_DIR) + "/apps/plovendale_server",
                                  {"--port", "0", "--db", (tmp_ / "remote.sqlite3").string()},
                                  {"PATH=/usr/bin:/bin", "HOME=" + tmp_.path().string()}};
    std::uint16_t server_port_ = 0;
    // Generous: the fake ssh is a Python script, slow to start on a busy machine.
    remote::DesktopRemote desktop_{platform::system_process_runner(), {.open_wait = std::chrono::seconds(120)}};
    commands::DesktopContext context_ = context_with(&desktop_);
};

TEST_F(RemoteRoundTrip, CreatesAProjectAndATaskOnTheServerAndReadsThemBack) {
    const auto tunnel = run("start_remote_tunnel", {{"input", {{"sshHost", "wsl"}, {"serverPort", server_port_}}}});
    ASSERT_TRUE(tunnel.is_object());
    const auto base_url = tunnel.at("baseUrl").get<std::string>();
    EXPECT_EQ(tunnel.at("serverPort"), server_port_);
    EXPECT_EQ(tunnel.at("sshHost"), "wsl");

    const auto project = remote(
        base_url, "create_project",
        {{"input", {{"name", "Over there"}, {"workingDirectory", tmp_.path().string()}, {"displayIdPrefix", "ot"}}}});
    const auto project_id = project.at("selectedProjectId").get<std::int64_t>();
    const auto task =
        remote(base_url, "create_todo", {{"input", {{"projectId", project_id}, {"title", "Remote task"}}}});
    const auto todo_id = task.at("selectedTodoId").get<std::int64_t>();

    const auto snapshot = remote(base_url, "app_snapshot", {{"projectId", project_id}, {"todoId", todo_id}});
    EXPECT_EQ(snapshot.at("selectedTodoId"), todo_id);
    ASSERT_EQ(snapshot.at("projects").size(), 1u);
    EXPECT_EQ(snapshot.at("projects")[0].at("name"), "Over there");
    ASSERT_EQ(snapshot.at("todos").size(), 1u);
    EXPECT_EQ(snapshot.at("todos")[0].at("title"), "Remote task");
    // The prefix was given as `ot`; the server stores it in capitals and numbers the project's
    // first task 1.
    EXPECT_EQ(snapshot.at("todos")[0].at("displayId"), "OT-1");

    // A command the server refuses fails with the server's text.
    const auto* invoke = commands::find_command("remote_invoke");
    // Called on the row directly, since `run` would count the expected error as a test failure.
    const auto refused = invoke->run_on_desktop(
        context_,
        commands::CommandCall(Json{{"input", {{"baseUrl", base_url}, {"command", "delete_todo"}, {"args", nullptr}}}}));
    ASSERT_FALSE(refused.has_value());
    EXPECT_EQ(refused.error(), "command \"delete_todo\" is not supported over a remote connection yet");

    EXPECT_EQ(run("stop_remote_tunnel", Json::object()), Json(nullptr));
    // The old base URL is used again on purpose: with the tunnel gone nothing listens on its port.
    // Leaving out `args` is accepted, so the error comes from connecting and not from reading the
    // input.
    const auto after = invoke->run_on_desktop(
        context_, commands::CommandCall(Json{{"input", {{"baseUrl", base_url}, {"command", "app_settings"}}}}));
    ASSERT_FALSE(after.has_value());
    EXPECT_EQ(after.error(), "cannot connect to remote Plovendale server: Connection refused");
}

TEST(RemoteRows, RunOffTheWindowThreadWhereTheyMayWait) {
    EXPECT_TRUE(commands::find_command("remote_invoke")->asynchronous);
    EXPECT_TRUE(commands::find_command("start_remote_tunnel")->asynchronous);
    EXPECT_FALSE(commands::find_command("stop_remote_tunnel")->asynchronous);
    for (const char* name : {"remote_invoke", "start_remote_tunnel", "stop_remote_tunnel"}) {
        EXPECT_EQ(commands::find_command(name)->run_in_db, nullptr) << name << " is not served remotely";
    }
}

// Both refuse an input they cannot read in the window's words, which name the key, as every other
// command does; nothing starts.
TEST(RemoteRows, ArgumentsAreReadBeforeAnythingStarts) {
    // No fake ssh is set up, as each case must be refused before a process would be started.
    remote::DesktopRemote desktop;
    const commands::DesktopContext context = context_with(&desktop);
    struct Case {
        const char* command;
        Json input;
    };
    // In order: a port above 65535, a missing host, a missing base URL, and a base URL that is a
    // number instead of text.
    const Case cases[] = {
        {"start_remote_tunnel", {{"sshHost", "box"}, {"serverPort", 70000}}},
        {"start_remote_tunnel", {{"serverPort", 22}}},
        {"remote_invoke", {{"command", "app_settings"}}},
        {"remote_invoke", {{"baseUrl", 7}, {"command", "app_settings"}}},
    };
    for (const auto& c : cases) {
        const auto refused =
            commands::find_command(c.command)->run_on_desktop(context, commands::CommandCall(Json{{"input", c.input}}));
        ASSERT_FALSE(refused.has_value()) << c.command << " " << c.input;
        const std::string prefix = std::string("invalid args `input` for command `") + c.command + "`: ";
        EXPECT_TRUE(refused.error().starts_with(prefix)) << refused.error();
        // The reason after the prefix is left open, but there must be one.
        EXPECT_GT(refused.error().size(), prefix.size()) << refused.error();
    }
    const auto* start = commands::find_command("start_remote_tunnel");
    const commands::DesktopContext without = context_with(nullptr);
    // The input is well formed this time, so the refusal can only come from the null remote.
    const auto missing =
        start->run_on_desktop(without, commands::CommandCall(Json{{"input", {{"sshHost", "box"}, {"serverPort", 1}}}}));
    ASSERT_FALSE(missing.has_value());
    EXPECT_EQ(missing.error(), "remote connections are not available here");
}

}  // namespace
