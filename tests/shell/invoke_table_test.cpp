/*
 * Tests the command catalogue and the dispatch that leads from an invocation to a command's
 * runner. Dispatch looks the name up, finds the runner, checks the shared objects and decodes the
 * arguments, and its result has two layers: the outer one is empty for an unknown name, the inner
 * one holds the answer or an error text. The dispatch tests use a table of recording runners to
 * see what would have run, while the desktop tests run the real table over a store and terminal
 * registry.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <thread>
#include <set>
#include <string>
#include <vector>

#include "base/base64.h"
#include "commands/pty_bindings.h"
#include "core/db.h"
#include "shell/invoke.h"
#include "support/app_handle_fake.h"
#include "support/temp_dir.h"

namespace {

using commands::CommandDescriptor;
using commands::Param;

// Joins the parameter keys in declaration order, for example "state,id,owner". Different
// parameters can share one key, so this text does not tell which object "state" refers to.
std::string keys_of(const CommandDescriptor& launch) {
    std::string keys;
    for (const auto param : launch.params.list()) {
        if (!keys.empty()) keys += ",";
        keys += commands::param_key(param);
    }
    return keys;
}

TEST(InvokeCatalogue, HasNinetyFiveDistinctNamesOfNineTo33Bytes) {
    const auto catalogue = commands::command_table();
    // Adding or removing a command means changing this count. The length bounds below may need to
    // follow if the new name is shorter than 9 or longer than 33 bytes.
    ASSERT_EQ(catalogue.size(), 95u);
    std::set<std::string_view> names;
    for (const auto& launch : catalogue) {
        // insert reports false in second when the name was already present, which is how a
        // duplicate shows up.
        EXPECT_TRUE(names.insert(launch.name).second) << launch.name << " is listed twice";
        EXPECT_GE(launch.name.size(), 9u) << launch.name;
        EXPECT_LE(launch.name.size(), 33u) << launch.name;
    }
}

TEST(InvokeCatalogue, WhichCommandsRunOffTheWindowsThread) {
    std::vector<std::string_view> asynchronous;
    for (const auto& launch : commands::command_table()) {
        if (launch.asynchronous) asynchronous.push_back(launch.name);
    }
    // Sorted so that the order of the catalogue does not matter. The expected list must therefore
    // be kept in alphabetical order.
    std::ranges::sort(asynchronous);
    EXPECT_EQ(asynchronous, (std::vector<std::string_view>{"app_snapshot", "choose_project_background_image",
                                                           "choose_working_directory", "close_execution_terminal",
                                                           "connect_project_github_repository",
                                                           "list_project_github_owners", "pty_close", "pty_scrollback",
                                                           "push_project_git_repository", "remote_invoke",
                                                           "start_execution_terminal", "start_remote_tunnel"}));
}

TEST(InvokeCatalogue, ParametersInTheCommandsOrder) {
    struct Case {
        std::string_view name;
        std::string keys;
    };
    const std::vector<Case> cases = {
        {"app_snapshot", "state"},
        {"update_app_settings", "app,state,mcp,input"},
        {"append_slowdown_profile_records", "app,input"},
        {"update_todo_state", "app,state,input"},
        {"message_todo", "app,state,pty,input"},
        {"stop_timer", "app,state"},
        {"get_project_git_repository", "state,input"},
        {"list_project_github_owners", ""},
        {"get_working_directory", "input"},
        {"choose_working_directory", "app,input"},
        {"pty_write", "state,request"},
        {"pty_claim_input", "state,id,owner"},
        {"pty_resize", "state,id,cols,rows"},
        {"pty_scrollback", "state,id"},
        {"start_execution_terminal", "app,state,pty,input"},
        {"suggest_todo_worktree_name", "state,input"},
        {"stop_remote_tunnel", "state"},
        {"remote_invoke", "input"},
    };
    for (const auto& c : cases) {
        const auto* launch = commands::find_command(c.name);
        ASSERT_NE(launch, nullptr) << c.name;
        EXPECT_EQ(keys_of(*launch), c.keys) << c.name;
    }
    // "state" is the terminal registry for the pty_ commands and the tunnel for the remote ones.
    EXPECT_EQ(commands::find_command("pty_close")->params.list()[0], Param::TerminalsAsState);
    // Compared as enum values because the key alone reads "state" in each of these cases.
    EXPECT_EQ(commands::find_command("start_remote_tunnel")->params.list()[0], Param::TunnelAsState);
    // Index 1 because create_todo takes another parameter before the store.
    EXPECT_EQ(commands::find_command("create_todo")->params.list()[1], Param::Store);
}

TEST(InvokeCatalogue, NamesMatchExactly) {
    // Covers a change of case, a space on either side, a truncated name, a name with a plugin
    // prefix and the empty name; none may fall back to a near match.
    for (const char* name : {"App_snapshot", " app_snapshot", "app_snapshot ", "app_snapsho", "plugin:window|close", ""}) {
        EXPECT_EQ(commands::find_command(name), nullptr) << '"' << name << '"';
    }
    EXPECT_NE(commands::find_command("commit_and_merge_todo_worktree"), nullptr);
}

// A table whose every command records that it ran and what it was given.
struct Recorder {
    std::vector<std::string> ran;
    // The arguments of the latest call. headers is a pointer inside CommandCall, so this copy does
    // not own the headers, and a test must read them while its Invocation is still alive.
    commands::CommandCall last;
    shell::InvokeTable table;

    Recorder() {
        for (const auto& launch : commands::command_table()) {
            // The runner captures this, so a Recorder must stay at the address where it was built.
            // The name is copied into a string of its own because the catalogue holds views.
            table.set(launch.name, [this, name = std::string(launch.name)](shell::SharedObjects&,
                                                                       const commands::CommandCall& args) -> shell::Answer {
                ran.push_back(name);
                last = args;
                // Answers are JSON text, hence the quotes inside the string.
                return std::string("\"ran\"");
            });
        }
    }
};

// Fills the shared pointers with addresses of two ints cast to the expected types. They are good
// only for being non-null: Recorder's runners ignore the shared objects, and a runner that used
// them would read an int as a store or registry. The pointers lead into this same object, so it
// must not be copied or moved. desktop.app is left unset, and commands that list app still reach
// their runner.
struct Registered {
    int store_stand_in = 0;
    int terminals_stand_in = 0;
    shell::SharedObjects shared;
    Registered() {
        shared.desktop.db = reinterpret_cast<core::AppDb*>(&store_stand_in);
        shared.desktop.pty = reinterpret_cast<pty::PtyState*>(&terminals_stand_in);
        shared.tunnel = &terminals_stand_in;
        shared.desktop.mcp = reinterpret_cast<commands::McpSettingsApplier*>(&store_stand_in);
    }
};

shell::Invocation json_call(std::string name, const std::string& payload) {
    shell::Invocation invocation;
    invocation.command = std::move(name);
    // An empty string is not a JSON document, so it becomes a default Json instead of going to the
    // parser. Dispatch treats that like an object without keys.
    invocation.json = payload.empty() ? base::Json() : base::Json::parse(payload);
    return invocation;
}

TEST(InvokeDispatch, RefusesArgumentsItCannotDecodeBeforeTheCommandRuns) {
    struct Case {
        std::string name;
        std::string payload;
        std::string error;
    };
    // Arguments are decoded in order and the first bad one names the error: {"id":5} gets past id
    // and fails on owner. An array counts as lacking the key. The numbers sit outside their types:
    // 70000 is above the u16 maximum of 65535, and 9223372036854775808 is one more than an i64 can
    // hold.
    const std::vector<Case> cases = {
        {"update_todo_state", "{}",
         "invalid args `input` for command `update_todo_state`: command update_todo_state missing required key input"},
        {"update_todo_state", "[1]",
         "invalid args `input` for command `update_todo_state`: command update_todo_state missing required key input"},
        {"update_todo_state", "",
         "invalid args `input` for command `update_todo_state`: command update_todo_state missing required key input"},
        {"pty_claim_input", R"({"id":"5","owner":"view"})",
         "invalid args `id` for command `pty_claim_input`: invalid type: string \"5\", expected i64"},
        {"pty_claim_input", R"({"id":5})",
         "invalid args `owner` for command `pty_claim_input`: command pty_claim_input missing required key owner"},
        {"pty_release_input", R"({"id":5,"owner":7})",
         "invalid args `owner` for command `pty_release_input`: invalid type: expected a string"},
        {"pty_resize", R"({"id":1,"cols":70000,"rows":24})",
         "invalid args `cols` for command `pty_resize`: invalid value: integer `70000`, expected u16"},
        {"pty_resize", R"({"id":1,"cols":80,"rows":-1})",
         "invalid args `rows` for command `pty_resize`: invalid value: integer `-1`, expected u16"},
        {"pty_resize", R"({"id":1.5,"cols":80,"rows":24})",
         "invalid args `id` for command `pty_resize`: invalid type: floating point `1.5`, expected i64"},
        {"pty_close", R"({"id":9223372036854775808})",
         "invalid args `id` for command `pty_close`: invalid value: integer `9223372036854775808`, expected i64"},
        {"pty_scrollback", R"({"id":null})", "invalid args `id` for command `pty_scrollback`: invalid type: null, expected i64"},
    };
    for (const auto& c : cases) {
        Recorder recorder;
        Registered registered;
        const auto answer = shell::dispatch(recorder.table, registered.shared, json_call(c.name, c.payload));
        // The outer value shows that the name was recognised; the refusal itself is in the inner
        // one.
        ASSERT_TRUE(answer.has_value()) << c.name;
        ASSERT_FALSE(answer->has_value()) << c.name << " " << c.payload;
        EXPECT_EQ(answer->error(), c.error) << c.payload;
        EXPECT_TRUE(recorder.ran.empty()) << c.name << " ran with " << c.payload;
    }
}

TEST(InvokeDispatch, DecodesTerminalArgumentsAtTheirLimits) {
    Recorder recorder;
    Registered registered;
    auto answer = shell::dispatch(recorder.table, registered.shared,
                                  json_call("pty_resize", R"({"id":-3,"cols":65535,"rows":0,"extra":true})"));
    ASSERT_TRUE(answer && *answer);
    EXPECT_EQ(recorder.last.id, -3);
    EXPECT_EQ(recorder.last.cols, 65535);
    EXPECT_EQ(recorder.last.rows, 0);
    answer = shell::dispatch(recorder.table, registered.shared,
                             json_call("pty_claim_input", R"({"id":9223372036854775807,"owner":"terminal-7"})"));
    ASSERT_TRUE(answer && *answer);
    // The largest i64 must arrive exactly; a detour through a double would round it to
    // 9223372036854775808.
    EXPECT_EQ(recorder.last.id, 9223372036854775807);
    EXPECT_EQ(recorder.last.owner, "terminal-7");
}

TEST(InvokeDispatch, CommandsWithoutNamedArgumentsIgnoreThePayload) {
    // These commands take shared objects or nothing at all, so no payload can be wrong for them,
    // not even an array or an "input" of the wrong type.
    for (const char* name : {"app_snapshot", "app_settings", "stop_timer", "regenerate_mcp_token", "stop_remote_tunnel",
                             "list_project_github_owners"}) {
        for (const char* payload : {"", "{}", "[]", "\"text\"", R"({"input":42})"}) {
            // A new Recorder for each payload, so that ran holds exactly one name if the command
            // ran once.
            Recorder recorder;
            Registered registered;
            const auto answer = shell::dispatch(recorder.table, registered.shared, json_call(name, payload));
            ASSERT_TRUE(answer && *answer) << name << " " << payload;
            EXPECT_EQ(recorder.ran, std::vector<std::string>{name});
        }
        Recorder recorder;
        Registered registered;
        shell::Invocation raw;
        raw.command = name;
        raw.raw = true;
        raw.body = "bytes";
        EXPECT_TRUE(shell::dispatch(recorder.table, registered.shared, raw).value().has_value()) << name;
    }
}

TEST(InvokeDispatch, RawBodiesReachOnlyTheRawCommand) {
    Recorder recorder;
    Registered registered;
    shell::Invocation raw;
    raw.command = "update_todo_state";
    raw.raw = true;
    // The bytes would parse as JSON, but the raw flag decides: a command with a named input
    // refuses them without trying.
    raw.body = "{}";
    auto answer = shell::dispatch(recorder.table, registered.shared, raw);
    ASSERT_TRUE(answer.has_value());
    EXPECT_EQ(answer->error(), shell::bytes_payload_text("update_todo_state", "input"));
    EXPECT_TRUE(recorder.ran.empty());

    raw.command = "pty_write";
    // The same body is now accepted, since pty_write takes the request whole. Dispatch passes body
    // and headers on undecoded.
    raw.headers = {{"x-pty-id", "3"}};
    answer = shell::dispatch(recorder.table, registered.shared, raw);
    ASSERT_TRUE(answer && *answer);
    EXPECT_TRUE(recorder.last.raw);
    EXPECT_EQ(recorder.last.body, "{}");
    ASSERT_NE(recorder.last.headers, nullptr);
    EXPECT_EQ(*recorder.last.headers, raw.headers);
    // A JSON call of pty_write is pty_write's to refuse, not the handler's.
    answer = shell::dispatch(recorder.table, registered.shared, json_call("pty_write", R"({"data":"x"})"));
    EXPECT_TRUE(answer && *answer);
}

TEST(InvokeDispatch, UnknownMissingAndUnregistered) {
    Recorder recorder;
    Registered registered;
    // A name outside the catalogue leaves the outer value empty, unlike the cases below, where the
    // name is known and the inner value carries an error.
    EXPECT_FALSE(shell::dispatch(recorder.table, registered.shared, json_call("Update_todo_state", "{}")).has_value());

    // All pointers are unset. The payloads below are complete, so the missing object is the one
    // reason left to refuse.
    shell::SharedObjects nothing;
    auto answer = shell::dispatch(recorder.table, nothing, json_call("update_todo_state", R"({"input":{}})"));
    ASSERT_TRUE(answer.has_value());
    EXPECT_EQ(answer->error(), "state not registered for `state` on command `update_todo_state`");
    answer = shell::dispatch(recorder.table, nothing, json_call("pty_close", R"({"id":1})"));
    EXPECT_EQ(answer->error(), "state not registered for `state` on command `pty_close`");
    EXPECT_TRUE(recorder.ran.empty());

    shell::InvokeTable empty;
    // The payload lacks the required input, yet the error speaks of availability, so a missing
    // runner is noticed before arguments are decoded.
    answer = shell::dispatch(empty, registered.shared, json_call("start_execution_terminal", "{}"));
    ASSERT_TRUE(answer.has_value());
    EXPECT_EQ(answer->error(), "start_execution_terminal is not available in this build yet");
    // A runner can be set only under a catalogue name; false reports that the name was not
    // accepted.
    EXPECT_FALSE(empty.set("no_such_command", {}));
}

// The desktop table over a real store and the recording shell.
class DesktopTable : public ::testing::Test {
protected:
    // The store has to be in place before its address goes to the app handle and the shared
    // objects. Emplacing store_ again later would leave both with a pointer to a destroyed store.
    void SetUp() override {
        auto db = core::AppDb::open_path(dir_ / "kestrovan.sqlite3");
        ASSERT_TRUE(db) << db.error().message();
        store_.emplace(std::move(*db));
        app_ = std::make_shared<commands::FakeAppHandle>(dir_.path(), &*store_);
        shared_.desktop.app = app_;
        shared_.desktop.db = &*store_;
        shared_.desktop.pty = &terminals_;
        shared_.desktop.terminals = &text_input_;
    }

    // The answer's JSON, or its error text.
    std::expected<base::Json, std::string> call(const std::string& name, const std::string& payload) {
        auto answer = shell::dispatch(table_, shared_, json_call(name, payload));
        // Folds both layers of the dispatch result into one: an unknown name becomes the error
        // "unknown", and a refusal keeps its own text.
        if (!answer) return std::unexpected("unknown");
        if (!*answer) return std::unexpected(answer->error());
        return base::Json::parse(**answer);
    }

    // Members are destroyed in reverse order, so the directory goes last, after the store whose
    // file it contains. text_input_ is built from terminals_ and must stay declared after it.
    test_support::TempDir dir_;
    std::optional<core::AppDb> store_;
    std::shared_ptr<commands::FakeAppHandle> app_;
    pty::PtyState terminals_;
    commands::PtyTextInput text_input_{terminals_};
    shell::SharedObjects shared_;
    shell::InvokeTable table_ = shell::desktop_invoke_table();
};

// The terminal commands over a real registry: the view claims the input, types, reads back.
TEST_F(DesktopTable, TerminalCommandsReachTheRegistry) {
    // The terminal's threads may outlive this test's store, so they get a handle without one.
    auto host = std::make_shared<commands::AppHandlePtyHost>(std::make_shared<commands::FakeAppHandle>(dir_.path()));
    pty::PtySpawnSpec launch;
    // cat copies its input to its output, so what is typed comes back in the scrollback, and it
    // keeps running until its input ends.
    launch.program = "cat";
    launch.cwd = dir_.path().string();
    const auto id = terminals_.spawn_process(host, launch);
    ASSERT_TRUE(id) << id.error();
    const auto ids = std::to_string(*id);
    // The claim comes before the write because the write below is made in the name of view-1.
    ASSERT_TRUE(call("pty_claim_input", R"({"id":)" + ids + R"(,"owner":"view-1"})"));
    ASSERT_TRUE(call("pty_resize", R"({"id":)" + ids + R"(,"cols":120,"rows":40})"));

    shell::Invocation write;
    write.command = "pty_write";
    write.raw = true;
    write.body = "hello\n";
    write.headers = {{"x-pty-id", ids}, {"x-pty-input-owner", "view-1"}};
    const auto written = shell::dispatch(table_, shared_, write);
    ASSERT_TRUE(written && *written) << (written ? written->error() : "unknown");

    // Same terminal and same bytes under another owner. The command is found, so the outer value
    // is set, but the claim held by view-1 makes the write fail.
    write.headers = {{"x-pty-id", ids}, {"x-pty-input-owner", "someone-else"}};
    const auto refused = shell::dispatch(table_, shared_, write);
    ASSERT_TRUE(refused);
    EXPECT_FALSE(*refused);

    std::string shown;
    // The output arrives on its own time, so the scrollback is polled up to 200 times with 50 ms
    // between tries, about 10 seconds in all.
    for (int attempt = 0; attempt < 200 && shown.find("hello") == std::string::npos; ++attempt) {
        const auto scrollback = call("pty_scrollback", R"({"id":)" + ids + "}");
        ASSERT_TRUE(scrollback) << scrollback.error();
        EXPECT_EQ((*scrollback)["ptyId"], *id);
        // The data field is base64. Text that cannot be decoded counts as empty, so the loop
        // simply tries again.
        shown = base::base64::decode((*scrollback)["data"].get<std::string>()).value_or("");
        if (shown.find("hello") == std::string::npos) std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    EXPECT_NE(shown.find("hello"), std::string::npos) << shown;
    EXPECT_TRUE(call("pty_close", R"({"id":)" + ids + "}"));
    // Once closed, the terminal's id no longer answers, not even for its old output.
    EXPECT_FALSE(call("pty_scrollback", R"({"id":)" + ids + "}"));
}

TEST_F(DesktopTable, SettingsOfAFreshStoreAreStable) {
    const auto first = call("app_settings", "");
    ASSERT_TRUE(first) << first.error();
    EXPECT_TRUE(first->is_object());
    // A null payload and an empty object must give the same settings, and reading them twice must
    // neither change them nor emit an event.
    EXPECT_EQ(call("app_settings", "{}").value(), *first);
    EXPECT_TRUE(app_->emitted().empty());
}

TEST_F(DesktopTable, AStateChangeWithoutInputTouchesNothing) {
    const auto before = call("app_snapshot", "").value();
    // The state sits at the top level instead of inside "input", so decoding fails before the
    // store is reached. Comparing snapshots from before and after shows that nothing was written.
    const auto refused = call("update_todo_state", R"({"state":"done"})");
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error(), shell::missing_key_text("update_todo_state", "input"));
    EXPECT_TRUE(app_->emitted().empty());
    EXPECT_EQ(call("app_snapshot", "").value(), before);
}

TEST_F(DesktopTable, AnUnknownTaskIsNamedInTheStoresWords) {
    struct Case {
        const char* command;
        const char* input;
    };
    // The store is new and holds no tasks, so 999999 cannot exist. Each input is otherwise
    // complete, which lets the call get as far as the task lookup.
    const Case cases[] = {
        {"update_todo_state", R"({"todoId":999999,"state":"Done"})"},
        {"update_todo_title", R"({"todoId":999999,"title":"x"})"},
        {"update_todo_description", R"({"todoId":999999,"descriptionMarkdown":"x"})"},
        {"set_todo_tags", R"({"todoId":999999,"tags":["a"]})"},
        {"start_timer", R"({"todoId":999999})"},
        {"message_todo", R"({"todoId":999999,"message":"hi"})"},
        {"suggest_todo_worktree_name", R"({"todoId":999999})"},
    };
    for (const auto& c : cases) {
        const auto refused = call(c.command, std::string(R"({"input":)") + c.input + "}");
        ASSERT_FALSE(refused) << c.command;
        EXPECT_EQ(refused.error(), "task 999999 not found") << c.command;
    }
    EXPECT_TRUE(app_->emitted().empty());
}

TEST_F(DesktopTable, CreatedTasksAnswerTheSnapshotAndAnnounceThemselves) {
    const auto project = call("create_project", R"({"input":{"name":"Shell","workingDirectory":"/tmp","displayIdPrefix":"SH"}})");
    ASSERT_TRUE(project) << project.error();
    // A new store starts without projects, so the one just created is at index 0 of the returned
    // snapshot.
    const auto project_id = (*project)["projects"][0]["id"].get<std::int64_t>();
    // Drops whatever creating the project emitted, so that the first event checked below belongs
    // to create_todo.
    app_->clear_emitted();
    const auto created =
        call("create_todo", R"({"input":{"projectId":)" + std::to_string(project_id) + R"(,"title":"Window"}})");
    ASSERT_TRUE(created) << created.error();
    ASSERT_EQ((*created)["todos"].size(), 1u);
    EXPECT_EQ((*created)["todos"][0]["title"], "Window");
    ASSERT_FALSE(app_->emitted().empty());
    EXPECT_EQ(app_->emitted().front().event, "todos:changed");
}

}  // namespace

namespace {

// The window runs every command of the one catalogue through the command's own desktop half.
TEST(DesktopTableCoverage, EveryCommandHasADesktopHalfTheWindowRuns) {
    const auto table = shell::desktop_invoke_table();
    for (const auto& row : commands::command_table()) {
        // The two checks differ: the catalogue row must carry a desktop function, and the table
        // built from desktop_invoke_table must also have a runner under that name.
        EXPECT_NE(row.run_on_desktop, nullptr) << row.name << " has no desktop half";
        EXPECT_NE(table.runner(row.name), nullptr) << row.name;
    }
    // Spelled out because the loop above follows the catalogue: a command dropped from it would go
    // unnoticed there but fails here.
    for (const char* name : {"pty_write", "pty_claim_input", "pty_release_input", "pty_resize", "pty_close",
                             "pty_scrollback", "message_todo", "create_todo", "app_snapshot"}) {
        EXPECT_NE(table.runner(name), nullptr) << name;
    }
}

}  // namespace
