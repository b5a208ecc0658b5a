/*
 * Checks the commands that list, create, open, delete and run a project's actions, which are
 * scripts in its "actions" folder plus a built-in one that opens the project folder. Running a
 * script means checking its arguments against the header, building the environment, spawning a
 * terminal and storing a run, which a waiter finishes once the process ends. The first tests take
 * the argument and environment steps alone; the fixture tests go through real bash and python3
 * processes and then read the database, the emitted events and the files left behind. Because the
 * process and the waiter run beside the test, results are awaited before they are checked.
 */
#include "commands/project_actions.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "commands/pty_bindings.h"
#include "terminal_store.h"

namespace {

namespace fs = std::filesystem;
using base::Json;
using commands::models::CreateProjectActionCommand;
using commands::models::ProjectActionFileCommand;
using commands::models::ProjectActionsDirectoryCommand;
using commands::models::RunProjectActionCommand;
using terminal_store::eventually;
using terminal_store::read_file;
using terminal_store::write_file;

// The fourth member is left empty because no test here depends on it. `choices` matters only for
// the "choice" kind.
core::ProjectActionArgument arg(std::string name, std::string kind, bool required,
                                std::vector<std::string> choices = {}) {
    return core::ProjectActionArgument{std::move(name), std::move(kind), required, "", std::move(choices)};
}

// The result is the list of positional arguments for the script, in the order the action declares
// them, whatever order the caller's object uses.
TEST(ActionArgumentValues, CheckAndOrderTheDeclaredArguments) {
    core::ProjectActionSummary action;
    action.arguments = {arg("a", "string", false), arg("b", "choice", true, {"dev", "prod"}),
                        arg("c", "boolean", false)};
    core::ProjectActionSummary all_optional;
    all_optional.arguments = {arg("x", "string", false)};
    core::ProjectActionSummary odd_kind;
    odd_kind.arguments = {arg("k", "number", false)};

    // The action is held by pointer so that many cases can share one declaration. An empty `error`
    // marks a case that must succeed; otherwise `want` is not looked at.
    struct Case {
        const core::ProjectActionSummary* action;
        std::optional<Json> arguments;
        std::vector<std::string> want;
        std::string error;
    };
    // No arguments, null and an empty object mean the same. With a=" x y ", b="dev" and c=true the
    // result is "x y", "dev", "true": strings are trimmed and booleans spelled out. A blank value
    // or the number 7 for the optional string counts as left out, while a blank required one is
    // missing. Choices are compared with case, so "Dev" is refused. Booleans may be true, false or
    // exactly those words, so " true" and null fail. An unknown kind is refused only once a value
    // is given for it. Of two unknown names, "m" is reported although "zz" is written first.
    const Case cases[] = {
        {&all_optional, std::nullopt, {}, ""},
        {&all_optional, Json(nullptr), {}, ""},
        {&all_optional, Json::object(), {}, ""},
        {&action, std::nullopt, {}, "missing required action argument: b"},
        {&action, Json::array(), {}, "action arguments must be an object"},
        {&action, Json("b=dev"), {}, "action arguments must be an object"},
        {&action, Json{{"zz", 1}, {"b", "dev"}, {"m", 1}}, {}, "unknown action argument: m"},
        // An optional argument left out leaves no gap.
        {&action, Json{{"b", " prod "}}, {"prod"}, ""},
        {&action, Json{{"a", "   "}, {"b", "dev"}}, {"dev"}, ""},
        {&action, Json{{"a", 7}, {"b", "dev"}}, {"dev"}, ""},
        {&action, Json{{"a", " x y "}, {"b", "dev"}, {"c", true}}, {"x y", "dev", "true"}, ""},
        {&action, Json{{"b", "Dev"}}, {}, "invalid choice for action argument b: Dev"},
        {&action, Json{{"b", ""}}, {}, "missing required action argument: b"},
        {&action, Json{{"b", "dev"}, {"c", "false"}}, {"dev", "false"}, ""},
        {&action, Json{{"b", "dev"}, {"c", " true"}}, {}, "action argument c must be boolean"},
        {&action, Json{{"b", "dev"}, {"c", nullptr}}, {}, "action argument c must be boolean"},
        {&action, Json{{"b", "dev"}, {"c", 1}}, {}, "action argument c must be boolean"},
        {&odd_kind, Json::object(), {}, ""},
        {&odd_kind, Json{{"k", "1"}}, {}, "unknown action argument kind: number"},
    };
    for (const auto& c : cases) {
        const auto got = commands::project_action_argument_values(*c.action, c.arguments);
        // Absent arguments need a text of their own, since there is no value to dump.
        const std::string shown = c.arguments ? c.arguments->dump() : "<absent>";
        if (c.error.empty()) {
            ASSERT_TRUE(got.has_value()) << shown << ": " << got.error();
            EXPECT_EQ(*got, c.want) << shown;
        } else {
            ASSERT_FALSE(got.has_value()) << shown;
            EXPECT_EQ(got.error(), c.error) << shown;
        }
    }
}

// The order is part of the check: the task's two variables are added after the five that are
// present in both cases, at positions 5 and 6.
TEST(ActionEnvironment, FiveVariablesWithoutATaskSevenWithOne) {
    const auto without = commands::project_action_environment(3, "Shop", "/src/shop", "a.sh", "Deploy", std::nullopt);
    EXPECT_EQ(without, (pty::EnvList{{"KESTROVAN_PROJECT_ID", "3"},
                                     {"KESTROVAN_PROJECT_NAME", "Shop"},
                                     {"KESTROVAN_PROJECT_DIR", "/src/shop"},
                                     {"KESTROVAN_ACTION_FILE", "a.sh"},
                                     {"KESTROVAN_ACTION_TITLE", "Deploy"}}));
    const auto with =
        commands::project_action_environment(3, "Shop", "/src/shop", "a.sh", "Deploy", commands::ActionTask{9, "S-2"});
    ASSERT_EQ(with.size(), 7u);
    EXPECT_EQ(with[5], (std::pair<std::string, std::string>{"KESTROVAN_TODO_ID", "9"}));
    EXPECT_EQ(with[6], (std::pair<std::string, std::string>{"KESTROVAN_TODO_DISPLAY_ID", "S-2"}));
}

// Values that would do harm if any of them became script text.
const std::string kHostile = "it's \"quoted\" $(touch PWNED) `touch PWNED` ; rm -rf PWNED\nsecond line";

// Each script writes its arguments, then the KESTROVAN_* variables, as NUL-ended fields.
constexpr std::string_view kBashHeader =
    "#!/usr/bin/env bash\n# title: Echo \"it's\" bash\n"
    "# arg: text string required\n"
    "# arg: mode choice required choices=dev,prod\n"
    "# arg: flag boolean optional\n"
    "# arg: extra string optional\n";
// The first line starts the file afresh and later ones append. The count of KESTROVAN_* variables
// is written without its newline, and the NUL that opens the last printf ends that field. The file
// thus holds the arguments, the count, the title and the project name, each closed by one NUL. NUL
// is a usable separator because an argument can hold a newline, as the hostile text does, but not
// a NUL.
constexpr std::string_view kBashBody =
    "for a in \"$@\"; do printf '%s\\0' \"$a\"; done > \"$KESTROVAN_PROJECT_DIR/out\"\n"
    "env | grep -c '^KESTROVAN_' | tr -d '\\n' >> \"$KESTROVAN_PROJECT_DIR/out\"\n"
    "printf '\\0%s\\0%s\\0' \"$KESTROVAN_ACTION_TITLE\" \"$KESTROVAN_PROJECT_NAME\" >> "
    "\"$KESTROVAN_PROJECT_DIR/out\"\n";
// Declares the same four arguments as the bash header, so both scripts can be given the same
// values and be held to the same expected fields.
constexpr std::string_view kPythonHeader =
    "#!/usr/bin/env python3\n# title: Echo \"it's\" python\n"
    "# arg: text string required\n"
    "# arg: mode choice required choices=dev,prod\n"
    "# arg: flag boolean optional\n"
    "# arg: extra string optional\n";
// Writes the same layout as the bash script. The file is not closed explicitly, so its text is
// complete only once the interpreter has exited; the test reads it after that.
constexpr std::string_view kPythonBody =
    "import os, sys\n"
    "out = open(os.path.join(os.environ['KESTROVAN_PROJECT_DIR'], 'out'), 'w')\n"
    "for a in sys.argv[1:]: out.write(a + '\\0')\n"
    "out.write(str(sum(1 for k in os.environ if k.startswith('KESTROVAN_'))))\n"
    "out.write('\\0' + os.environ['KESTROVAN_ACTION_TITLE'] + '\\0' + os.environ['KESTROVAN_PROJECT_NAME'] + '\\0')\n";

// Each NUL ends a field, so empty fields are kept and text after the last NUL is dropped: "a",
// NUL, NUL, "b" gives "a" and an empty string. An unfinished last field therefore shows up as a
// missing one.
std::vector<std::string> fields(const std::string& text) {
    std::vector<std::string> out;
    std::string current;
    for (char c : text) {
        if (c == '\0') {
            out.push_back(current);
            current.clear();
        } else {
            current += c;
        }
    }
    return out;
}

class ProjectActions : public terminal_store::TerminalStore {
protected:
    // The project's name carries quotes and a command substitution, so a name that became script
    // text would come out changed in the script's output. Both ids are set here, since every test
    // below needs the project.
    void SetUp() override {
        fs::create_directories(folder());
        project_ = add_project("Shop 'n' $(Shop)", folder());
        todo_ = add_todo(project_, "A task");
    }

    fs::path folder() const { return dir_.path() / "shop"; }
    // Only the path is built. SetUp does not create this directory, and FileAndFolderCommands
    // depends on it being absent at first.
    fs::path actions() const { return folder() / "actions"; }

    commands::CommandResult<core::ActionRunSummary> run(RunProjectActionCommand input) {
        return commands::project_actions::run_project_action(app_, db_, terminals_, input);
    }

    std::int64_t project_ = 0;
    std::int64_t todo_ = 0;
};

// The run is stored only once the spawn has given it the terminal's id; a quick script can end
// before that.
TEST_F(ProjectActions, AScriptThatEndsBeforeItsRunIsStoredStillFinishesTheRun) {
    // The script is spawned directly instead of through run(), which lets the test hold back
    // storing the run until the process is gone. Exit code 4 is neither 0 nor a likely accident,
    // so it can be recognised in the rows checked later.
    write_file(actions() / "quick.sh", "#!/usr/bin/env bash\n# title: Quick\nexit 4\n");
    pty::PtySpawnSpec launch;
    launch.program = "bash";
    launch.args = {(actions() / "quick.sh").string()};
    launch.cwd = folder().string();
    const auto pty_id = commands::spawn_terminal(terminals_, *app_, launch);
    ASSERT_TRUE(pty_id) << pty_id.error();
    EXPECT_EQ(wait_for_exit(*pty_id), 4);
    // Its waiter has ended, finding no run to finish.
    ASSERT_TRUE(eventually([&] { return app_.use_count() == 1; }));

    // The run is stored as "running" although its process has already ended, just as it would be
    // if the script won the race. No waiter is left to correct it, so only the catch-up call can
    // finish it.
    core::NewActionRun run;
    run.project_id = project_;
    run.todo_id = todo_;
    run.action_file_name = "quick.sh";
    run.pty_id = *pty_id;
    run.command = "bash quick.sh";
    run.state = "running";
    const auto recorded = db_.record_action_run(run);
    ASSERT_TRUE(recorded) << recorded.error().message();
    // Events from before this point are dropped, so the list compared below holds only what the
    // two catch-up rounds emit.
    app_->clear_emitted();
    // A second catch-up stands for a waiter that got there as well: nothing is done twice.
    for (int round = 0; round < 2; ++round) commands::catch_up_terminal(terminals_, *app_, *pty_id);

    const std::string id = std::to_string(recorded->id);
    const std::string pty = std::to_string(*pty_id);
    // Both the run and its terminal take the exit code, and a code other than 0 gives the state
    // "failed".
    EXPECT_EQ(text_of("SELECT state || ' ' || exit_code FROM action_runs WHERE id = " + id), "failed 4");
    EXPECT_EQ(text_of("SELECT state || ' ' || exit_code FROM execution_terminals WHERE pty_id = " + pty), "failed 4");
    // One event for the run and one for the terminal, in this order. A second round that did its
    // work again would add two more.
    std::vector<std::string> changes;
    for (const auto& e : app_->emitted()) {
        changes.push_back(e.event + " " + base::parse_json(e.payload).value()["changeType"].get<std::string>());
    }
    EXPECT_EQ(changes, (std::vector<std::string>{"projects:changed action_run_finished",
                                                 "todos:changed execution_terminal_exited"}));
}

TEST_F(ProjectActions, ScriptsReceiveEveryArgumentKindAsOneArgumentEach) {
    write_file(actions() / "echo.sh", std::string(kBashHeader) + std::string(kBashBody));
    write_file(actions() / "echo.py", std::string(kPythonHeader) + std::string(kPythonBody));
    // " prod " must arrive as "prod" and false as the word "false". The last value loses its outer
    // blanks but keeps the dollar sign, semicolon and quotes; had a shell expanded it, $HOME would
    // be replaced by a path.
    const Json arguments{{"text", kHostile}, {"mode", " prod "}, {"flag", false}, {"extra", "  $HOME;'\"  "}};

    struct Case {
        std::string file_name;
        std::optional<std::int64_t> todo_id;
        std::string program;
        // The expected number of KESTROVAN_* variables as the script counts them: 5 without a
        // task, 7 with one.
        std::string variables;
    };
    const Case cases[] = {
        {"echo.sh", std::nullopt, "bash", "5"},
        {"echo.py", todo_, "python3", "7"},
    };
    for (const auto& c : cases) {
        // The output of the previous case must go, or a script that wrote nothing could pass on
        // old content. On the first round there is no file, which is not an error for fs::remove.
        fs::remove(folder() / "out");
        app_->clear_emitted();
        auto started = run(RunProjectActionCommand{project_, c.todo_id, c.file_name, arguments});
        ASSERT_TRUE(started.has_value()) << c.file_name << ": " << started.error();
        EXPECT_EQ(started->state, "running");
        EXPECT_EQ(started->runtime, c.file_name.ends_with(".py") ? "python" : "shell");
        ASSERT_TRUE(started->pty_id.has_value());
        ASSERT_TRUE(started->command.has_value());
        EXPECT_TRUE(started->command->starts_with(c.program + " ")) << *started->command;
        EXPECT_TRUE(emitted("projects:changed", "action_run_created"));

        // The output file is complete only after the script has exited, so this wait has to come
        // before the read below.
        EXPECT_EQ(wait_for_exit(*started->pty_id), 0) << c.file_name;
        const auto got = fields(read_file(folder() / "out"));
        // Seven fields: the four arguments, the variable count, the action's title and the
        // project's name. A value split at its blanks or at its newline would give more than
        // seven.
        const std::vector<std::string> want = {
            kHostile,          "prod",
            "false",           "$HOME;'\"",
            c.variables,       c.file_name.ends_with(".py") ? "Echo \"it's\" python" : "Echo \"it's\" bash",
            "Shop 'n' $(Shop)"};
        EXPECT_EQ(got, want) << c.file_name;
        // The hostile text would create PWNED if a shell ran it. Both folders are checked, so the
        // result does not depend on which of them was the working directory.
        EXPECT_FALSE(fs::exists(folder() / "PWNED"));
        EXPECT_FALSE(fs::exists(actions() / "PWNED"));

        // The waiter finishes the run when the script ends.
        const std::string id = std::to_string(started->id);
        // The process can be gone before the waiter has updated the row, so the state is polled
        // instead of read once.
        EXPECT_TRUE(
            eventually([&] { return text_of("SELECT state FROM action_runs WHERE id = " + id) == "succeeded"; }));
        // Only the python case has a task, which is why the expected label can name that script's
        // title outright.
        if (c.todo_id) {
            EXPECT_EQ(
                text_of("SELECT label FROM execution_terminals WHERE pty_id = " + std::to_string(*started->pty_id)),
                "Action · Echo \"it's\" python");
        }
    }
}

TEST_F(ProjectActions, ScriptRunRefusalsStartNothing) {
    write_file(actions() / "needs.sh", "#!/usr/bin/env bash\n# title: Needs\n# arg: target string required\n");
    // The "arg" line has a name but neither a kind nor "required" or "optional", which makes the
    // whole action invalid.
    write_file(actions() / "bad.sh", "#!/usr/bin/env bash\n# title: Bad\n# arg: x\n");
    // This project uses the same folder, so needs.sh belongs to both by path. Only the task's
    // project is wrong in the last case below, where the argument given is valid.
    const auto other = add_project("Other", folder(), "O");
    const auto foreign = add_todo(other, "Elsewhere");

    struct Case {
        RunProjectActionCommand input;
        std::string error;
    };
    const Case cases[] = {
        {{project_, std::nullopt, "missing.sh", std::nullopt}, "action not found: missing.sh"},
        {{project_, std::nullopt, "needs.sh", std::nullopt}, "missing required action argument: target"},
        {{project_, std::nullopt, "needs.sh", Json::array()}, "action arguments must be an object"},
        {{project_, foreign, "needs.sh", Json{{"target", "x"}}}, "todo does not belong to action project"},
    };
    for (const auto& c : cases) {
        auto got = run(c.input);
        ASSERT_FALSE(got.has_value()) << c.input.file_name;
        EXPECT_EQ(got.error(), c.error);
    }
    // Only the start of the message is compared, since the rest describes what is wrong in the
    // header.
    auto bad = run({project_, std::nullopt, "bad.sh", std::nullopt});
    ASSERT_FALSE(bad.has_value());
    EXPECT_TRUE(bad.error().starts_with("action is invalid: ")) << bad.error();
    // One check after all refusals is enough: a terminal, a stored run or an event left by any of
    // them would show here.
    EXPECT_EQ(terminals_.session_count(), 0u);
    EXPECT_EQ(command_store::int_of(db_, "SELECT count(*) FROM action_runs"), 0);
    EXPECT_TRUE(app_->emitted().empty());
}

TEST_F(ProjectActions, OpenFolderActionRecordsAFinishedRun) {
    command_store::exec(db_,
                        "UPDATE projects SET project_folder_open_app = 'code' WHERE id = " + std::to_string(project_));
    // Opening the folder starts no process in a terminal, so the run is stored as already
    // finished, with exit code 0 and no terminal id. Null arguments are accepted as none.
    auto run_ok = run({project_, todo_, "kestrovan:open-folder", Json(nullptr)});
    ASSERT_TRUE(run_ok.has_value()) << run_ok.error();
    EXPECT_EQ(run_ok->state, "succeeded");
    EXPECT_EQ(run_ok->exit_code, 0);
    EXPECT_FALSE(run_ok->pty_id.has_value());
    ASSERT_EQ(app_->opened().size(), 1u);
    EXPECT_EQ(app_->opened()[0].with_app, "code");
    EXPECT_TRUE(emitted("projects:changed", "action_run_created"));

    // Arguments are refused after the folder has been opened, and no run is recorded.
    auto with_args = run({project_, std::nullopt, "kestrovan:open-folder", Json{{"b", 1}, {"a", 1}}});
    ASSERT_FALSE(with_args.has_value());
    EXPECT_EQ(with_args.error(), "unknown action argument: a");
    // The count rises to 2 although the command failed, while the one stored run is still that of
    // the first call.
    EXPECT_EQ(app_->opened().size(), 2u);
    EXPECT_EQ(command_store::int_of(db_, "SELECT count(*) FROM action_runs"), 1);

    // The project's row still names the folder, so the command has to look at the disk to notice
    // that it is gone.
    fs::remove_all(folder());
    auto missing = run({project_, std::nullopt, "kestrovan:open-folder", std::nullopt});
    ASSERT_FALSE(missing.has_value());
    EXPECT_EQ(missing.error(), "project folder does not exist: " + folder().string());
}

TEST_F(ProjectActions, FileAndFolderCommands) {
    using namespace commands::project_actions;
    const ProjectActionsDirectoryCommand dir_input{project_, std::nullopt, std::nullopt};
    auto status = commands::get_project_actions_directory_from_db(db_, dir_input);
    ASSERT_TRUE(status.has_value()) << status.error();
    // A directory that does not exist is a normal answer to the status question, reported as
    // false; only opening it, next, is an error.
    EXPECT_EQ(*status, (core::DirectoryStatus{actions().string(), false}));
    auto closed = open_project_actions_directory(*app_, db_, dir_input);
    ASSERT_FALSE(closed.has_value());
    EXPECT_EQ(closed.error(), "actions directory does not exist: " + actions().string());
    auto made = create_project_actions_directory(*app_, db_, dir_input);
    ASSERT_TRUE(made.has_value()) << made.error();
    EXPECT_TRUE(made->exists);
    EXPECT_TRUE(emitted("projects:changed", "actions_directory_created"));

    auto created = create_project_action(
        *app_, db_, CreateProjectActionCommand{project_, "deploy.sh", "shell", "Deploy", "Ship it"});
    ASSERT_TRUE(created.has_value()) << created.error();
    // Two entries after one script was created in a new directory, so the answer holds more than
    // the new file.
    ASSERT_EQ(created->size(), 2u);
    EXPECT_TRUE(emitted("projects:changed", "actions_changed"));
    // A name without the extension is refused rather than completed, so "deploy" does not turn
    // into a second deploy.sh.
    auto again = create_project_action(*app_, db_, CreateProjectActionCommand{project_, "deploy", "shell", "D", ""});
    ASSERT_FALSE(again.has_value());
    EXPECT_EQ(again.error(), "action file must use .sh");

    command_store::exec(db_,
                        "UPDATE projects SET project_folder_open_app = '  ' WHERE id = " + std::to_string(project_));
    auto opened = open_project_action(*app_, db_, ProjectActionFileCommand{project_, "deploy.sh"});
    ASSERT_TRUE(opened.has_value()) << opened.error();
    EXPECT_EQ(*opened, (core::DirectoryStatus{(actions() / "deploy.sh").string(), true}));
    // A blank folder-open application leaves the choice to the system.
    EXPECT_EQ(app_->opened().back().with_app, std::nullopt);
    // The built-in action has no script file behind its name, so there is nothing to open in an
    // editor.
    auto native = open_project_action(*app_, db_, ProjectActionFileCommand{project_, "kestrovan:open-folder"});
    ASSERT_FALSE(native.has_value());
    EXPECT_EQ(native.error(), "native project actions cannot be deleted or edited");

    // A failed emission fails the command, but the file is gone.
    app_->fail_emit_with = "no windows";
    // The file is removed before the event is sent, and a failed emission does not bring it back.
    // A caller that sees this error cannot conclude that the script still exists.
    auto deleted = delete_project_action(*app_, db_, ProjectActionFileCommand{project_, "deploy.sh"});
    ASSERT_FALSE(deleted.has_value());
    EXPECT_EQ(deleted.error(), "no windows");
    EXPECT_FALSE(fs::exists(actions() / "deploy.sh"));
    // Restores working emission, so the last command is not judged with the fault still set.
    app_->fail_emit_with.reset();

    auto folder_open = open_project_folder(*app_, db_, dir_input);
    ASSERT_TRUE(folder_open.has_value()) << folder_open.error();
    EXPECT_EQ(*folder_open, (core::DirectoryStatus{folder().string(), true}));
}

}  // namespace
