/*
 * Runs the built program as a child process against real SQLite files and checks its exit status,
 * both output streams and what is in the store afterwards. The fixture fills a database, closes it
 * and starts the program with an environment that names that file and clears the other variables;
 * the tests then reopen the store to see what was written. Fake servers stand in for the
 * application where a verb contacts it. Further tests cover how the database is found and which
 * files are refused, read-only or hold unknown states.
 */
#include <gtest/gtest.h>

#include <fcntl.h>
#include <grp.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "core/db.h"
#include "core/store/sqlite.h"
#include "base/json.h"
#include "fake_app_server.h"
#include "program_runner.h"
#include "support/temp_dir.h"

namespace {

using cli_test::EnvChanges;
using cli_test::Outcome;
using cli_test::run_kestrovan;

// The common end of the error for a missing database; the path goes in front of it. The escape is
// a long dash in UTF-8.
const std::string kNoDatabaseTail = " \u2014 open Plovendale once to create it, or set KESTROVAN_DB\n";

// Takes the result value alone and adds the JSON-RPC envelope around it, unlike the helper of the
// same name in cli_test, which is given the whole body.
std::string ok_answer(const std::string& result) {
    const std::string body = R"({"id":1,"jsonrpc":"2.0","result":)" + result + "}";
    return "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nContent-Length: " + std::to_string(body.size()) +
           "\r\nConnection: close\r\n\r\n" + body;
}

// A database file with two projects: "Older" (prefix T, task T-1) and, used more recently,
// "Kestrel" (prefix K) whose tasks are K-1 "Fix login", K-2 "Write docs" and K-3 "Ship".
class DatabaseVerbs : public ::testing::Test {
protected:
    // Builds the store through the same library that the program uses. The connection is local, so
    // it is closed before a test starts its first child process.
    void SetUp() override {
        auto db = core::AppDb::open_path(db_path_);
        ASSERT_TRUE(db.has_value()) << db.error().message();
        auto older = db->create_project(core::NewProject{"Older", "", "T", "", std::nullopt, false});
        ASSERT_TRUE(older.has_value()) << older.error().message();
        older_ = older->id;
        older_t1_ = db->create_todo_with_position(older->id, "Older one", "", std::nullopt, std::nullopt)->id;
        auto kestrel = db->create_project(core::NewProject{"Kestrel", "", "K", "", std::nullopt, false});
        ASSERT_TRUE(kestrel.has_value()) << kestrel.error().message();
        kestrel_ = kestrel->id;
        // The order of creation gives the numbers: the first title becomes K-1 and its row id
        // lands in ids_[0].
        for (const char* title : {"Fix login", "Write docs", "Ship"}) {
            auto todo = db->create_todo_with_position(kestrel_, title, "", std::nullopt, std::nullopt);
            ASSERT_TRUE(todo.has_value()) << todo.error().message();
            ids_.push_back(todo->id);
        }
        // Makes Kestrel the most recently used project. A verb without --project works on that
        // one, so the plain "list" and "create" cases depend on this call.
        ASSERT_TRUE(db->record_project_use(kestrel_).has_value());
    }

    // The child sees only this database and none of the variables a terminal would export.
    EnvChanges env(EnvChanges extra = {}) const {
        // A value of std::nullopt removes the variable from the child's environment. That matters
        // when the tests are themselves run from a terminal of the application.
        EnvChanges all = {
            {"KESTROVAN_DB", db_path_.string()},     {"KESTROVAN_DATA_DIR", std::nullopt},
            {"KESTROVAN_TODO_ID", std::nullopt},     {"KESTROVAN_TODO_DISPLAY_ID", std::nullopt},
            {"KESTROVAN_SENDER_NAME", std::nullopt}, {"KESTROVAN_MCP_PORT", std::nullopt},
            {"KESTROVAN_MCP_TOKEN", std::nullopt},
        };
        // Applied last so that a test can put back or replace anything cleared above.
        for (auto& [name, value] : extra) all[name] = value;
        return all;
    }

    Outcome run(const std::vector<std::string>& args, EnvChanges extra = {}) const {
        return run_kestrovan(args, env(std::move(extra)));
    }

    core::AppDb store() const {
        // Connects to the file that SetUp has made. The failure ends the process because the
        // ASSERT macros work only in functions that return void.
        auto db = core::AppDb::connect_path(db_path_);
        if (!db) std::abort();
        return std::move(*db);
    }

    // Has to stay above db_path_, whose initializer uses it; members are initialized in the order
    // of their declaration.
    test_support::TempDir dir_;
    std::filesystem::path db_path_ = dir_ / "kestrovan.sqlite3";
    std::int64_t kestrel_ = 0;
    std::int64_t older_ = 0;
    std::int64_t older_t1_ = 0;
    // Row ids of the Kestrel tasks, so ids_[n] belongs to K-(n+1).
    std::vector<std::int64_t> ids_;
};

// All rows share one database and run in the order of the table, so later rows build on earlier
// ones. K-5 can only follow once K-4 has been created, and a row inserted between them may shift
// these numbers.
TEST_F(DatabaseVerbs, EachVerbPrintsItsResultOrOneErrorLine) {
    struct Case {
        std::vector<std::string> args;
        int status;
        // In each row just one of the two streams carries text: results go to stdout and errors to
        // stderr, so a script can read the first without filtering.
        std::string out;
        std::string err;
    };
    // Project 0 stands for the tasks of both projects. "+999999" is reported as 999999, so the
    // number was parsed and printed anew. Unknown states are echoed in lower case, and titles lose
    // their outer blanks. With --parent the project comes from the parent, which is why "--project
    // abc" does no harm in that row. The refused creates between K-4 and K-5 use up no number.
    const Case kCases[] = {
        {{"list"}, 0, "K-1 [To Do] Fix login\nK-2 [To Do] Write docs\nK-3 [To Do] Ship\n", ""},
        {{"list", "--project", std::to_string(kestrel_)},
         0,
         "K-1 [To Do] Fix login\nK-2 [To Do] Write docs\nK-3 [To Do] Ship\n",
         ""},
        {{"list", "--project", std::to_string(older_)}, 0, "T-1 [To Do] Older one\n", ""},
        {{"list", "--project", "0"},
         0,
         "T-1 [To Do] Older one\nK-1 [To Do] Fix login\nK-2 [To Do] Write docs\nK-3 [To Do] Ship\n",
         ""},
        {{"list", "--project", "abc"}, 1, "", "kestrovan: --project must be a numeric project id, got abc\n"},
        {{"list", "--project", "999999"}, 1, "", "kestrovan: project not found: 999999\n"},
        {{"list", "--project", "+999999"}, 1, "", "kestrovan: project not found: 999999\n"},
        {{"state", "Doing", "-t", "K-1"}, 0, "K-1 \u2192 Doing\n", ""},
        {{"state", "-t", "K-2"}, 1, "", "kestrovan: state requires a state name, e.g. state \"Ready to Test\"\n"},
        {{"state", "Sideways", "-t", "K-2"}, 1, "", "kestrovan: unknown todo state: sideways\n"},
        {{"state", "Doing"}, 1, "", "kestrovan: no task given; pass --todo or set KESTROVAN_TODO_DISPLAY_ID\n"},
        {{"message", "-t", "K-2"}, 1, "", "kestrovan: message requires text, e.g. message \"your note\"\n"},
        {{"message", "   ", "-t", "K-2"}, 1, "", "kestrovan: message is required\n"},
        {{"message", "note", "-t", "K-2", "-s", "Nope"}, 1, "", "kestrovan: unknown todo state: nope\n"},
        {{"message", "Looked at it", "-t", "K-2"}, 0, "Message left on K-2.\n", ""},
        {{"create", "  Plan release  ", "--project", std::to_string(kestrel_)}, 0, "Created K-4: Plan release\n", ""},
        {{"create", "   "}, 1, "", "kestrovan: create requires a title, e.g. create \"Write release notes\"\n"},
        {{"create", "x", "--project", "abc"}, 1, "", "kestrovan: --project must be a numeric project id, got abc\n"},
        {{"create", "Child", "--parent", "k-1", "--project", "abc"}, 0, "Created K-5: Child\n", ""},
        {{"create", "Orphan", "--parent", "K-99"}, 1, "", "kestrovan: task K-99 not found\n"},
        // A number that names no task, in the words of every door.
        {{"get", "-t", "999999"}, 1, "", "kestrovan: task 999999 not found\n"},
        {{"state", "Doing", "-t", "999999"}, 1, "", "kestrovan: task 999999 not found\n"},
        {{"message", "note", "-t", "999999"}, 1, "", "kestrovan: task 999999 not found\n"},
    };
    for (const auto& c : kCases) {
        const Outcome got = run(c.args);
        const std::string name = c.args[0] + (c.args.size() > 1 ? " " + c.args[1] : "");
        EXPECT_EQ(got.status, c.status) << name;
        EXPECT_EQ(got.out, c.out) << name;
        EXPECT_EQ(got.err, c.err) << name;
    }

    // Output alone does not prove a write, so the rest reads the store itself.
    auto db = store();
    EXPECT_EQ(db.get_todo(ids_[0])->state, core::TodoState::Doing);
    // K-2 was named in rows that failed, among them a message with an unknown state, and must
    // still have its first state.
    EXPECT_EQ(db.get_todo(ids_[1])->state, core::TodoState::ToDo);
    auto messages = db.todo_messages(ids_[1]);
    ASSERT_TRUE(messages.has_value());
    // One entry, although several message rows named K-2: the refused ones must have left nothing
    // behind, not even the note whose state was wrong.
    ASSERT_EQ(messages->size(), 1U);
    EXPECT_EQ(messages->front().body, "Looked at it");
    EXPECT_EQ(messages->front().actor_type, "external");
    // The sender recorded when neither the option nor the variable gives a name.
    EXPECT_EQ(messages->front().actor_name, "Agent CLI");
    auto snapshot = db.app_snapshot(kestrel_, std::nullopt);
    ASSERT_TRUE(snapshot.has_value());
    ASSERT_FALSE(snapshot->todos.empty());
    // The child was the last task created, so it is expected at the end of the snapshot.
    const auto& child = snapshot->todos.back();
    EXPECT_EQ(child.title, "Child");
    // Project and parent both follow from --parent k-1, written there in lower case.
    EXPECT_EQ(child.project_id, kestrel_);
    EXPECT_EQ(child.parent_id, ids_[0]);
}

// Listing a project takes in more than its own tasks: also a task of another project that hangs
// under one of them, and the tasks of a nested project.
TEST_F(DatabaseVerbs, ListShowsTheProjectWindowsScope) {
    {
        // The inner block closes this connection before the program opens the same file.
        auto db = store();
        // Puts T-1 of the other project under K-1 while it keeps its own display id.
        ASSERT_TRUE(db.link_todo_under_parent(older_t1_, ids_[0], std::nullopt).has_value());
        // Passing kestrel_ here makes the new project a child of Kestrel; SetUp passes
        // std::nullopt in the same place for a project at the top.
        auto child = db.create_project(core::NewProject{"Nest", "", "N", "", kestrel_, false});
        ASSERT_TRUE(child.has_value()) << child.error().message();
        ASSERT_TRUE(db.create_todo_with_position(child->id, "Nested", "", std::nullopt, std::nullopt).has_value());
    }
    const Outcome got = run({"list", "--project", std::to_string(kestrel_)});
    EXPECT_EQ(got.status, 0) << got.err;
    // In this data the lines follow the order in which the tasks were created, so T-1 comes before
    // K-1 although it hangs under it.
    EXPECT_EQ(got.out, "T-1 [To Do] Older one\nK-1 [To Do] Fix login\nK-2 [To Do] Write docs\nK-3 [To Do] Ship\n"
                       "N-1 [To Do] Nested\n");
}

// Sends one note with each verb and mixes the ways to name sender, text and task, then reads both
// notes back from the store.
TEST_F(DatabaseVerbs, StateAndMessageRecordTheSenderTheMessageAndTheConversation) {
    // The second positional argument of "state" is its message, and the sender comes from the
    // variable. The task is named by row id and the output repeats that id, not K-3.
    const Outcome state =
        run({"state", "Blocked", "second positional", "-t", std::to_string(ids_[2]), "--conversation-id", "  conv-1  "},
            {{"KESTROVAN_SENDER_NAME", "Codex agent"}});
    EXPECT_EQ(state.status, 0) << state.err;
    EXPECT_EQ(state.out, std::to_string(ids_[2]) + " \u2192 Blocked\n");
    // The option -m beats the positional text, and the task comes from the display id variable
    // because no -t is given.
    const Outcome message = run({"message", "-m", "from the option", "positional", "--sender-name", "Claude"},
                                {{"KESTROVAN_TODO_DISPLAY_ID", "K-3"}});
    EXPECT_EQ(message.status, 0) << message.err;
    EXPECT_EQ(message.out, "Message left on K-3.\n");

    auto db = store();
    EXPECT_EQ(db.get_todo(ids_[2])->state, core::TodoState::Blocked);
    auto messages = db.todo_messages(ids_[2]);
    ASSERT_TRUE(messages.has_value());
    std::vector<std::string> got;
    for (const auto& m : *messages) {
        // Flattens each message into one line, with "-" for a missing conversation, so that a
        // single comparison covers every field of interest and the order.
        got.push_back(m.actor_type + "/" + m.actor_name + ": " + m.body + " (" + m.conversation_id.value_or("-") + ")");
    }
    // The conversation id was given with blanks around it and is stored without them. The second
    // note carries none, so the id does not pass from one call to the next.
    EXPECT_EQ(got, (std::vector<std::string>{"external/Codex agent: second positional (conv-1)",
                                             "external/Claude: from the option (-)"}));
}

TEST_F(DatabaseVerbs, GetPrintsTheTaskAndItsMessagesAsPrettyJson) {
    // The text holds an accented letter, quotes and a line break, which JSON output has to treat
    // differently.
    ASSERT_EQ(run({"message", "caf\u00e9 \"quoted\"\nline two", "-t", "K-1"}).status, 0);
    const Outcome got = run({"get", "-t", "k-1"});
    ASSERT_EQ(got.status, 0) << got.err;
    auto value = base::parse_json(got.out);
    ASSERT_TRUE(value.has_value()) << got.out;
    // Parsing the output and printing it again must give the same bytes. This pins layout and key
    // order without writing out the whole document.
    EXPECT_EQ(got.out, base::dump_pretty(*value) + "\n");
    // The accented letter stays as UTF-8, while quotes and line break appear as backslash escapes.
    EXPECT_NE(got.out.find("caf\u00e9 \\\"quoted\\\"\\nline two"), std::string::npos) << got.out;
    ASSERT_TRUE(value->is_object());
    EXPECT_EQ(value->size(), 2U);
    EXPECT_EQ((*value)["todo"]["displayId"], "K-1");
    EXPECT_EQ((*value)["todo"]["title"], "Fix login");
    EXPECT_FALSE((*value)["todo"].contains("journalMarkdown"));
    ASSERT_EQ((*value)["messages"].size(), 1U);
    EXPECT_EQ((*value)["messages"][0]["actorName"], "Agent CLI");

    const Outcome empty = run({"get", "-t", "K-2"});
    ASSERT_EQ(empty.status, 0) << empty.err;
    // An empty list is printed as [] on its own line and is not left out, so readers can count on
    // the key.
    EXPECT_NE(empty.out.find("\"messages\": [],\n"), std::string::npos) << empty.out;
}

// The output repeats the reference as it was typed, which by itself does not tell which task was
// found. Each row therefore also names the row id that must have changed.
TEST_F(DatabaseVerbs, TaskReferencesByIdAndByDisplayId) {
    struct Case {
        std::optional<std::string> todo_option;
        EnvChanges env;
        std::string want;  // the echoed reference, or the error line
        // Zero marks a row that must fail; want is then the error line.
        std::int64_t changed = 0;
    };
    const std::string id = std::to_string(ids_[1]);
    const Case kCases[] = {
        {id, {}, id, ids_[1]},
        {"+" + id, {}, "+" + id, ids_[1]},
        {"k-2", {}, "k-2", ids_[1]},
        {"K-2", {}, "K-2", ids_[1]},
        // Found in a project that is not the most recently used one.
        {"t-1", {}, "t-1", older_t1_},
        {" " + id, {}, "kestrovan: task  " + id + " not found\n"},
        {"", {{"KESTROVAN_TODO_DISPLAY_ID", "K-2"}}, "kestrovan: task  not found\n"},
        {std::nullopt, {{"KESTROVAN_TODO_DISPLAY_ID", "K-3"}, {"KESTROVAN_TODO_ID", id}}, "K-3", ids_[2]},
        {std::nullopt, {{"KESTROVAN_TODO_DISPLAY_ID", " \t "}, {"KESTROVAN_TODO_ID", id}}, id, ids_[1]},
        {std::nullopt, {{"KESTROVAN_TODO_DISPLAY_ID", " K-3"}}, "kestrovan: task  K-3 not found\n"},
    };
    for (const auto& c : kCases) {
        {
            auto db = store();
            // Puts the tasks back to To Do before each row. Otherwise a task moved to Delegated by
            // an earlier row would let a later one pass without having changed anything.
            for (auto todo : {ids_[1], ids_[2], older_t1_}) {
                core::UpdateTodoState reset;
                reset.todo_id = todo;
                reset.state = core::TodoState::ToDo;
                reset.actor = core::Actor::system("test");
                ASSERT_TRUE(db.update_todo_state(reset).has_value());
            }
        }
        std::vector<std::string> args = {"state", "Delegated"};
        if (c.todo_option) args.insert(args.end(), {"--todo", *c.todo_option});
        const Outcome got = run(args, c.env);
        const std::string label = c.todo_option.value_or("(environment)");
        if (c.changed == 0) {
            EXPECT_EQ(got.status, 1) << label;
            EXPECT_EQ(got.err, c.want) << label;
            continue;
        }
        EXPECT_EQ(got.status, 0) << label << ": " << got.err;
        EXPECT_EQ(got.out, c.want + " \u2192 Delegated\n") << label;
        // A new connection, opened after the child has ended, reads what was really committed.
        auto db = store();
        EXPECT_EQ(db.get_todo(c.changed)->state, core::TodoState::Delegated) << label;
    }
}

// One server receives the calls of the first four runs, so its list shows both which of them sent
// a notification and in what order.
TEST_F(DatabaseVerbs, ReviewNotificationGoesToTheApplicationOnlyForReviewStates) {
    cli_test::FakeAppServer app(ok_answer("{}"));
    const EnvChanges endpoint = {{"KESTROVAN_MCP_PORT", std::to_string(app.port())},
                                 {"KESTROVAN_MCP_TOKEN", "env-token"}};
    ASSERT_EQ(run({"state", "Doing", "-t", "K-1"}, endpoint).status, 0);
    ASSERT_EQ(run({"message", "no state", "-t", "K-1"}, endpoint).status, 0);
    // Neither a state that needs no review nor a message without a state may reach the
    // application.
    EXPECT_TRUE(app.requests().empty());

    // The message is sent with its blanks. The actor name in the request stays "Agent CLI"
    // although --sender-name says Bot.
    const Outcome state =
        run({"state", "Ready to Test", "-m", " done ", "-t", "K-1", "--sender-name", "Bot"}, endpoint);
    EXPECT_EQ(state.out, "K-1 \u2192 Ready to Test\n");
    // The state is typed in lower case; the request carries the label "Needs Feedback". The
    // message verb also moves the task when -s is given, as the store shows below.
    const Outcome message = run({"message", "look", "-s", "needs feedback", "-t", "K-2"}, endpoint);
    EXPECT_EQ(message.out, "Message left on K-2.\n");
    EXPECT_EQ(store().get_todo(ids_[1])->state, core::TodoState::NeedsFeedback);
    const auto requests = app.requests();
    ASSERT_EQ(requests.size(), 2U);
    EXPECT_NE(requests[0].find("Authorization: Bearer env-token\r\n"), std::string::npos);
    // The expected text starts at the opening brace of the body, so this fixes the whole body,
    // with its key order, and not only its end.
    EXPECT_TRUE(requests[0].ends_with(
        R"({"id":1,"jsonrpc":"2.0","method":"kestrovan/show_review_notification","params":{"actorName":"Agent CLI","message":" done ","state":"Ready to Test","todoId":)" +
        std::to_string(ids_[0]) + "}}"))
        << requests[0];
    EXPECT_TRUE(requests[1].ends_with(R"("message":"look","state":"Needs Feedback","todoId":)" +
                                      std::to_string(ids_[1]) + "}}"))
        << requests[1];

    // With no application listening and no notification daemon either, the change still
    // succeeds; the notification that could not be shown is one warning line.
    const std::uint16_t closed_port = [] {
        cli_test::FakeAppServer gone(ok_answer("{}"));
        return gone.port();
    }();
    // The bus address points at a socket that does not exist, so a notification daemon on the
    // machine running the tests cannot be reached.
    const Outcome alone = run({"state", "Ready to Test", "-t", "K-3"},
                              {{"KESTROVAN_MCP_PORT", std::to_string(closed_port)},
                               {"DBUS_SESSION_BUS_ADDRESS", "unix:path=" + (dir_ / "no-bus").string()}});
    EXPECT_EQ(alone.status, 0);
    EXPECT_EQ(alone.out, "K-3 \u2192 Ready to Test\n");
    EXPECT_TRUE(alone.err.starts_with("warning: could not show review notification: ")) << alone.err;
    // A single line break means a single warning: the failed request to the application must not
    // add a line of its own.
    EXPECT_EQ(std::count(alone.err.begin(), alone.err.end(), '\n'), 1) << alone.err;
}

// Three servers, one for each source of the port. The server that gets the request tells where the
// port came from, and the header it recorded tells the same for the token.
TEST_F(DatabaseVerbs, ControlPortAndTokenComeFromOptionsThenEnvironmentThenSettings) {
    const std::string answer = ok_answer(R"({"terminal":{"label":"Codex 2"},"todo":{"displayId":"K-1"}})");
    cli_test::FakeAppServer option_server(answer);
    cli_test::FakeAppServer env_server(answer);
    cli_test::FakeAppServer settings_server(answer);
    std::string settings_token;
    {
        auto db = store();
        // Stores the third server's port as the setting and returns the settings, from which the
        // stored token is taken for the rows below.
        auto settings = db.set_mcp_port(settings_server.port());
        ASSERT_TRUE(settings.has_value()) << settings.error().message();
        settings_token = settings->mcp_token;
    }
    // With an empty token the rows that fall back to the settings would fail for another reason
    // than the one tested.
    ASSERT_FALSE(settings_token.empty());
    const std::string option_port = std::to_string(option_server.port());
    const std::string env_port = std::to_string(env_server.port());

    struct Case {
        std::vector<std::string> options;
        EnvChanges env;
        // The one server that must be called in this row; the other two must stay untouched.
        const cli_test::FakeAppServer* server;
        std::string token;
    };
    // Port and token are looked up separately: the third row takes its port from the variable and
    // its token from the settings. As in the endpoint test, "+" before the port is accepted, while
    // a word or a leading blank sends the lookup on to the settings. A token option keeps its
    // blanks.
    const Case kCases[] = {
        {{"--port", option_port, "--token", "opt"},
         {{"KESTROVAN_MCP_PORT", env_port}, {"KESTROVAN_MCP_TOKEN", "env"}},
         &option_server,
         "opt"},
        {{}, {{"KESTROVAN_MCP_PORT", env_port}, {"KESTROVAN_MCP_TOKEN", "env"}}, &env_server, "env"},
        {{}, {{"KESTROVAN_MCP_PORT", "+" + env_port}}, &env_server, settings_token},
        {{}, {{"KESTROVAN_MCP_PORT", "word"}, {"KESTROVAN_MCP_TOKEN", "  "}}, &settings_server, settings_token},
        {{}, {{"KESTROVAN_MCP_PORT", " " + env_port}}, &settings_server, settings_token},
        {{"--token", " env "}, {}, &settings_server, " env "},
    };
    for (const auto& c : kCases) {
        // The servers live through the whole table and their lists keep growing, so the counts are
        // taken before each run and only the difference is compared.
        const auto before_option = option_server.requests().size();
        const auto before_env = env_server.requests().size();
        const auto before_settings = settings_server.requests().size();
        std::vector<std::string> args = {"codex", "-t", "K-1"};
        args.insert(args.end(), c.options.begin(), c.options.end());
        const Outcome got = run(args, c.env);
        EXPECT_EQ(got.status, 0) << c.token << ": " << got.err;
        EXPECT_EQ(got.out, "Started Codex 2 for K-1.\n") << c.token;
        const cli_test::FakeAppServer* servers[] = {&option_server, &env_server, &settings_server};
        const std::size_t before[] = {before_option, before_env, before_settings};
        for (std::size_t i = 0; i < 3; ++i) {
            const auto requests = servers[i]->requests();
            // One new request for the expected server and none for the others; a program that
            // tried several ports in turn would fail here.
            const std::size_t want = servers[i] == c.server ? 1 : 0;
            ASSERT_EQ(requests.size() - before[i], want) << c.token << " server " << i;
            if (want == 1) {
                EXPECT_NE(requests.back().find("Authorization: Bearer " + c.token + "\r\n"), std::string::npos)
                    << requests.back();
                // Without a prompt the body has no additionalPrompt key at all.
                EXPECT_TRUE(requests.back().ends_with(
                    R"({"id":1,"jsonrpc":"2.0","method":"kestrovan/start_execution_terminal","params":{"kind":"codex","senderName":"Agent CLI","taskId":"K-1"}})"))
                    << requests.back();
            }
        }
    }

    // The settings hold a usable token, but a blank option is refused and not passed over.
    const Outcome blank = run({"claude", "-t", "K-1", "--token", "   "});
    EXPECT_EQ(blank.status, 1);
    EXPECT_EQ(blank.err,
              "kestrovan: no control token available; open Plovendale so it can serve the control endpoint\n");
}

// Walks through the places where the database is looked for, from the most specific variable to
// the home folder. A missing file has to be an error that names the full path, because creating an
// empty store there would hide a wrong setting.
TEST(DatabaseLocation, FoundByVariablesThenTheDataFolderAndNeverCreated) {
    test_support::TempDir dir;
    const auto existing_dir = dir / "data";
    std::filesystem::create_directories(existing_dir);
    const auto existing = existing_dir / "kestrovan.sqlite3";
    // Creates an empty store and closes it at the end of the statement, so the child finds a
    // finished file.
    ASSERT_TRUE(core::AppDb::open_path(existing).has_value());
    const std::string no_tasks = "(no tasks)\n";

    struct Case {
        EnvChanges env;
        std::string want_out;
        std::string want_err;
        // The file or topmost folder that must still be absent after the run; an empty path skips
        // this check.
        std::filesystem::path must_not_exist;
    };
    const auto missing_file = dir / "nowhere.sqlite3";
    const auto missing_dir = dir / "absent";
    const auto xdg = dir / "xdg";
    const auto home = dir / "home";
    const auto no_db = [](const std::filesystem::path& p) {
        return "kestrovan: no Kestrovan database at " + p.string() + kNoDatabaseTail;
    };
    // A non-empty KESTROVAN_DB decides alone: if its file is missing, the good data folder is not
    // tried. An empty one counts as unset. Next come KESTROVAN_DATA_DIR, then XDG_DATA_HOME, then
    // .local/share under HOME, the last two with the application's own folder added. Without HOME
    // there is nothing left to try.
    const Case kCases[] = {
        {{{"KESTROVAN_DB", existing.string()}, {"KESTROVAN_DATA_DIR", missing_dir.string()}}, no_tasks, "", {}},
        {{{"KESTROVAN_DB", ""}, {"KESTROVAN_DATA_DIR", existing_dir.string()}}, no_tasks, "", {}},
        {{{"KESTROVAN_DB", missing_file.string()}, {"KESTROVAN_DATA_DIR", existing_dir.string()}},
         "",
         no_db(missing_file),
         missing_file},
        {{{"KESTROVAN_DB", std::nullopt}, {"KESTROVAN_DATA_DIR", missing_dir.string()}},
         "",
         no_db(missing_dir / "kestrovan.sqlite3"),
         missing_dir},
        {{{"KESTROVAN_DB", std::nullopt}, {"KESTROVAN_DATA_DIR", std::nullopt}, {"XDG_DATA_HOME", xdg.string()}},
         "",
         no_db(xdg / "com.drelmonte.kestrovantasks" / "kestrovan.sqlite3"),
         xdg},
        {{{"KESTROVAN_DB", std::nullopt},
          {"KESTROVAN_DATA_DIR", std::nullopt},
          {"XDG_DATA_HOME", std::nullopt},
          {"HOME", home.string()}},
         "",
         no_db(home / ".local" / "share" / "com.drelmonte.kestrovantasks" / "kestrovan.sqlite3"),
         home},
        {{{"KESTROVAN_DB", std::nullopt},
          {"KESTROVAN_DATA_DIR", std::nullopt},
          {"XDG_DATA_HOME", std::nullopt},
          {"HOME", std::nullopt}},
         "",
         "kestrovan: HOME is not set\n",
         {}},
    };
    for (const auto& c : kCases) {
        for (const auto& verb : {"list", "get", "state", "message", "create", "codex"}) {
            // The arguments do not suit each verb, since "x" is no state name. The database error
            // is still expected, so the file is looked for before the state is checked.
            const Outcome got = run_kestrovan({verb, "x", "-t", "1"}, c.env);
            // Where the store exists, only "list" is checked, because the other verbs would fail
            // on an empty store for reasons of their own.
            if (std::string(verb) == "list" && !c.want_out.empty()) {
                EXPECT_EQ(got.status, 0) << got.err;
                EXPECT_EQ(got.out, c.want_out);
                continue;
            }
            if (!c.want_out.empty()) continue;
            EXPECT_EQ(got.status, 1) << verb;
            EXPECT_EQ(got.out, "") << verb;
            EXPECT_EQ(got.err, c.want_err) << verb;
            if (!c.must_not_exist.empty()) {
                EXPECT_FALSE(std::filesystem::exists(c.must_not_exist)) << verb;
            }
        }
    }

    // A folder exists, so it is not reported as missing; opening it fails instead. Only the start
    // of the line is compared, as the reason behind it comes from below.
    const Outcome folder = run_kestrovan({"list"}, {{"KESTROVAN_DB", dir.path().string()}});
    EXPECT_EQ(folder.status, 1);
    EXPECT_TRUE(folder.err.starts_with("kestrovan: cannot open " + dir.path().string() + ": ")) << folder.err;
}

}  // namespace

namespace {

// Raw SQL on a file, as another program (or another version) would write it.
void exec_sql(const std::filesystem::path& path, const std::string& sql) {
    // The create flag lets the same helper make a new file, which the test with the foreign
    // database needs.
    auto conn = core::sql::Connection::open(path.native(), SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE);
    ASSERT_TRUE(conn.has_value()) << conn.error().message();
    auto done = conn->execute_batch(sql);
    ASSERT_TRUE(done.has_value()) << done.error().message();
}

// The counterpart of the fixture's env() for tests that bring their own file.
EnvChanges only_database(const std::filesystem::path& path) {
    return {{"KESTROVAN_DB", path.string()},       {"KESTROVAN_DATA_DIR", std::nullopt},
            {"KESTROVAN_TODO_ID", std::nullopt},   {"KESTROVAN_TODO_DISPLAY_ID", std::nullopt},
            {"KESTROVAN_MCP_PORT", std::nullopt},  {"KESTROVAN_MCP_TOKEN", std::nullopt}};
}

// Tries the verbs that use the store on three files it did not make. Refusing is only half of it:
// the files may belong to something else, so they must come out unchanged.
TEST(DatabaseRefusal, AFileThatHoldsNoStoreIsRefusedAndLeftByteForByte) {
    test_support::TempDir dir;
    // SQLite opens a file of zero bytes as a valid, empty database, so the program must notice by
    // itself that no store is in it.
    const auto empty = dir / "empty.sqlite3";
    { std::ofstream touch(empty); }
    // A proper SQLite file with someone's own table, so that a check of the file format alone
    // would not be enough.
    const auto foreign = dir / "notes.sqlite3";
    exec_sql(foreign, "CREATE TABLE notes (id INTEGER PRIMARY KEY, body TEXT); "
                      "INSERT INTO notes (body) VALUES ('one'), ('two');");
    const auto text = dir / "readme.txt";
    { std::ofstream(text) << "not a database at all\n"; }

    for (const auto& path : {empty, foreign, text}) {
        // Read once before the verbs run and compared after the last one, which covers them
        // together.
        const std::string before = cli_test::read_file(path);
        for (const auto& verb : {"list", "get", "state", "message", "create"}) {
            const Outcome got = run_kestrovan({verb, "Doing", "-t", "1"}, only_database(path));
            EXPECT_EQ(got.status, 1) << path << " " << verb;
            EXPECT_EQ(got.out, "") << path << " " << verb;
            EXPECT_EQ(got.err, "kestrovan: " + path.string() + " is not a Kestrovan database\n") << verb;
        }
        EXPECT_EQ(cli_test::read_file(path), before) << path;
        // The side files of SQLite for its write-ahead log, shared memory and rollback journal.
        // One left behind would show that the file had been opened for more than looking.
        for (const char* suffix : {"-wal", "-shm", "-journal"}) {
            EXPECT_FALSE(std::filesystem::exists(path.string() + suffix)) << path << suffix;
        }
    }
}

// The test runs as root, whom file modes do not stop; the program is then run as the
// unprivileged "nobody", for whom a root-owned 0644 file in a 0755 folder is read-only and the
// folder takes no new files (so SQLite cannot make its shared-memory file either). Run as
// anyone else, the file and its folder are made read-only for the user instead.
// The status of a reader that could not reach the program at all.
constexpr int kUnreachable = 124;

// Does by hand what run_kestrovan does otherwise, because the change of user has to happen between
// fork and exec. Text and pointers are prepared before the fork, so the child makes little more
// than system calls. Statuses 124 to 127 mark failures ahead of the program: not reachable, user
// not changed, streams not opened, not executed.
Outcome run_as_reader(const std::vector<std::string>& args, const EnvChanges& env) {
    if (::geteuid() != 0) return run_kestrovan(args, env);
    test_support::TempDir out_dir;
    const auto out_path = out_dir / "out";
    const auto err_path = out_dir / "err";
    std::vector<std::string> env_text;
    for (char** e = environ; *e != nullptr; ++e) {
        const std::string entry(*e);
        // Leaves out inherited variables that env mentions, whether to replace or to remove them.
        // The next loop adds those that have a value, so no name appears twice.
        if (!env.contains(entry.substr(0, entry.find('=')))) env_text.push_back(entry);
    }
    for (const auto& [name, value] : env) {
        if (value) env_text.push_back(name + "=" + *value);
    }
    // Holds pointers into env_text, so that list must be complete first: growing it later could
    // move the strings and leave the pointers behind. The null pointer at the end is what execve
    // takes as the end of the list.
    std::vector<char*> envp;
    for (auto& entry : env_text) envp.push_back(entry.data());
    envp.push_back(nullptr);
    const std::string program = KESTROVAN_BINARY_DIR "/apps/kestrovan_tasks";
    std::vector<char*> argv{const_cast<char*>(program.c_str())};
    for (const auto& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
    argv.push_back(nullptr);

    const pid_t pid = ::fork();
    if (pid == 0) {
        // Opened while still root. The descriptors stay usable after the change of user, although
        // "nobody" could not open these files with mode 0600.
        const int in = ::open("/dev/null", O_RDONLY);
        const int out = ::open(out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        const int err = ::open(err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        // Uses _exit so that the child does not flush buffers or run exit handlers copied from the
        // test process.
        if (in < 0 || out < 0 || err < 0) ::_exit(126);
        ::dup2(in, 0);
        ::dup2(out, 1);
        ::dup2(err, 2);
        constexpr uid_t kNobody = 65534;
        // Groups go first and the user id last, because after setuid the process no longer has the
        // right to change its groups.
        if (::setgroups(0, nullptr) != 0 || ::setgid(kNobody) != 0 || ::setuid(kNobody) != 0) ::_exit(125);
        // A checkout inside a folder only its owner may enter (mktemp -d) is out of the reader's reach.
        if (::access(program.c_str(), X_OK) != 0) ::_exit(kUnreachable);
        ::execve(program.c_str(), argv.data(), envp.data());
        ::_exit(127);
    }
    Outcome outcome;
    int wait_status = 0;
    ::waitpid(pid, &wait_status, 0);
    // A child ended by a signal has no exit status and is reported as -1, which none of the
    // expected statuses equals.
    outcome.status = WIFEXITED(wait_status) ? WEXITSTATUS(wait_status) : -1;
    outcome.out = cli_test::read_file(out_path);
    outcome.err = cli_test::read_file(err_path);
    return outcome;
}

// Sets the modes so that run_as_reader meets a file it can read but not write, in a folder where
// it cannot create files. The way there depends on whether the tests run as root.
void make_read_only(const std::filesystem::path& dir, const std::filesystem::path& file) {
    namespace fs = std::filesystem;
    if (::geteuid() == 0) {
        // Mode 0755 for the folder and 0644 for the file. Others have to be let in on purpose,
        // since a private temporary folder would keep the reader from even finding the file.
        fs::permissions(dir, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                                 fs::perms::others_read | fs::perms::others_exec);
        fs::permissions(file, fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read |
                                  fs::perms::others_read);
    } else {
        // Mode 0444, and 0500 for the folder, bind the owner too. The folder keeps its execute
        // bit, without which the file could not be reached by its path.
        fs::permissions(file, fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
        fs::permissions(dir, fs::perms::owner_read | fs::perms::owner_exec);
    }
}

}  // namespace

// Reading must work where SQLite can neither lock by writing nor add its side files, and writing
// must end in one clear sentence instead of a raw database error.
TEST_F(DatabaseVerbs, AFileTheUserMayOnlyReadServesGetAndListAndRefusesWrites) {
    // Nothing may be waiting in a write-ahead log, so that the main file by itself holds the tasks
    // that the reader is to see.
    ASSERT_FALSE(std::filesystem::exists(db_path_.string() + "-wal"));
    make_read_only(dir_.path(), db_path_);
    const std::string before = cli_test::read_file(db_path_);

    const Outcome listed = run_as_reader({"list"}, env());
    if (listed.status == kUnreachable) GTEST_SKIP() << "an unprivileged user cannot reach the build folder";
    EXPECT_EQ(listed.status, 0) << listed.err;
    EXPECT_EQ(listed.out, "K-1 [To Do] Fix login\nK-2 [To Do] Write docs\nK-3 [To Do] Ship\n");
    const Outcome got = run_as_reader({"get", "-t", "K-2"}, env());
    EXPECT_EQ(got.status, 0) << got.err;
    EXPECT_NE(got.out.find("\"title\": \"Write docs\""), std::string::npos) << got.out;

    // One wording for the three verbs that write. It names the file and the cause, so the user
    // knows what to change.
    const std::string refused = "kestrovan: cannot change " + db_path_.string() + ": the file is read-only for this user\n";
    // Each of these commands would succeed on a writable file, so the refusal can only come from
    // the file's mode.
    for (const std::vector<std::string>& args : {std::vector<std::string>{"state", "Doing", "-t", "K-1"},
                                                 std::vector<std::string>{"message", "hi", "-t", "K-1"},
                                                 std::vector<std::string>{"create", "New"}}) {
        const Outcome write = run_as_reader(args, env());
        EXPECT_EQ(write.status, 1) << args[0];
        EXPECT_EQ(write.err, refused) << args[0];
    }
    EXPECT_EQ(cli_test::read_file(db_path_), before);
    // Gives the write permission back, folder first. Files cannot be deleted from a folder without
    // it.
    std::filesystem::permissions(dir_.path(), std::filesystem::perms::owner_all);
    std::filesystem::permissions(db_path_, std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
}

// Here even "list" must fail. Going on would mean showing data in an old form that the program
// expects to have been rewritten when the file was opened.
TEST_F(DatabaseVerbs, AReadOnlyFileThatNeedsAnUpdateIsRefused) {
    // An old state label that every open rewrites.
    exec_sql(db_path_, "UPDATE todos SET state = 'Inbox' WHERE display_id = 'K-3';");
    make_read_only(dir_.path(), db_path_);
    const Outcome listed = run_as_reader({"list"}, env());
    if (listed.status == kUnreachable) GTEST_SKIP() << "an unprivileged user cannot reach the build folder";
    EXPECT_EQ(listed.status, 1);
    // The path appears twice because the general "cannot open" line is followed by a reason that
    // names the file itself.
    EXPECT_EQ(listed.err, "kestrovan: cannot open " + db_path_.string() + ": " + db_path_.string() +
                              " needs an update that a read-only file cannot take; open it once with Plovendale "
                              "as a user who may write it\n");
    std::filesystem::permissions(dir_.path(), std::filesystem::perms::owner_all);
    std::filesystem::permissions(db_path_, std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
}

// One row that cannot be understood must not make the whole store unusable. Lists leave it out
// with a warning, and only a request for that very task fails.
TEST_F(DatabaseVerbs, ATaskWithAStateThisVersionDoesNotKnowIsLeftOutOfWholeStoreReads) {
    exec_sql(db_path_, "UPDATE todos SET state = 'Parked' WHERE id = " + std::to_string(ids_[1]) + ";");
    // Names the task by display id and row id, and quotes the state as stored, while the error for
    // a single task further down shows it in lower case.
    const std::string warning = "warning: task K-2 (id " + std::to_string(ids_[1]) +
                                ") left out: its state \"Parked\" is not known to this version\n";

    const Outcome listed = run({"list"});
    EXPECT_EQ(listed.status, 0) << listed.err;
    EXPECT_EQ(listed.out, "K-1 [To Do] Fix login\nK-3 [To Do] Ship\n");
    // The warning goes to stderr and the status stays 0, so a script that reads the list gets
    // clean lines.
    EXPECT_EQ(listed.err, warning);

    // Asked for directly, the task cannot be left out in silence, so this is an error. The display
    // id below leads to the same one.
    const Outcome own = run({"get", "-t", std::to_string(ids_[1])});
    EXPECT_EQ(own.status, 1);
    EXPECT_EQ(own.err, "kestrovan: unknown todo state: parked\n");
    const Outcome by_display_id = run({"get", "-t", "K-2"});
    EXPECT_EQ(by_display_id.status, 1);
    EXPECT_EQ(by_display_id.err, "kestrovan: unknown todo state: parked\n");
    EXPECT_EQ(run({"get", "-t", "K-1"}).status, 0);

    // Writes that commit say so, so nobody retries them into duplicates.
    const Outcome created = run({"create", "After the upgrade"});
    EXPECT_EQ(created.status, 0) << created.err;
    // The new task is K-4: the hidden K-2 still counts in the numbering, so no display id is given
    // twice.
    EXPECT_EQ(created.out, "Created K-4: After the upgrade\n");
    const Outcome moved = run({"state", "Doing", "-t", "K-3"});
    EXPECT_EQ(moved.status, 0) << moved.err;
    // Both writes are there and K-2 is still left out, so neither of them touched or repaired the
    // unknown state.
    EXPECT_EQ(run({"list"}).out, "K-1 [To Do] Fix login\nK-3 [Doing] Ship\nK-4 [To Do] After the upgrade\n");
}

// Text that is not UTF-8 could not be printed as JSON later on, so it has to be stopped at the
// door and not in the store.
TEST_F(DatabaseVerbs, ArgumentsThatAreNotUtf8AreRefusedBeforeAnythingIsWritten) {
    // The byte 0xE9 announces a longer UTF-8 sequence that never comes. The error shows the
    // replacement character U+FFFD in its place, which keeps the message itself valid.
    const Outcome created = run({"create", "caf\xE9"});
    EXPECT_EQ(created.status, 1);
    EXPECT_EQ(created.err, "kestrovan: argument is not valid UTF-8: caf\uFFFD\n");
    // 0xC3 is the first half of a two-byte letter, cut off at the end of the argument.
    const Outcome noted = run({"message", "half \xC3", "-t", "K-1"});
    EXPECT_EQ(noted.status, 1);
    // No K-4 in the list and no trace of "half" in K-1: neither refused command wrote a part of
    // its text.
    EXPECT_EQ(run({"list"}).out, "K-1 [To Do] Fix login\nK-2 [To Do] Write docs\nK-3 [To Do] Ship\n");
    EXPECT_EQ(run({"get", "-t", "K-1"}).out.find("half"), std::string::npos);
}
