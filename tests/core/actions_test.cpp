/*
 * Tests project actions through the database layer: listing, file operations, and recording and
 * finishing runs. The fixture sets up a stored project with a folder of scripts and one task, and
 * the tests call db() and then inspect the results, the files and the rows written to action_runs,
 * execution_terminals and events. A recorded run may touch all three tables, so refusal tests
 * check that each stays empty. The last test uses a second connection to check that validation and
 * writing happen in the same transaction.
 */
#include "core/worktrees/actions.h"

#include <chrono>
#include <filesystem>
#include <future>
#include <thread>

#include <gtest/gtest.h>

#include "core/db.h"
#include "project_store_fixture.h"

namespace {

namespace fs = std::filesystem;
using project_store::EventRow;
using project_store::read_file;
using project_store::write_file;

// Turns a result of whatever value type into text so that different calls fit one table. An
// unexpected success shows up as "<ok>" and fails the comparison with the expected message.
template <typename T>
std::string message_of(const base::Result<T>& result) {
    return result ? std::string("<ok>") : result.error().message();
}

// Keeps the listing order, which is what the listing tests compare.
std::vector<std::string> file_names(const std::vector<core::ProjectActionSummary>& actions) {
    std::vector<std::string> names;
    for (const auto& a : actions) names.push_back(a.file_name);
    return names;
}

// A project stored at ~/app with three listed actions (and two files that are not actions) in
// its "actions" folder, and one task T-1.
class Actions : public project_store::ProjectStore {
protected:
    // The base set-up comes first because the home folder and the store calls below rest on it.
    // The project must be added before the task, which needs its id.
    void SetUp() override {
        ProjectStore::SetUp();
        fs::create_directories(folder());
        write_file(folder() / "build.sh", "#!/usr/bin/env bash\n# title: Build\necho build\n");
        write_file(folder() / "deploy.py", "#!/usr/bin/env python3\n# title: Deploy\n# arg: env choice required\n");
        // The argument has no kind, so this script is listed with a validation error and cannot be
        // run.
        write_file(folder() / "broken.sh", "# title: Broken\n# arg: env\n");
        write_file(folder() / "notes.txt", "# title: Notes\n");
        write_file(folder() / ".hidden.sh", "# title: Hidden\n");
        project_ = add_project("~/app");
        todo_ = add_todo(project_, "T-1");
    }

    // The project is stored as "~/app" with the default folder name "actions", so this is the
    // place where the store must find the scripts.
    fs::path folder() const { return home() / "app" / "actions"; }

    // Inserts directly instead of going through record(), so that a test can choose the time. ?2
    // fills both name and title, and ?3 fills the four timestamps. Ordering tests need just the
    // project, name and last activity to be right.
    void add_run(std::int64_t project_id, const std::string& file_name, const std::string& last_activity_at) {
        exec(
            "INSERT INTO action_runs (project_id, action_file_name, action_title, runtime, working_directory, "
            "state, last_activity_at, started_at, created_at, updated_at) "
            "VALUES (?1, ?2, ?2, 'shell', '/', 'succeeded', ?3, ?3, ?3, ?3)",
            project_id, file_name, last_activity_at);
    }

    // Fixes the project to project_ and derives the command from the file name. Tests that record
    // for another project build a NewActionRun themselves.
    base::Result<core::ActionRunSummary> record(std::optional<std::int64_t> todo_id, const std::string& file_name,
                                                std::optional<std::int64_t> pty_id, const std::string& state,
                                                std::optional<std::int64_t> exit_code = std::nullopt) {
        return db().record_action_run(
            core::NewActionRun{project_, todo_id, file_name, pty_id, std::string("./") + file_name, state, exit_code});
    }

    std::int64_t project_ = 0;
    std::int64_t todo_ = 0;
};

TEST_F(Actions, ListingPutsRecentlyRunActionsFirst) {
    auto listed = db().list_project_actions(project_);
    ASSERT_TRUE(listed) << listed.error().message();
    // Nothing has run yet, so the built-in action leads and the titles Broken, Build and Deploy
    // follow in order.
    EXPECT_EQ(file_names(*listed),
              (std::vector<std::string>{"kestrovan:open-folder", "broken.sh", "build.sh", "deploy.py"}));
    const auto& deploy = listed->back();
    EXPECT_EQ(deploy.path, (folder() / "deploy.py").string());
    EXPECT_EQ(deploy.runtime, "python");
    ASSERT_EQ(deploy.arguments.size(), 1u);
    // The invalid script keeps its place in the listing and carries the reason with it.
    EXPECT_EQ((*listed)[1].validation_error, "action arg is missing a kind");

    const auto other = add_project("~/other");
    add_run(other, "broken.sh", "2025-09-09T00:00:00+00:00");  // another project's runs do not count
    // The latest run per file decides the order. deploy.py ran on 1 and 3 January and build.sh on
    // 2 January, so deploy.py comes first. Using its first run would swap the two.
    add_run(project_, "deploy.py", "2025-01-01T00:00:00+00:00");
    add_run(project_, "build.sh", "2025-01-02T00:00:00+00:00");
    add_run(project_, "deploy.py", "2025-01-03T00:00:00+00:00");
    EXPECT_EQ(file_names(db().list_project_actions(project_).value()),
              (std::vector<std::string>{"deploy.py", "build.sh", "kestrovan:open-folder", "broken.sh"}));
}

// Separates two kinds of absence: a project whose folder does not exist still lists the built-in
// action, while an unknown project id is a database error.
TEST_F(Actions, ListingWithoutFolderOrProject) {
    const auto bare = add_project("~/bare");
    auto listed = db().list_project_actions(bare);
    ASSERT_TRUE(listed) << listed.error().message();
    EXPECT_EQ(*listed, (std::vector<core::ProjectActionSummary>{core::actions::native_open_folder_action()}));

    auto missing = db().list_project_actions(999);
    ASSERT_FALSE(missing);
    EXPECT_TRUE(missing.error().is_database());
    EXPECT_EQ(missing.error().message(), "Query returned no rows");
}

TEST_F(Actions, AbsoluteActionsDirectoryIsUsedAsIs) {
    const fs::path elsewhere = tmp_ / "shared-actions";
    fs::create_directories(elsewhere);
    write_file(elsewhere / "lint.sh", "# title: Lint\n");
    // Shares the working directory "~/app" with the fixture's project. None of that folder's
    // scripts may appear, because the absolute directory replaces it.
    const auto project = add_project("~/app", elsewhere.string());
    EXPECT_EQ(file_names(db().list_project_actions(project).value()),
              (std::vector<std::string>{"kestrovan:open-folder", "lint.sh"}));
    // Name lookup trims blanks, so the returned path ends in the plain file name.
    EXPECT_EQ(db().project_action_file_path(project, " lint.sh ").value(), elsewhere / "lint.sh");
}

TEST_F(Actions, InheritingSubprojectSharesItsAncestorsFolder) {
    // The child has no working directory of its own. It finds one through the two rows below, the
    // inherit flag and the subproject link, which must both be in place before the store is asked.
    const auto child = add_project("");
    exec("UPDATE projects SET inherit_parent = 1 WHERE id = ?1", child);
    exec(
        "INSERT INTO project_links (parent_project_id, child_project_id, kind, created_at) "
        "VALUES (?1, ?2, 'subproject', 'x')",
        project_, child);
    const auto task = add_todo(child, "C-1");
    EXPECT_EQ(file_names(db().list_project_actions(child).value()),
              file_names(db().list_project_actions(project_).value()));
    // The directory status holds the expanded path, whereas the run below keeps the ancestor's
    // working directory as stored, with "~".
    EXPECT_EQ(db().project_actions_directory(child).value(), (core::DirectoryStatus{folder().string(), true}));
    // Built by hand because record() would use the fixture's project. The empty braces leave
    // terminal, command and exit code unset.
    auto run = db().record_action_run(core::NewActionRun{child, task, "build.sh", {}, {}, "closed", {}});
    ASSERT_TRUE(run) << run.error().message();
    EXPECT_EQ(run->working_directory, "~/app");
}

TEST_F(Actions, CreateResolveAndDeleteThroughTheStore) {
    const auto fresh = add_project("~/fresh");
    // The project's folder does not exist yet, so this call has to create it as well as the file.
    // Blanks around the name, title and description are removed.
    ASSERT_TRUE(db().create_project_action(fresh, " release.sh ", "shell", " Release ", " Ship it "));
    const fs::path created = home() / "fresh" / "actions" / "release.sh";
    EXPECT_EQ(read_file(created), "#!/usr/bin/env bash\n# title: Release\n# description: Ship it\n\n");
    auto path = db().project_action_file_path(fresh, "release.sh");
    ASSERT_TRUE(path) << path.error().message();
    EXPECT_EQ(*path, created);
    auto listed = db().list_project_actions(fresh).value();
    // One entry is the built-in action and the other is the new script, which makes index 1 valid
    // below.
    ASSERT_EQ(listed.size(), 2u);
    EXPECT_EQ(listed[1].title, "Release");
    EXPECT_EQ(listed[1].description, "Ship it");

    ASSERT_TRUE(db().delete_project_action(fresh, "release.sh"));
    EXPECT_FALSE(fs::exists(created));
    EXPECT_EQ(message_of(db().delete_project_action(fresh, "release.sh")), "action not found: release.sh");
}

TEST_F(Actions, RefusedFileOperations) {
    // Must be read before the table, whose initializers already carry out the calls.
    const std::string original = read_file(folder() / "build.sh");
    struct Case {
        std::string label;
        std::string got;
        std::string want;
    };
    // Each call runs while the array is being built, in the order of the rows; the loop below just
    // compares the collected messages. A row that changed the folder would therefore affect the
    // rows after it.
    const Case cases[] = {
        {"create over existing", message_of(db().create_project_action(project_, "build.sh", "shell", "B", "")),
         "action already exists: build.sh"},
        {"create wrong extension", message_of(db().create_project_action(project_, "build.sh", "python", "B", "")),
         "action file must use .py"},
        {"create traversal", message_of(db().create_project_action(project_, "../x.sh", "shell", "B", "")),
         "action file name cannot contain path separators or traversal"},
        {"create unknown runtime", message_of(db().create_project_action(project_, "x.rb", "ruby", "B", "")),
         "unknown action runtime: ruby"},
        {"create missing project", message_of(db().create_project_action(999, "x.sh", "shell", "B", "")),
         "Query returned no rows"},
        {"delete built-in", message_of(db().delete_project_action(project_, "kestrovan:open-folder")),
         "native project actions cannot be deleted or edited"},
        // The name is checked before the project is looked up.
        {"path of built-in, missing project", message_of(db().project_action_file_path(999, "kestrovan:open-folder")),
         "native project actions cannot be deleted or edited"},
        {"path of unlisted file", message_of(db().project_action_file_path(project_, "notes.txt")),
         "action file must use .sh or .py"},
        {"path of hidden file", message_of(db().project_action_file_path(project_, ".hidden.sh")),
         "action file name cannot be hidden"},
        {"path of missing file", message_of(db().project_action_file_path(project_, "gone.sh")),
         "action not found: gone.sh"},
    };
    for (const auto& c : cases) EXPECT_EQ(c.got, c.want) << c.label;
    // Creating over an existing script must not have touched its content.
    EXPECT_EQ(read_file(folder() / "build.sh"), original);
}

TEST_F(Actions, ActionsDirectoryStatusAndCreation) {
    const auto fresh = add_project("~/fresh");
    const std::string path = (home() / "fresh" / "actions").string();
    // Reading the status has no side effect, which the next line confirms on disk. The same query
    // reports true once the folder has been created.
    EXPECT_EQ(db().project_actions_directory(fresh).value(), (core::DirectoryStatus{path, false}));
    EXPECT_FALSE(fs::exists(path));
    EXPECT_EQ(db().create_project_actions_directory(fresh).value(), (core::DirectoryStatus{path, true}));
    EXPECT_EQ(db().project_actions_directory(fresh).value(), (core::DirectoryStatus{path, true}));

    write_file(home() / "file-not-folder", "x");
    // With "." as actions directory the path ends in "file-not-folder/.", and a regular file
    // stands in the way, so creation fails. The message is compared up to the system's own text.
    const auto blocked = add_project("~/file-not-folder", ".");
    auto failed = db().create_project_actions_directory(blocked);
    ASSERT_FALSE(failed);
    EXPECT_TRUE(failed.error().message().starts_with("cannot create actions directory " +
                                                     (home() / "file-not-folder" / ".").string() + ": "))
        << failed.error().message();
    EXPECT_EQ(message_of(db().project_actions_directory(999)), "Query returned no rows");
}

TEST_F(Actions, RecordingARunOfATask) {
    struct Case {
        std::string state;
        std::optional<std::int64_t> exit_code;
        std::string stored_state;
        bool ended;
        std::string terminal_state;
    };
    // The state is trimmed before it is stored. The terminal row has fewer states: starting and
    // running both become "running", succeeded and closed become "exited", and failed stays
    // "failed". The last three rows are final states, so those runs are stored with an end time at
    // once.
    const Case cases[] = {
        {"  running ", std::nullopt, "running", false, "running"},
        {"starting", std::nullopt, "starting", false, "running"},
        {"succeeded", 0, "succeeded", true, "exited"},
        {"closed", std::nullopt, "closed", true, "exited"},
        {"failed", 2, "failed", true, "failed"},
    };
    // Incremented before use, so the cases run on terminals 41 to 45. Reusing an id would clash
    // with the terminal row of the case before.
    std::int64_t pty = 40;
    for (const auto& c : cases) {
        ++pty;
        // Events pile up across the cases, so each one compares against the count taken just
        // before its own run.
        const auto events_before = events(todo_).size();
        auto run = record(todo_, "build.sh", pty, c.state, c.exit_code);
        ASSERT_TRUE(run) << c.state << ": " << run.error().message();
        EXPECT_EQ(run->project_id, project_) << c.state;
        EXPECT_EQ(run->todo_id, todo_) << c.state;
        EXPECT_EQ(run->action_file_name, "build.sh") << c.state;
        EXPECT_EQ(run->action_title, "Build") << c.state;
        EXPECT_EQ(run->runtime, "shell") << c.state;
        EXPECT_EQ(run->pty_id, pty) << c.state;
        EXPECT_EQ(run->command, "./build.sh") << c.state;
        EXPECT_EQ(run->working_directory, "~/app") << c.state;
        EXPECT_EQ(run->state, c.stored_state) << c.state;
        EXPECT_EQ(run->exit_code, c.exit_code) << c.state;
        EXPECT_EQ(run->ended_at.has_value(), c.ended) << c.state;
        // A run recorded in a final state starts and ends in the same call, so both times must be
        // the same value.
        if (run->ended_at) {
            EXPECT_EQ(*run->ended_at, run->started_at) << c.state;
        }
        // A new run counts as activity from its start, and the listing order relies on this
        // column.
        EXPECT_EQ(text_of("SELECT last_activity_at FROM action_runs WHERE id = ?1", run->id), run->started_at);

        // The label joins "Action" and the script's title with a middle dot. Matching on both ids
        // also shows that the row belongs to this task.
        EXPECT_EQ(text_of("SELECT label || '|' || kind || '|' || state FROM execution_terminals WHERE pty_id = ?1 "
                          "AND todo_id = ?2",
                          pty, todo_),
                  "Action \u00b7 Build|terminal|" + c.terminal_state)
            << c.state;
        const auto written = events(todo_);
        // Has to stop the test on failure, because back() needs at least one event.
        ASSERT_EQ(written.size(), events_before + 1) << c.state;
        // The event carries the stored, trimmed state and the id of the new run, so the history
        // can be tied to the row in action_runs.
        EXPECT_EQ(written.back(), (EventRow{"action_run_started", "system", "Kestrovan", base::Json::object(),
                                            base::Json{{"action_file_name", "build.sh"},
                                                       {"action_run_id", run->id},
                                                       {"action_title", "Build"},
                                                       {"runtime", "shell"},
                                                       {"state", c.stored_state}}}))
            << c.state;
    }
}

TEST_F(Actions, RecordingRunsWithoutTaskOrTerminal) {
    // Once the task has a worktree, its path takes precedence over the project's "~/app" as
    // working directory.
    exec("UPDATE todos SET worktree_name = 'T-1', worktree_path = '~/T-1' WHERE id = ?1", todo_);
    // There is a task but no terminal, so an event is written and a terminal row is not. The
    // built-in action can be recorded like a script.
    auto with_task = record(todo_, "kestrovan:open-folder", std::nullopt, "succeeded", 0);
    ASSERT_TRUE(with_task) << with_task.error().message();
    EXPECT_EQ(with_task->working_directory, "~/T-1");
    EXPECT_EQ(with_task->runtime, "native");
    EXPECT_EQ(events(todo_).size(), 1u);

    // Here it is the other way round: there is a terminal id but no task. The run is stored, yet
    // neither a terminal row nor an event follows, since both belong to a task.
    auto without_task = record(std::nullopt, "deploy.py", 77, "running");
    ASSERT_TRUE(without_task) << without_task.error().message();
    EXPECT_EQ(without_task->todo_id, std::nullopt);
    EXPECT_EQ(without_task->working_directory, "~/app");
    EXPECT_EQ(int_of("SELECT COUNT(*) FROM execution_terminals"), 0);
    // The single event is the one from the first run.
    EXPECT_EQ(int_of("SELECT COUNT(*) FROM events"), 1);
}

TEST_F(Actions, RecordingRefusals) {
    const auto other = add_project("~/other");
    const auto foreign = add_todo(other, "O-1");
    struct Case {
        std::string label;
        std::optional<std::int64_t> todo_id;
        std::string file_name;
        std::string state;
        std::string message;
    };
    // Recording looks the name up among the listed actions, so notes.txt is "not found" rather
    // than refused for its extension as in the file operations. broken.sh is found but rejected
    // for its bad argument line. The task must exist and belong to the same project as the action.
    const Case cases[] = {
        {"unknown action", std::nullopt, "gone.sh", "running", "action not found: gone.sh"},
        {"unlisted file", std::nullopt, "notes.txt", "running", "action not found: notes.txt"},
        {"invalid header", todo_, "broken.sh", "running", "action is invalid: broken.sh"},
        {"task of another project", foreign, "build.sh", "running", "todo does not belong to action project"},
        {"unknown task", 999, "build.sh", "running", "task 999 not found"},
        {"unknown state", todo_, "build.sh", " done ", "unknown action run state: done"},
    };
    // Passes a terminal id in each case, so a check made too late could leave a terminal row
    // behind.
    for (const auto& c : cases) EXPECT_EQ(message_of(record(c.todo_id, c.file_name, 5, c.state)), c.message) << c.label;
    EXPECT_EQ(
        message_of(db().record_action_run(core::NewActionRun{999, std::nullopt, "build.sh", {}, {}, "running", {}})),
        "Query returned no rows");
    // Counting after the loop covers the refusals together: one stray row from any case would fail
    // here.
    EXPECT_EQ(int_of("SELECT COUNT(*) FROM action_runs"), 0);
    EXPECT_EQ(int_of("SELECT COUNT(*) FROM execution_terminals"), 0);
    EXPECT_EQ(int_of("SELECT COUNT(*) FROM events"), 0);
}

TEST_F(Actions, RecordingRollsBackWhenTheTerminalRowFails) {
    // Occupies terminal id 9, so the insert made while recording the run fails on the duplicate.
    // The 'x' timestamps are fillers that the test does not read.
    exec(
        "INSERT INTO execution_terminals (pty_id, todo_id, label, kind, state, created_at, updated_at) "
        "VALUES (9, ?1, 'taken', 'terminal', 'running', 'x', 'x')",
        todo_);
    auto run = record(todo_, "build.sh", 9, "running");
    ASSERT_FALSE(run);
    EXPECT_TRUE(run.error().is_database());
    // The run row must be undone along with the failed terminal row; otherwise a run would remain
    // that the caller was told had failed.
    EXPECT_EQ(int_of("SELECT COUNT(*) FROM action_runs"), 0);
    EXPECT_EQ(int_of("SELECT COUNT(*) FROM events"), 0);
}

TEST_F(Actions, FinishingTheRunOfAnEndedTerminal) {
    // Both runs share terminal 7 and the order of recording matters: the later one is the run that
    // finishing must pick.
    const auto older = record(std::nullopt, "build.sh", 7, "running").value();
    const auto newer = record(std::nullopt, "deploy.py", 7, "running").value();
    const auto starting = record(std::nullopt, "build.sh", 8, "starting").value();
    const auto failing = record(std::nullopt, "build.sh", 9, "running").value();

    // Exit code 0 maps to "succeeded". The result is nested: the outer part tells whether the call
    // worked, the inner optional whether there was a run to finish.
    auto finished = db().finish_action_run_for_pty(7, 0);
    ASSERT_TRUE(finished) << finished.error().message();
    ASSERT_TRUE(finished->has_value());
    EXPECT_EQ((*finished)->id, newer.id);
    EXPECT_EQ((*finished)->state, "succeeded");
    EXPECT_EQ((*finished)->exit_code, 0);
    ASSERT_TRUE((*finished)->ended_at.has_value());
    // Finishing also moves the last activity to the end time, which affects where the action
    // appears in the listing.
    EXPECT_EQ(text_of("SELECT last_activity_at FROM action_runs WHERE id = ?1", newer.id), (*finished)->ended_at);
    // One call closes one run, so the older run on the same terminal stays as it was.
    EXPECT_EQ(text_of("SELECT state FROM action_runs WHERE id = ?1", older.id), "running");

    // A nonzero exit code maps to "failed" and is kept unchanged.
    auto failed = db().finish_action_run_for_pty(9, 137).value();
    ASSERT_TRUE(failed.has_value());
    EXPECT_EQ(failed->id, failing.id);
    EXPECT_EQ(failed->state, "failed");
    EXPECT_EQ(failed->exit_code, 137);

    EXPECT_EQ(db().finish_action_run_for_pty(8, 0).value(), std::nullopt);  // "starting" stays
    EXPECT_EQ(text_of("SELECT state FROM action_runs WHERE id = ?1", starting.id), "starting");
    EXPECT_EQ(db().finish_action_run_for_pty(9, 0).value(), std::nullopt);  // already closed
    // An unknown terminal is not an error. Terminals that have no action run can end too, so the
    // call succeeds with an empty optional.
    EXPECT_EQ(db().finish_action_run_for_pty(99, 0).value(), std::nullopt);
    // None of these runs has a task, so neither recording nor finishing them adds an event.
    EXPECT_EQ(int_of("SELECT COUNT(*) FROM events"), 0);
}

TEST_F(Actions, RunByIdReadsBackEveryColumn) {
    // Sets the task, terminal and exit code, so the optional columns hold real values when the row
    // is read back.
    const auto run = record(todo_, "deploy.py", 3, "failed", 4).value();
    // The function below works on a raw connection and expects the caller to hold the lock, so
    // this object must outlive both calls.
    auto locked = db().lock_conn();
    auto again = core::actions::action_run_by_id_locked(locked.conn(), run.id);
    ASSERT_TRUE(again) << again.error().message();
    EXPECT_EQ(*again, run);
    // The table holds a single run, so an id 100 higher cannot exist.
    auto missing = core::actions::action_run_by_id_locked(locked.conn(), run.id + 100);
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error().message(), "Query returned no rows");
}

}  // namespace

// Another connection moves the task to another project while holding the write lock; the run
// is recorded only after that commit, so its checks must see the move, not the state before it.
TEST_F(Actions, RecordingARunChecksTheTaskInsideItsOwnWrite) {
    const std::int64_t other = add_project("~/other");
    // A separate connection to the same database file is needed, because two users of one AppDb
    // would share a connection and its lock and could not hold competing transactions.
    auto second = core::AppDb::connect_path(tmp_ / "data" / "kestrovan.sqlite3");
    ASSERT_TRUE(second) << second.error().message();

    std::promise<void> holding;
    std::thread writer([&] {
        auto locked = second->lock_conn();
        auto& conn = locked.conn();
        // BEGIN IMMEDIATE takes the write lock at once instead of at the first write, so the
        // recording below cannot start its own write in between.
        ASSERT_TRUE(conn.execute_batch("BEGIN IMMEDIATE"));
        ASSERT_TRUE(core::sql::execute(conn, "UPDATE todos SET project_id = ?1 WHERE id = ?2", other, todo_));
        // Signalled after the update but before the commit, so the main thread starts while the
        // move is still pending.
        holding.set_value();
        // Keeps the transaction open long enough for record() to reach the lock and wait there. A
        // check made outside its write would read the old project in this window and accept the
        // task.
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        ASSERT_TRUE(conn.execute_batch("COMMIT"));
    });
    holding.get_future().wait();
    const auto run = record(todo_, "build.sh", 7, "running");
    // The thread uses local variables by reference and must be joined before they go away;
    // destroying a joinable std::thread ends the program.
    writer.join();

    // The refusal shows that the task's project was read after the other connection committed. The
    // empty tables below confirm that nothing was written first.
    EXPECT_EQ(message_of(run), "todo does not belong to action project");
    EXPECT_EQ(int_of("SELECT COUNT(*) FROM action_runs"), 0);
    EXPECT_EQ(int_of("SELECT COUNT(*) FROM execution_terminals"), 0);
}
