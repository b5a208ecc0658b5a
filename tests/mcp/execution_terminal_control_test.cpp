/*
 * Checks the two halves of handing a task to a coding agent: the prompt text built for it, and the
 * request that starts the agent in a terminal. The prompt tests are pure: they fill a snapshot in
 * memory and compare the returned string, with no server or store. The terminal test writes a
 * shell script that stands in for codex, stores its path in the settings, starts the real server
 * and sends the request through the command line's client. The script records its arguments and
 * environment in a file, which the test reads back.
 */
#include "mcp/execution_terminal_control.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "cli/control_client.h"
#include "mcp_host.h"
#include "pty/pty_state.h"

namespace {

namespace fs = std::filesystem;
using base::Json;
using namespace std::chrono_literals;

// The snapshot holds its own copy of the project. Tests change the separate project member and
// pass that one to the prompt, so such changes don't reach snapshot.projects. The space in the
// binary path makes the quotes in the printed commands matter.
struct Fixture {
    core::AppSnapshot snapshot;
    core::ProjectSummary project;

    Fixture() {
        snapshot.kestrovan_binary_path = "/opt/k t/kestrovan";
        project.id = 1;
        project.name = "Shop";
        project.working_directory = "/src/shop";
        project.ai_task_description_mode = "task";
        snapshot.projects = {project};
    }
    core::TodoSummary& add(std::int64_t id, std::string display_id, std::optional<std::int64_t> parent = {}) {
        core::TodoSummary todo;
        todo.id = id;
        todo.project_id = 1;
        todo.display_id = std::move(display_id);
        todo.title = "Title " + todo.display_id;
        todo.parent_id = parent;
        snapshot.todos.push_back(todo);
        return snapshot.todos.back();
    }
};

TEST(ExecutionPrompt, WholeTextOfATaskWithoutDescription) {
    Fixture f;
    f.add(5, "S-5");
    // The last argument is the extra instructions. Blank text counts as none, so the expected
    // prompt ends with the artifacts and has no such section. The port is repeated in each command
    // line.
    const std::string prompt = mcp::execution_terminal_prompt(f.snapshot, f.snapshot.todos[0], f.project, 4100, "  ");
    // Compared as a whole, so any change of wording, order or blank lines has to be made here as
    // well. With no artifact path set, the "Artifact file: " line keeps its trailing space.
    const std::string want =
        "Task: S-5: Title S-5\n"
        "Project: Shop\n"
        "Working directory: /src/shop\n"
        "Current state: To Do\n"
        "\n"
        "Required Kestrovan updates:\n"
        "- CRITICAL, NON-NEGOTIABLE, EVERY TURN: whenever you are actively working, S-5 MUST be Delegated, and the "
        "instant you finish replying it MUST be in Review - Ready to Test or Needs Feedback.\n"
        "- When you finish any work pass, immediately move S-5 back to Review: set it to Ready to Test if the user "
        "can test the result, or Needs Feedback if you need user input.\n"
        "- When you set S-5 to Ready to Test, explain what changed.\n"
        "- If blocked by an external dependency, set S-5 to Blocked and explain why.\n"
        "- Read the task artifacts after the task description/context; use them as the durable summary before "
        "making changes.\n"
        "\n"
        "Use the kestrovan CLI for updates. Run these commands from a shell:\n"
        "- Set state: \"/opt/k t/kestrovan\" state \"Ready to Test\" -m \"what changed\" --todo S-5 --port 4100\n"
        "- Leave a message: \"/opt/k t/kestrovan\" message \"your note\" --todo S-5 --port 4100\n"
        "- Read this task and messages: \"/opt/k t/kestrovan\" get --todo S-5 --port 4100\n"
        "Valid states: Icebox, To Do, Doing, Blocked, Delegated, Waiting, Ready to Test, Needs Feedback, Done, "
        "Archived.\n"
        "\n"
        "Task description:\n"
        "(No task description provided.)\n"
        "\n"
        "Task artifacts:\n"
        "Artifact file: \n"
        "(No task artifacts yet.)";
    EXPECT_EQ(prompt, want);
}

TEST(ExecutionPrompt, DescriptionModesNotesRepliesAndExtraInstructions) {
    Fixture f;
    // The spaces around this text, and around the notes, artifacts and instructions below, are
    // trimmed in the prompt: " grand " is expected as "grand".
    f.add(1, "S-1").description_markdown = " grand ";
    f.add(2, "S-2", 1);
    auto& task = f.add(3, "S-3", 2);
    task.description_markdown = "mine\n";
    task.active_working_directory = "/src/S-3";
    task.artifact_markdown_path = "/a/S-3.md";
    task.artifact_markdown = " found it \n";
    f.project.ai_default_include_project_notes = true;
    f.project.notes_markdown = "  notes  ";
    auto message = [](std::int64_t todo, std::string type, std::optional<std::string> delivery, std::string body) {
        core::MessageSummary m;
        m.todo_id = todo;
        m.actor_name = "Ann";
        m.actor_type = std::move(type);
        m.delivery = std::move(delivery);
        m.body = std::move(body);
        return m;
    };
    // Only the first message may appear as a pending reply. Each of the others misses one
    // condition: it is already delivered, written by an agent, or belongs to another task.
    f.snapshot.messages = {message(3, "human", "Pending for next session", "please"),
                           message(3, "human", "Delivered to session", "old"),
                           message(3, "agent", "Pending for next session", "agent's"),
                           message(2, "human", "Pending for next session", "other task")};
    // Stays valid because no task is added after this point. The later change to the first task's
    // parent is made in place.
    const auto& todo = f.snapshot.todos[2];

    f.project.ai_task_description_mode = "ancestry";
    const std::string ancestry = mcp::execution_terminal_prompt(f.snapshot, todo, f.project, 1, " go ");
    // The task's own active directory takes the place of the project's /src/shop.
    EXPECT_NE(ancestry.find("Working directory: /src/S-3\n"), std::string::npos);
    // The chain is printed from the root down, S-1, S-2, S-3, although the parent links run
    // upwards from S-3. S-2 has no description and still gets its heading, with the placeholder
    // text below it.
    EXPECT_NE(ancestry.find("Archived.\n\nTask description context:\nParent task S-1: Title S-1\ngrand\n\n"
                            "Parent task S-2: Title S-2\n(No task description provided.)\n\n"
                            "Current task S-3: Title S-3\nmine\n\nTask artifacts:\nArtifact file: /a/S-3.md\n"
                            "found it\n\nProject notes:\nnotes\n\nPending human replies:\n- Ann: please\n\n"
                            "Additional instructions:\ngo"),
              std::string::npos)
        << ancestry;
    EXPECT_TRUE(ancestry.ends_with("Additional instructions:\ngo"));

    // A task without ancestors gets the single form; a cycle of parents ends the chain.
    const std::string single = mcp::execution_terminal_prompt(f.snapshot, f.snapshot.todos[0], f.project, 1, {});
    EXPECT_EQ(single.find("Task description context:"), std::string::npos) << single;
    EXPECT_NE(single.find("Task description:\ngrand\n"), std::string::npos) << single;
    // The parents now form a ring: S-3 to S-2 to S-1 and back to S-3. The walk from S-3 must stop
    // when it meets S-3 again, which leaves S-1 as the topmost parent, as before.
    f.snapshot.todos[0].parent_id = 3;
    const std::string cycle = mcp::execution_terminal_prompt(f.snapshot, todo, f.project, 1, std::nullopt);
    EXPECT_NE(cycle.find("Task description context:\nParent task S-1"), std::string::npos);

    f.project.ai_task_description_mode = "none";
    const std::string none = mcp::execution_terminal_prompt(f.snapshot, todo, f.project, 1, std::nullopt);
    // In this mode the whole description section is gone, heading included, so the artifacts
    // follow directly after the list of states.
    EXPECT_NE(none.find("Archived.\n\nTask artifacts:\n"), std::string::npos);
    EXPECT_EQ(none.find("Task description"), std::string::npos);
}

// The codex verb's request through the real MCP server, with a fake codex CLI in a real terminal.
class StartExecutionTerminal : public ::testing::Test {
protected:
    // The server is not started here. The test does that itself, after the terminals and the codex
    // path are in place.
    void SetUp() override {
        host_.app().terminals = &terminals_;
        project_ = host_.add_project("Garden", "G");
        todo_ = host_.add_todo(project_, "Water the roses");
        const fs::path fake = host_.dir() / "fake-codex";
        // Prints each argument on a line of its own, then the task's display id, and stays alive
        // for another second. The temporary stream is closed at the end of the statement, so the
        // script is complete on disk before anything runs it.
        std::ofstream(fake) << "#!/bin/sh\nprintf '%s\\n' \"$@\" \"$KESTROVAN_TODO_DISPLAY_ID\" > "
                            << (host_.dir() / "codex-ran").string() << "\nsleep 1\n";
        fs::permissions(fake, fs::perms::owner_all);
        // The settings row is made on first read.
        ASSERT_TRUE(host_.store().app_settings().has_value());
        // An UPDATE that matches no row still succeeds, so without the read above the path could
        // be lost silently.
        auto locked = host_.store().lock_conn();
        ASSERT_TRUE(locked.conn().execute_batch("UPDATE app_settings SET codex_path = '" + fake.string() + "'"));
    }

    void TearDown() override {
        // The terminals to close are found through the store, which lists those started for tasks.
        // After closing them the fixture waits for their threads to give up the shell handle,
        // since the members are destroyed right after this.
        const auto snapshot = host_.store().app_snapshot(std::nullopt, std::nullopt);
        ASSERT_TRUE(snapshot.has_value());
        for (const auto& terminal : snapshot->execution_terminals) {
            (void)terminals_.close(terminal.pty_id);
        }
        const auto deadline = std::chrono::steady_clock::now() + 120s;
        while (host_.app_ptr().use_count() > idle_shares_ && std::chrono::steady_clock::now() < deadline) {
            std::this_thread::sleep_for(20ms);
        }
    }

    mcp_test::Host host_;
    pty::PtyState terminals_;
    std::int64_t project_ = 0;
    core::Todo todo_;
    // Replaced by the measured count once the server runs.
    long idle_shares_ = 2;
};

TEST_F(StartExecutionTerminal, CodexStartsInATerminalOfTheTask) {
    host_.start();
    idle_shares_ = host_.app_ptr().use_count();
    // The kind is sent with spaces and a capital letter and comes back as "codex". The taskId
    // holds the display id, and the answer names the task by its number.
    auto answer =
        cli::call_method(host_.port(), host_.token(), "kestrovan/start_execution_terminal",
                         Json{{"kind", " Codex "}, {"senderName", "Agent CLI"}, {"taskId", todo_.display_id}});
    ASSERT_TRUE(answer.has_value()) << answer.error();
    const Json& terminal = (*answer)["terminal"];
    EXPECT_EQ(terminal["kind"], "codex");
    EXPECT_EQ(terminal["todoId"], todo_.id);
    EXPECT_EQ((*answer)["todo"]["id"], todo_.id);

    const fs::path ran = host_.dir() / "codex-ran";
    const auto deadline = std::chrono::steady_clock::now() + 120s;
    while (!fs::exists(ran) && std::chrono::steady_clock::now() < deadline) std::this_thread::sleep_for(20ms);
    std::ifstream in(ran);
    std::stringstream text;
    text << in.rdbuf();
    // The first line is the first argument the script was given. The last line comes from its
    // environment, which shows that the terminal was started for this task.
    EXPECT_TRUE(text.str().starts_with("--yolo\n")) << text.str();
    EXPECT_TRUE(text.str().ends_with("\n" + todo_.display_id + "\n")) << text.str();

    struct Case {
        Json params;
        std::string error;
    };
    // A kind that is a number or blank is treated like a missing one, while an unknown word gets
    // its own message. The empty request lacks both kind and task, and the task is what gets
    // reported.
    const Case cases[] = {
        {Json{{"todoId", todo_.id}, {"kind", "omp"}}, "kind must be codex or claude"},
        {Json{{"todoId", todo_.id}, {"kind", 3}}, "tool requires kind"},
        {Json{{"todoId", todo_.id}, {"kind", "  "}}, "tool requires kind"},
        {Json::object(), "tool requires todoId or taskId"},
    };
    for (const auto& c : cases) {
        auto refused = cli::call_method(host_.port(), host_.token(), "kestrovan/start_execution_terminal", c.params);
        ASSERT_FALSE(refused.has_value()) << c.params.dump();
        EXPECT_EQ(refused.error(), c.error);
    }
}

}  // namespace
