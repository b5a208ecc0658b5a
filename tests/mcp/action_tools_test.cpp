/*
 * Drives the action tools end to end: the tests send tools/call requests over HTTP to a running
 * server, then check the answer against what is left on disk, in the fake shell's records and in
 * the terminals. The fixture gives the shell its terminals and makes a project with one task
 * before it starts the server. A script runs beside the test in a terminal, so its output may be
 * read only after its exit event has been seen. TearDown then waits until the terminal threads
 * have let go of the shell handle.
 */
#include "mcp/action_tools.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>

#include "mcp_host.h"
#include "pty/pty_state.h"
#include "support/temp_dir.h"

namespace {

namespace fs = std::filesystem;
using base::Json;
using namespace std::chrono_literals;

// Polls every 20 ms for up to 120 seconds. The condition is tested before the clock, so one that
// already holds returns at once without sleeping. A timeout gives false and reports nothing
// itself.
bool eventually(const std::function<bool()>& done) {
    const auto deadline = std::chrono::steady_clock::now() + 120s;
    while (!done()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::sleep_for(20ms);
    }
    return true;
}

using test_support::read_file;

void write_file(const fs::path& path, const std::string& text) {
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << text;
}

// The agents' action tools through the real MCP server, with its token, and real terminals.
class ActionTools : public ::testing::Test {
protected:
    void SetUp() override {
        host_.app().terminals = &terminals_;
        project_ = host_.add_project("Garden", "G");
        todo_ = host_.add_todo(project_, "Water the roses").id;
        host_.start();
        // Counted after the start, so the server thread's own share is part of the baseline.
        // Counted earlier, the number would be too low for TearDown to reach while the server
        // still runs.
        idle_shares_ = host_.app_ptr().use_count();
    }

    void TearDown() override {
        // The terminal threads hold a share of the shell handle until they end.
        EXPECT_TRUE(eventually([&] { return host_.app_ptr().use_count() <= idle_shares_; }));
    }

    // The tool's value, or the failure's message as {"error": text}.
    Json call(std::string_view tool, Json arguments) {
        const Json response = host_.rpc(Json{{"id", 7},
                                             {"jsonrpc", "2.0"},
                                             {"method", "tools/call"},
                                             {"params", {{"name", tool}, {"arguments", std::move(arguments)}}}});
        // A refused call comes back as a JSON-RPC error. A successful one carries its value as
        // JSON text inside the first content item, which needs a second parse.
        if (response.contains("error")) return Json{{"error", response["error"]["message"]}};
        return base::parse_json(response["result"]["content"][0]["text"].get<std::string>()).value();
    }

    // Searches all events recorded so far on every poll, so an exit that came before this call is
    // found too. Gives nullopt if no exit event for this terminal shows up in time.
    std::optional<int> wait_for_exit(std::int64_t pty_id) {
        const std::string event = "pty:exit:" + std::to_string(pty_id);
        std::optional<int> code;
        eventually([&] {
            for (const auto& e : host_.app().emitted()) {
                if (e.event == event) code = base::parse_json(e.payload).value()["exitCode"].get<int>();
            }
            return code.has_value();
        });
        return code;
    }

    fs::path actions() const { return host_.dir() / "actions"; }

    mcp_test::Host host_;
    pty::PtyState terminals_;
    std::int64_t project_ = 0;
    std::int64_t todo_ = 0;
    long idle_shares_ = 0;
};

TEST_F(ActionTools, CreateThenListActions) {
    const Json created = call("create_action", Json{{"projectId", project_},
                                                    {"fileName", " check.py "},
                                                    {"runtime", "python"},
                                                    {"title", " Check "},
                                                    {"description", " keeps spaces "}});
    ASSERT_TRUE(created.contains("actions")) << created.dump();
    // The built-in open-folder action and the new script.
    ASSERT_EQ(created["actions"].size(), 2u);
    EXPECT_NE(read_file(actions() / "check.py").find("keeps spaces"), std::string::npos);

    // Without a project the most recently used one is meant.
    const Json listed = call("list_actions", Json::object());
    EXPECT_EQ(listed, created);
    std::vector<std::string> names;
    for (const auto& action : listed["actions"]) names.push_back(action["fileName"].get<std::string>());
    EXPECT_EQ(names, (std::vector<std::string>{"kestrovan:open-folder", "check.py"}));

    struct Case {
        Json arguments;
        std::string error;
    };
    // Each case breaks one thing. The last one relies on the check.py created above, so it must
    // come after that call.
    const Case cases[] = {
        {Json{{"fileName", "x.sh"}, {"title", "X"}}, "tool requires runtime"},
        {Json{{"fileName", "x.sh"}, {"runtime", "shell"}}, "tool requires title"},
        {Json{{"fileName", "x.sh"}, {"runtime", "ruby"}, {"title", "X"}}, "unknown action runtime: ruby"},
        {Json{{"fileName", "check.py"}, {"runtime", "python"}, {"title", "X"}}, "action already exists: check.py"},
    };
    for (const auto& c : cases) EXPECT_EQ(call("create_action", c.arguments), (Json{{"error", c.error}}));
}

TEST_F(ActionTools, RunActionPassesHostileValuesAsSeparateArguments) {
    // The script ends each argument with a NUL byte, because the values themselves hold quotes and
    // newlines, and then adds the task's display id from its environment.
    write_file(actions() / "echo.py",
               "#!/usr/bin/env python3\n# title: Echo\n# arg: text string required\n# arg: on boolean optional\n"
               "import os, sys\n"
               "out = open(os.path.join(os.environ['KESTROVAN_PROJECT_DIR'], 'out'), 'w')\n"
               "for a in sys.argv[1:]: out.write(a + '\\0')\n"
               "out.write(os.environ.get('KESTROVAN_TODO_DISPLAY_ID', '-') + '\\0')\n");
    // Holds quotes, both forms of command substitution, a newline and semicolons. If a shell read
    // any of it as code, touch would leave a file named PWNED.
    const std::string hostile = "a'b\"c $(touch PWNED) `touch PWNED`\nnext; touch PWNED;";
    const Json ran = call("run_action", Json{{"projectId", project_},
                                             {"todoId", todo_},
                                             {"fileName", "echo.py"},
                                             {"arguments", {{"text", hostile}, {"on", true}}}});
    ASSERT_TRUE(ran.contains("run")) << ran.dump();
    const Json run = ran["run"];
    EXPECT_EQ(run["state"], "running");
    EXPECT_EQ(run["todoId"], todo_);
    // The recorded command is a plain join with spaces and no quoting. It can't show where one
    // argument ends, so the out file has to prove that.
    EXPECT_EQ(run["command"], "python3 " + (actions() / "echo.py").string() + " " + hostile + " true");
    ASSERT_TRUE(run["ptyId"].is_number_integer());
    const auto pty_id = run["ptyId"].get<std::int64_t>();
    EXPECT_EQ(wait_for_exit(pty_id), 0);
    const auto display_id = host_.store().get_todo(todo_).value().display_id;
    // The NUL is added as a char. As the string literal "\0" it would count as empty text and add
    // nothing.
    EXPECT_EQ(read_file(host_.dir() / "out"), hostile + '\0' + "true" + '\0' + display_id + '\0');
    EXPECT_FALSE(fs::exists(host_.dir() / "PWNED"));
    auto session = terminals_.session(pty_id);
    ASSERT_TRUE(session.has_value());

    // A required argument left out starts nothing.
    const auto before = terminals_.session_count();
    // No projectId is given, so the most recently used project is meant here too.
    EXPECT_EQ(call("run_action", Json{{"fileName", "echo.py"}}),
              (Json{{"error", "missing required action argument: text"}}));
    EXPECT_EQ(terminals_.session_count(), before);
}

TEST_F(ActionTools, RunOpenFolderRecordsAFinishedRun) {
    const Json ran = call("run_action", Json{{"fileName", "kestrovan:open-folder"}, {"todoId", "G-5"}});
    ASSERT_TRUE(ran.contains("run")) << ran.dump();
    EXPECT_EQ(ran["run"]["state"], "succeeded");
    EXPECT_EQ(ran["run"]["exitCode"], 0);
    EXPECT_TRUE(ran["run"]["ptyId"].is_null());
    // A display id is no task reference here.
    EXPECT_TRUE(ran["run"]["todoId"].is_null());
    const auto opened = host_.app().opened();
    ASSERT_EQ(opened.size(), 1u);
    EXPECT_EQ(opened[0].path, host_.dir().string());

    const auto other = host_.add_project("Other", "O");
    const auto foreign = host_.add_todo(other, "Elsewhere").id;
    EXPECT_EQ(
        call("run_action", Json{{"projectId", project_}, {"fileName", "kestrovan:open-folder"}, {"todoId", foreign}}),
        (Json{{"error", "todo does not belong to action project"}}));
    EXPECT_EQ(call("run_action",
                   Json{{"projectId", project_}, {"fileName", "kestrovan:open-folder"}, {"arguments", {{"x", 1}}}}),
              (Json{{"error", "unknown action argument: x"}}));
    // Still the one folder from the first call: both refusals came before anything was opened.
    EXPECT_EQ(host_.app().opened().size(), 1u);
}

}  // namespace
