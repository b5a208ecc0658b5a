/*
 * Checks the server binary from outside, through its command line, its first output line and its
 * HTTP answers. For each test the fixture starts a fresh process with a database in a new
 * temporary directory, learns the port from the line it prints and keeps it for later requests. A
 * request goes through send(), which wraps a command name and arguments in an envelope and returns
 * the answer both parsed and as raw text. The tests then run a table of commands in a fixed order,
 * fetch a snapshot of several megabytes, and read back what was created. State lives in the
 * process and its database, so within one test each command sees the effects of those before it.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <map>
#include <optional>
#include <regex>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "base/json.h"
#include "server/dispatch.h"
#include "server/loopback_client.h"
#include "server/program_runner.h"
#include "support/temp_dir.h"

// The built task server driven as the desktop's remote client drives it: one POST /command per
// request over 127.0.0.1, answers read back as JSON.
namespace {

using program_test::Program;

const std::string kBinary = std::string(KESTROVAN_BINARY_DIR) + "/apps/plovendale_server";

// The same body is kept twice because parsing drops the order of keys: raw is what the key-order
// checks read, while body is for looking up members.
struct Answer {
    std::string status_line;
    std::string raw;
    base::Json body;  // discarded when the body was not JSON
};

class RemoteCommandsTest : public ::testing::Test {
protected:
    // A fatal assertion here makes GoogleTest skip the test body, so no test runs against a port
    // that was not learnt.
    void SetUp() override {
        // Port 0 lets the system pick a free port, so parallel runs do not collide. HOME and the
        // database both point into the temporary directory, which keeps the test away from the
        // user's own files.
        program_.emplace(kBinary, std::vector<std::string>{"-p", "0", "--db", (tmp_ / "tasks.sqlite3").string()},
                         std::vector<std::string>{"PATH=/usr/bin:/bin", "HOME=" + tmp_.path().string()});
        ASSERT_TRUE(program_->started());
        // Reading this line is also the wait for start-up: the port is known only after the server
        // has announced it. If no line comes, the process's error output becomes the failure
        // message.
        const auto first = program_->read_line();
        ASSERT_TRUE(first.has_value()) << program_->finish().err;
        static const std::regex kFirst(R"(plovendale-server listening on http://127\.0\.0\.1:(\d+) \(db: .*\))");
        std::smatch m;
        // regex_match needs the whole line to fit, so extra text before or after the announcement
        // fails too. The first group holds the digits of the port.
        ASSERT_TRUE(std::regex_match(*first, m, kFirst)) << *first;
        port_ = static_cast<std::uint16_t>(std::stoi(m[1]));
    }

    Answer send(std::string_view command, const base::Json& args) {
        base::Json body = {{"command", command}};
        // Null arguments leave the key out instead of sending a null: send("stop_timer",
        // base::Json()) posts {"command":"stop_timer"}.
        if (!args.is_null()) body["args"] = args;
        const std::string text = base::dump_compact(body);
        // Content-Length is taken from the serialized text, so it counts bytes and stays right for
        // text outside ASCII.
        const auto reply = loopback_test::round_trip(
            port_, "POST /command HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port_) +
                       "\r\nContent-Length: " + std::to_string(text.size()) + "\r\n\r\n" + text);
        // With exceptions switched off, a body that is not JSON gives a discarded value, and the
        // test can still report the status line and raw text.
        return {reply.status_line, reply.body, base::Json::parse(reply.body, nullptr, false)};
    }

    // Members are destroyed in reverse order, so program_ goes before tmp_ and the server does not
    // outlive the directory object that holds its database.
    test_support::TempDir tmp_;
    std::optional<Program> program_;
    std::uint16_t port_ = 0;
};

// Ids learnt from earlier answers, written into later arguments in place of "$NAME".
using Ids = std::map<std::string, base::Json>;

std::string with_ids(std::string text, const Ids& ids) {
    for (const auto& [name, value] : ids) {
        const std::string mark = "$" + name;
        // The search starts again from the front after each replacement, so it ends only because a
        // value does not contain its own mark.
        for (auto at = text.find(mark); at != std::string::npos; at = text.find(mark)) {
            text.replace(at, mark.size(), base::dump_compact(value));
        }
    }
    return text;
}

// The first time log and the first message of the task $T1, once a snapshot shows them.
void learn_from_snapshot(const base::Json& data, Ids& ids) {
    // Some commands may answer with data that is not an object, and value() throws on those, so
    // they are passed over.
    if (!data.is_object()) return;
    for (const auto& todo : data.value("todos", base::Json::array())) {
        // Before T1 is learnt, operator[] adds a null entry for it, which a task with a number for
        // its id does not equal. The test loop therefore stores a captured T1 before it calls this
        // function.
        if (todo.value("id", base::Json()) != ids["T1"]) continue;
        const auto logs = todo.value("timeLogs", base::Json::array());
        // An empty list leaves the earlier LOG in place. While there are logs, each snapshot
        // overwrites it with the first one's id.
        if (!logs.empty()) ids["LOG"] = logs.front().at("id");
    }
    for (const auto& message : data.value("messages", base::Json::array())) {
        if (message.value("todoId", base::Json()) == ids["T1"]) {
            ids["MSG"] = message.at("id");
            break;
        }
    }
}

TEST_F(RemoteCommandsTest, EveryServedCommandAnswersOverTheWire) {
    const std::string folder = tmp_.path().string();
    struct Case {
        std::string command;
        std::string args;     // JSON text with "$NAME" ids; empty for none
        std::string capture;  // learns the answer's selected project ("P…") or task ("T…")
    };
    // Kept apart from the cases below because only those are compared with the served names. That
    // is why create_project and create_todo appear again there.
    const std::vector<Case> setup = {
        {"create_project",
         R"({"input":{"name":"Alpha","workingDirectory":")" + folder + R"(","displayIdPrefix":"AL"}})", "P1"},
        {"create_project", R"({"input":{"name":"Beta","workingDirectory":")" + folder + R"(","displayIdPrefix":"BE"}})",
         "P2"},
        {"create_todo", R"({"input":{"projectId":$P1,"title":"First"}})", "T1"},
        {"create_todo", R"({"input":{"projectId":$P1,"title":"Second"}})", "T2"},
    };
    // In an order where each command finds what it needs; every served name once.
    const std::vector<Case> cases = {
        {"add_manual_time_log", R"({"input":{"todoId":$T1,"durationSeconds":60}})", ""},
        {"update_time_log_duration", R"({"input":{"timeLogId":$LOG,"durationSeconds":120}})", ""},
        {"delete_time_log", R"({"input":{"timeLogId":$LOG}})", ""},
        {"add_todo_dependency", R"({"input":{"todoId":$T1,"dependsOnTodoId":$T2}})", ""},
        {"remove_todo_dependency", R"({"input":{"todoId":$T1,"dependsOnTodoId":$T2}})", ""},
        {"app_settings", "", ""},
        {"app_snapshot", R"({"projectId":$P1,"todoId":$T1})", ""},
        {"message_todo", R"({"input":{"todoId":$T1,"message":"hello","actorName":"Remote"}})", ""},
        {"mark_todo_messages_read", R"({"input":{"todoId":$T1}})", ""},
        {"delete_message", R"({"input":{"messageId":$MSG}})", ""},
        {"clear_todo_messages", R"({"input":{"todoId":$T1}})", ""},
        {"create_project",
         R"({"input":{"name":"Gamma","workingDirectory":")" + folder + R"(","displayIdPrefix":"GA"}})", ""},
        {"create_subtask", R"({"input":{"parentTodoId":$T1,"title":"Child"}})", ""},
        {"create_todo", R"({"input":{"projectId":$P1,"title":"","descriptionMarkdown":"Untitled work"}})", ""},
        {"link_project", R"({"input":{"parentProjectId":$P1,"childProjectId":$P2}})", ""},
        {"reorder_project_link", R"({"input":{"parentProjectId":$P1,"childProjectId":$P2,"newIndex":0}})", ""},
        {"unlink_project", R"({"input":{"parentProjectId":$P1,"childProjectId":$P2}})", ""},
        {"record_project_use", R"({"input":{"projectId":$P2}})", ""},
        {"record_prompt_copied", R"({"input":{"todoId":$T1}})", ""},
        {"regenerate_mcp_token", "", ""},
        {"reorder_todo", R"({"input":{"todoId":$T2,"newIndex":0}})", ""},
        {"set_markdown_editor_mode", R"({"input":{"mode":"raw"}})", ""},
        {"set_markdown_toc_hidden", R"({"input":{"hidden":true}})", ""},
        {"set_markdown_toc_width", R"({"input":{"target":"artifact","width":200}})", ""},
        {"set_task_detail_description_width", R"({"input":{"width":500}})", ""},
        {"set_task_details_rail_hidden", R"({"input":{"hidden":true}})", ""},
        {"set_task_list_width", R"({"input":{"width":300}})", ""},
        {"set_todo_starred", R"({"input":{"todoId":$T1,"starred":true}})", ""},
        {"set_todo_tags", R"({"input":{"todoId":$T1,"tags":["remote","server"]}})", ""},
        {"start_timer", R"({"input":{"todoId":$T1}})", ""},
        {"stop_timer", "", ""},
        {"update_app_settings",
         R"({"input":{"mcpEnabled":true,"theme":"dark","claudePath":"claude","codexPath":"codex",)"
         R"("taskTitler":"local-fallback","deepLinkFallback":false,"homeProjectId":0,)"
         R"("projectAccentBorderWidth":2,"slowdownProfilerEnabled":false,"terminalTmuxEnabled":false,)"
         R"("externalTerminalOpeners":"open -a Terminal.app {commandFile}"}})",
         ""},
        {"update_project_notes", R"({"input":{"projectId":$P1,"notesMarkdown":"Notes"}})", ""},
        {"update_project_prompt_settings",
         R"({"input":{"projectId":$P1,"aiTaskDescriptionMode":"ancestry","aiDefaultIncludeProjectNotes":true}})", ""},
        {"update_project_settings",
         R"({"input":{"projectId":$P1,"name":"Alpha 2","workingDirectory":")" + folder +
             R"(","displayIdPrefix":"AL","actionsDirectory":"actions","projectFolderOpenApp":"code"}})",
         ""},
        {"update_project_status", R"({"input":{"projectId":$P1,"status":"Blocked"}})", ""},
        {"update_todo_artifact", R"({"input":{"todoId":$T1,"artifactMarkdown":"# Result"}})", ""},
        {"update_todo_context_project", R"({"input":{"todoId":$T1,"contextProjectId":$P2}})", ""},
        {"update_todo_deadline", R"({"input":{"todoId":$T1,"deadline":"2030-01-02T03:04:05Z"}})", ""},
        {"update_todo_description", R"({"input":{"todoId":$T1,"descriptionMarkdown":"Body"}})", ""},
        {"update_todo_journal", R"({"input":{"todoId":$T1,"journalMarkdown":"Log"}})", ""},
        {"update_todo_priority", R"({"input":{"todoId":$T1,"priority":"High"}})", ""},
        {"update_todo_state", R"({"input":{"todoId":$T1,"state":"Doing"}})", ""},
        {"update_todo_title", R"({"input":{"todoId":$T1,"title":"First, renamed"}})", ""},
        {"update_todos_state", R"({"input":{"todoIds":[$T2,$T1],"state":"Done"}})", ""},
    };

    // Comparing whole sets catches both directions: a served command with no case here, and a case
    // whose command is no longer served. The views point into the strings of cases, which live
    // until the test ends.
    std::set<std::string_view> listed;
    for (const auto& c : cases) listed.insert(c.command);
    std::set<std::string_view> served;
    for (const auto& entry : server::served_commands()) served.insert(entry.name);
    EXPECT_EQ(listed, served);

    Ids ids;
    std::vector<Case> all = setup;
    all.insert(all.end(), cases.begin(), cases.end());
    for (const auto& c : all) {
        const std::string args = with_ids(c.args, ids);
        // A remaining '$' means that an earlier answer did not show an expected id, for instance
        // no time log after add_manual_time_log. It also means that no argument text, the folder
        // path included, may contain a '$' of its own.
        ASSERT_EQ(args.find('$'), std::string::npos) << c.command << ": " << args;
        const auto answer = send(c.command, args.empty() ? base::Json() : base::Json::parse(args));
        EXPECT_EQ(answer.status_line, "HTTP/1.1 200 OK") << c.command << ": " << answer.body;
        // This one is fatal, unlike the status check, because later cases build on what this
        // command did and on the ids it returned.
        ASSERT_EQ(answer.body.value("ok", false), true) << c.command << ": " << answer.body;
        const auto& data = answer.body.at("data");
        // The first letter of the capture name chooses the field: "P2" stores selectedProjectId
        // and "T1" stores selectedTodoId. An empty capture matches neither.
        if (c.capture.starts_with('P')) ids[c.capture] = data.at("selectedProjectId");
        if (c.capture.starts_with('T')) ids[c.capture] = data.at("selectedTodoId");
        learn_from_snapshot(data, ids);
    }
}

// A snapshot of megabytes leaves the server a part at a time: what arrives must still be one
// whole answer in the sorted compact form, as long as its head told.
TEST_F(RemoteCommandsTest, ALargeSnapshotArrivesWholeInItsSortedForm) {
    const auto project = send("create_project", {{"input", {{"name", "Big"}, {"workingDirectory", tmp_.path().string()},
                                                            {"displayIdPrefix", "BG"}}}});
    ASSERT_EQ(project.body.value("ok", false), true) << project.raw.substr(0, 200);
    const auto project_id = project.body.at("data").at("selectedProjectId");
    constexpr int kTasks = 30;
    for (int i = 0; i < kTasks; ++i) {
        // Long texts with characters that must be escaped, so parts end inside records and strings.
        std::string description(100'000 + i, static_cast<char>('a' + i % 26));
        // The step 997 is odd, so the positions 7, 1004, 2001 switch between odd and even, and
        // quotes alternate with newlines. Each takes two bytes once escaped.
        for (std::size_t at = 7; at < description.size(); at += 997) description[at] = at % 2 ? '"' : '\n';
        const auto task = send("create_todo", {{"input", {{"projectId", project_id},
                                                          {"title", "Task " + std::to_string(i)},
                                                          {"descriptionMarkdown", description}}}});
        ASSERT_EQ(task.body.value("ok", false), true) << task.raw.substr(0, 200);
    }
    // Written by hand instead of through send(), because Answer does not carry the header lines
    // needed for the length check.
    const std::string text = R"({"command":"app_snapshot","args":null})";
    const auto reply = loopback_test::round_trip(
        port_, "POST /command HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Length: " + std::to_string(text.size()) +
                   "\r\n\r\n" + text);
    ASSERT_EQ(reply.status_line, "HTTP/1.1 200 OK");
    ASSERT_GT(reply.body.size(), 2u << 20);
    // Compares the announced length with the bytes that arrived, so an answer cut short or run
    // over is noticed even if its start looks right.
    EXPECT_NE(std::find(reply.header_lines.begin(), reply.header_lines.end(),
                        "Content-Length: " + std::to_string(reply.body.size())),
              reply.header_lines.end());
    const auto parsed = base::Json::parse(reply.body, nullptr, false);
    ASSERT_FALSE(parsed.is_discarded());
    // Serializing the parsed value again gives the sorted compact text, which equals the reply
    // only if the reply was already in that form. Using == inside EXPECT_TRUE keeps a failure from
    // printing both texts of several megabytes.
    EXPECT_TRUE(base::dump_compact(parsed) == reply.body) << "not the sorted compact form";
    EXPECT_EQ(parsed.at("data").at("todos").size(), static_cast<std::size_t>(kTasks));
}

// The input is deliberately untidy, so the read-back also covers normalization: "  Remote work "
// must come back as "Remote work" and the prefix "rw-" as "RW".
TEST_F(RemoteCommandsTest, CreatesAProjectAndATaskAndReadsThemBack) {
    const auto project =
        send("create_project",
             {{"input",
               {{"name", "  Remote work "}, {"workingDirectory", tmp_.path().string()}, {"displayIdPrefix", "rw-"}}}});
    ASSERT_EQ(project.body.value("ok", false), true) << project.body;
    const auto project_id = project.body.at("data").at("selectedProjectId").get<std::int64_t>();
    ASSERT_GT(project_id, 0);

    const auto task =
        send("create_todo",
             {{"input",
               {{"projectId", project_id}, {"title", "Read it back"}, {"descriptionMarkdown", "Over the tunnel"}}}});
    ASSERT_EQ(task.body.value("ok", false), true) << task.body;
    const auto todo_id = task.body.at("data").at("selectedTodoId").get<std::int64_t>();
    ASSERT_GT(todo_id, 0);

    // A later connection sees what the earlier ones wrote.
    const auto snapshot = send("app_snapshot", {{"projectId", project_id}, {"todoId", todo_id}});
    ASSERT_EQ(snapshot.status_line, "HTTP/1.1 200 OK");
    ASSERT_EQ(snapshot.body.value("ok", false), true) << snapshot.body;
    const auto& data = snapshot.body.at("data");
    EXPECT_EQ(data.at("selectedProjectId"), project_id);
    EXPECT_EQ(data.at("selectedTodoId"), todo_id);

    ASSERT_EQ(data.at("projects").size(), 1u);
    const auto& read_project = data.at("projects").front();
    EXPECT_EQ(read_project.at("id"), project_id);
    EXPECT_EQ(read_project.at("name"), "Remote work");
    EXPECT_EQ(read_project.at("displayIdPrefix"), "RW");
    EXPECT_EQ(read_project.at("activeTodoCount"), 1);

    ASSERT_EQ(data.at("todos").size(), 1u);
    const auto& read_task = data.at("todos").front();
    EXPECT_EQ(read_task.at("id"), todo_id);
    EXPECT_EQ(read_task.at("projectId"), project_id);
    EXPECT_EQ(read_task.at("title"), "Read it back");
    EXPECT_EQ(read_task.at("descriptionMarkdown"), "Over the tunnel");
    EXPECT_EQ(read_task.at("state"), "To Do");
    // Built from the normalized prefix and the number of the project's first task, so "rw-" as
    // sent leads to RW-1.
    EXPECT_EQ(read_task.at("displayId"), "RW-1");

    // Keys travel sorted at every depth, not in the records' declaration order.
    EXPECT_TRUE(snapshot.raw.starts_with(R"({"data":{"executionTerminals":[],"kestrovanBinaryPath":)"))
        << snapshot.raw.substr(0, 80);
    // The check above covers the outer levels; this one looks inside a project record, where
    // "activeTodoCount" sorts before "aiDefaultIncludeProjectNotes" because c comes before i. Only
    // the raw text can show this.
    EXPECT_NE(snapshot.raw.find(R"("activeTodoCount":1,"aiDefaultIncludeProjectNotes":)"), std::string::npos);
}

}  // namespace
