/*
 * Takes a task's worktree through its life in the store: a name is suggested, enabling runs git
 * and then records the worktree, status and target read the record, and deleting runs git again
 * and clears it. The fixture supplies a real repository, a project row and one task row. Tests
 * that use db() work with real git, while those that call enable_todo_worktree directly pass a
 * fake runner, which lets them count the git calls, choose the answer or change the row halfway.
 * Wherever an operation is refused or fails, the tests expect the task's record to stay as it was
 * and no event to be written.
 */
#include "core/worktrees/worktrees.h"

#include <filesystem>

#include <gtest/gtest.h>

#include "core/db.h"
#include "platform/process.h"
#include "support/process_fake.h"
#include "project_store_fixture.h"

namespace {

namespace fs = std::filesystem;
using project_store::EventRow;
using project_store::write_file;

// Runs git for the test's own setup; fails the test when git does.
void git(const fs::path& dir, std::vector<std::string> args) {
    // The identity goes on the command line so that the commit in SetUp works without any git
    // settings on the machine.
    std::vector<std::string> argv = {
        "git", "-C", dir.string(), "-c", "user.name=Test", "-c", "user.email=t@example.com"};
    argv.insert(argv.end(), args.begin(), args.end());
    auto out = platform::run_process(platform::ProcessOptions{argv, {}, {}, {}});
    ASSERT_TRUE(out.has_value()) << out.error().message();
    ASSERT_TRUE(out->exit.success()) << out->stderr_text;
}

// The error text of a result, or "<ok>" when it succeeded.
template <typename T>
std::string message_of(const base::Result<T>& result) {
    // Reduces results of different types to plain text, so one loop can compare the answers of
    // several calls.
    return result ? std::string("<ok>") : result.error().message();
}

bool branch_exists(const fs::path& repo, const std::string& branch) {
    // The refs/heads/ prefix limits the question to branches, which matters because one test below
    // gives a tag a name of the same form.
    auto out = platform::run_process(platform::ProcessOptions{
        {"git", "-C", repo.string(), "rev-parse", "--verify", "-q", "refs/heads/" + branch}, {}, {}, {}});
    return out && out->exit.success();
}

// A project whose folder is a git repository at ~/code/app (stored with "~/") with one commit
// on "main", and one task T-1 in it.
class Worktrees : public project_store::ProjectStore {
protected:
    // The base fixture is set up first, since the steps below use its home folder and store. The
    // commit has to exist before a test enables a worktree: "main" is the start point and names no
    // commit until then.
    void SetUp() override {
        ProjectStore::SetUp();
        fs::create_directories(app());
        git(app(), {"init", "-q", "-b", "main"});
        write_file(app() / "README", "x\n");
        git(app(), {"add", "README"});
        git(app(), {"commit", "-q", "-m", "init"});
        // The row keeps the text with "~/", while the test's own git calls use the full path from
        // app(). Both must lead to the same folder, so the code under test has to expand "~"
        // before it runs git.
        project_ = add_project("~/code/app");
        todo_ = add_todo(project_, "T-1");
    }

    fs::path code() const { return home() / "code"; }
    fs::path app() const { return code() / "app"; }

    std::int64_t project_ = 0;
    std::int64_t todo_ = 0;
};

TEST_F(Worktrees, EnableStatusDeleteRoundTrip) {
    // Turns on the flag that the target read below is expected to carry as its last field.
    exec("UPDATE projects SET terminal_wsl_enabled = 1 WHERE id = ?1", project_);
    ASSERT_EQ(db().suggest_todo_worktree_name(todo_).value(), "T-1");

    // The spaces around the name must be gone in the record, the folder and the branch.
    auto summary = db().enable_todo_worktree(todo_, "  T-1 ");
    ASSERT_TRUE(summary) << summary.error().message();
    const std::string path = (code() / "T-1").string();
    EXPECT_EQ(*summary, (core::TodoWorktreeSummary{todo_, "T-1", path, "T-1", "main"}));
    EXPECT_TRUE(fs::is_regular_file(code() / "T-1" / "README"));
    EXPECT_TRUE(branch_exists(app(), "T-1"));
    EXPECT_EQ(text_of("SELECT worktree_name FROM todos WHERE id = ?1", todo_), "T-1");
    EXPECT_EQ(text_of("SELECT worktree_path FROM todos WHERE id = ?1", todo_), path);
    // Both columns must hold the same moment, so enabling has to take the time once and write it
    // twice.
    EXPECT_EQ(text_of("SELECT worktree_created_at FROM todos WHERE id = ?1", todo_),
              text_of("SELECT updated_at FROM todos WHERE id = ?1", todo_));
    EXPECT_NE(text_of("SELECT updated_at FROM todos WHERE id = ?1", todo_), "2025-01-01T00:00:00+00:00");

    auto target = db().todo_worktree_target(todo_);
    ASSERT_TRUE(target) << target.error().message();
    EXPECT_EQ(*target, (core::TodoWorktreeTarget{todo_, "T-1", "Task T-1", "T-1", path, project_, "App ~/code/app",
                                                 "main", "~/code/app", true}));
    // While a worktree is recorded, its path is the task's working directory. After the deletion
    // below, the project's folder takes that place again.
    EXPECT_EQ(db().todo_working_directory(todo_).value(), path);
    // The name is now taken by the task and by the folder beside the project.
    EXPECT_EQ(db().suggest_todo_worktree_name(todo_).value(), "T-1-1");

    auto clean = db().todo_worktree_status(todo_);
    ASSERT_TRUE(clean) << clean.error().message();
    EXPECT_EQ(*clean, (core::TodoWorktreeStatus{todo_, false}));
    // This file is still there when the worktree is deleted, so the test also shows that
    // uncommitted work does not stop the deletion.
    write_file(code() / "T-1" / "new.txt", "untracked\n");
    EXPECT_EQ(db().todo_worktree_status(todo_).value(), (core::TodoWorktreeStatus{todo_, true}));

    // Enabling leaves this column alone, so it is filled by hand. Otherwise the check that
    // deletion clears it would pass without proving anything.
    exec("UPDATE todos SET worktree_merged_at = '2025-02-02T00:00:00+00:00' WHERE id = ?1", todo_);
    auto deleted = db().delete_todo_worktree(todo_);
    ASSERT_TRUE(deleted) << deleted.error().message();
    EXPECT_FALSE(fs::exists(code() / "T-1"));
    EXPECT_TRUE(branch_exists(app(), "T-1"));
    // One row is counted only if all four worktree columns are null at once, so a single forgotten
    // column gives 0.
    EXPECT_EQ(int_of("SELECT COUNT(*) FROM todos WHERE id = ?1 AND worktree_name IS NULL AND worktree_path IS NULL "
                     "AND worktree_created_at IS NULL AND worktree_merged_at IS NULL",
                     todo_),
              1);
    EXPECT_EQ(db().todo_working_directory(todo_).value(), "~/code/app");

    // The two events mirror each other: creation has an empty object first and the details second,
    // deletion has the details first and an empty object second. The deletion event must take the
    // name and path from the record before it is cleared.
    const EventRow created{
        "worktree_created", "system", "Kestrovan", base::Json::object(),
        base::Json{{"branch", "T-1"}, {"main_branch", "main"}, {"worktree_name", "T-1"}, {"worktree_path", path}}};
    const EventRow removed{"worktree_deleted", "system", "Kestrovan",
                           base::Json{{"worktree_name", "T-1"}, {"worktree_path", path}}, base::Json::object()};
    EXPECT_EQ(events(todo_), (std::vector<EventRow>{created, removed}));

    // A new worktree after deletion is allowed. The kept branch would make git refuse its name
    // again, so the suggestion passes it by.
    ASSERT_FALSE(fs::exists(code() / "T-1"));
    const auto suggested = db().suggest_todo_worktree_name(todo_);
    ASSERT_TRUE(suggested) << suggested.error().message();
    EXPECT_EQ(*suggested, "T-1-1");
    // Real git accepts the suggested name, which shows that the suggestion and git agree on what
    // is free.
    auto again = db().enable_todo_worktree(todo_, *suggested);
    ASSERT_TRUE(again) << again.error().message();
    EXPECT_EQ(again->worktree_path, (code() / "T-1-1").string());
}

TEST_F(Worktrees, SuggestionSkipsBranchesOfTheRepository) {
    // These names exist only as branches, with no folder and no task using them, so nothing but
    // the repository's branch list can rule them out. T-1 and T-1-1 are passed over, and T-1-2 is
    // the first free name.
    git(app(), {"branch", "T-1"});
    git(app(), {"branch", "T-1-1"});
    // A tag of the same name is no branch: git would create the branch beside it.
    git(app(), {"tag", "T-1-2"});
    EXPECT_EQ(db().suggest_todo_worktree_name(todo_).value(), "T-1-2");

    // Without a repository (or without git) the branches are simply not known.
    const auto loose = add_project("~/code/loose");
    // The folder exists but is no repository. The failed branch lookup must not become an error;
    // the name is then judged by the folders and the tasks alone.
    fs::create_directories(code() / "loose");
    EXPECT_EQ(db().suggest_todo_worktree_name(add_todo(loose, "L-1")).value(), "L-1");
}

TEST_F(Worktrees, SuggestionSkipsNamesOnDiskAndOfOtherTasks) {
    const auto t2 = add_todo(project_, "T-2");
    const auto other = add_todo(project_, "T-9");
    fs::create_directory(code() / "T-2");
    write_file(code() / "T-2-2", "a file counts too\n");
    // The recorded path lies elsewhere, so T-2-1 is taken by the record and not by the disk.
    // Together with the folder T-2 and the file T-2-2, this leaves T-2-3 as the first free name.
    exec("UPDATE todos SET worktree_name = 'T-2-1', worktree_path = '/elsewhere/T-2-1' WHERE id = ?1", other);
    EXPECT_EQ(db().suggest_todo_worktree_name(t2).value(), "T-2-3");
    // Asking for a suggestion reserves nothing and must leave no trace in the history.
    EXPECT_EQ(int_of("SELECT COUNT(*) FROM events"), 0);

    auto missing = db().suggest_todo_worktree_name(999);
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error().message(), "task 999 not found");
}

TEST_F(Worktrees, EnableRefusesBeforeRunningGit) {
    fs::create_directory(code() / "taken");
    const auto nowhere = add_project("~/code/missing");
    // A second project on the same folder that differs in its main branch, so the branch name is
    // the one thing wrong with its task.
    const auto bad_branch = add_project("~/code/app", "actions", "-main");
    const auto with_worktree = add_todo(project_, "T-5");
    // The columns are enough here: the refusal goes by the record and does not ask whether the
    // folder exists.
    exec("UPDATE todos SET worktree_name = 'T-5', worktree_path = '/x/T-5' WHERE id = ?1", with_worktree);
    struct Case {
        std::string label;
        std::int64_t todo_id;
        std::string name;
        base::AppError::Kind kind;
        std::string message;
    };
    // The extra tasks are added while this table is built, so all rows exist before the first case
    // runs. Each case breaks one rule, which makes the expected message unambiguous.
    const Case cases[] = {
        {"option-like name", todo_, "-b", base::AppError::Kind::InvalidInput,
         "worktree name can only contain letters, numbers, dots, dashes, and underscores"},
        {"traversal", todo_, "../x", base::AppError::Kind::InvalidInput,
         "worktree name cannot contain path separators or traversal"},
        {"unknown task", 999, "T-999", base::AppError::Kind::InvalidInput, "task 999 not found"},
        {"has a worktree", with_worktree, "T-5b", base::AppError::Kind::InvalidInput, "todo already has a worktree"},
        {"bad main branch", add_todo(bad_branch, "T-6"), "T-6", base::AppError::Kind::InvalidInput,
         "main branch is not a valid git ref"},
        {"missing project folder", add_todo(nowhere, "T-7"), "T-7", base::AppError::Kind::InvalidInput,
         "project folder does not exist: " + (code() / "missing").string()},
        {"path taken", todo_, "taken", base::AppError::Kind::InvalidInput,
         "worktree path already exists: " + (code() / "taken").string()},
    };
    for (const auto& c : cases) {
        // A new runner for each case keeps its call list separate. Its answer does not matter,
        // because a correct refusal never asks for it.
        platform::FakeProcessRunner runner(
            [](const platform::ProcessOptions&) -> base::Result<platform::ProcessOutput> {
                return platform::ProcessOutput{};
            });
        auto result = core::worktrees::enable_todo_worktree(db(), runner, c.todo_id, c.name);
        ASSERT_FALSE(result) << c.label;
        EXPECT_EQ(result.error().kind(), c.kind) << c.label;
        EXPECT_EQ(result.error().message(), c.message) << c.label;
        // A refusal that came only after git had run could leave a branch or folder behind with no
        // record of it.
        EXPECT_TRUE(runner.calls().empty()) << c.label;
    }
    // Checked once after the loop, so it covers the cases together. An event from any one of them
    // would make the count differ from 0.
    EXPECT_EQ(int_of("SELECT COUNT(*) FROM events"), 0);
    EXPECT_EQ(text_of("SELECT worktree_name FROM todos WHERE id = ?1", todo_), std::nullopt);
}

TEST_F(Worktrees, GitFailureLeavesStoreUnchanged) {
    struct Case {
        std::string label;
        // Holds either an output or an error, so one table covers both a git that ran and failed
        // and one that never started.
        base::Result<platform::ProcessOutput> answer;
        base::AppError::Kind kind;
        std::string message;
    };
    platform::ProcessOutput failed;
    // Git exits with 128 on a fatal error. The text ends in a newline, and the expected message
    // has the prefix in front and the newline removed.
    failed.exit.code = 128;
    failed.stderr_text = "fatal: a branch named 'T-1' already exists\n";
    const Case cases[] = {
        {"git fails", failed, base::AppError::Kind::InvalidInput,
         "git worktree add failed: fatal: a branch named 'T-1' already exists"},
        {"git cannot start", base::fail(base::AppError::io("No such file or directory")), base::AppError::Kind::Io,
         "No such file or directory"},
    };
    for (const auto& c : cases) {
        platform::FakeProcessRunner runner([&](const platform::ProcessOptions&) { return c.answer; });
        auto result = core::worktrees::enable_todo_worktree(db(), runner, todo_, "T-1");
        ASSERT_FALSE(result) << c.label;
        EXPECT_EQ(result.error().kind(), c.kind) << c.label;
        EXPECT_EQ(result.error().message(), c.message) << c.label;
        // Exactly one call means that a failed add is neither tried again nor followed by a
        // removal.
        ASSERT_EQ(runner.calls().size(), 1u) << c.label;
        // The stored "~/code/app" reaches git as a full path, because no shell is there to expand
        // "~".
        EXPECT_EQ(runner.calls()[0].argv,
                  (std::vector<std::string>{"git", "-C", app().string(), "worktree", "add", "-b", "T-1", "--",
                                            (code() / "T-1").string(), "main"}))
            << c.label;
    }
    EXPECT_EQ(text_of("SELECT worktree_name FROM todos WHERE id = ?1", todo_), std::nullopt);
    EXPECT_EQ(int_of("SELECT COUNT(*) FROM events"), 0);
}

TEST_F(Worktrees, TaskThatGotAWorktreeWhileGitRanKeepsIt) {
    // The store lock is free while git runs, so another writer can get in first.
    platform::FakeProcessRunner runner([&](const platform::ProcessOptions&) -> base::Result<platform::ProcessOutput> {
        // Runs in place of git, after the first check found the task free and before the result is
        // stored. The check therefore has to be made again when writing, or this record would be
        // overwritten.
        exec("UPDATE todos SET worktree_name = 'other', worktree_path = '/x/other' WHERE id = ?1", todo_);
        platform::ProcessOutput done;
        done.exit.code = 0;
        return done;
    });
    auto result = core::worktrees::enable_todo_worktree(db(), runner, todo_, "T-1");
    ASSERT_FALSE(result);
    // Git reported success, yet the call must fail with the same message as for a task that had a
    // worktree from the start.
    EXPECT_EQ(result.error().message(), "todo already has a worktree");
    EXPECT_EQ(text_of("SELECT worktree_name FROM todos WHERE id = ?1", todo_), "other");
    EXPECT_EQ(int_of("SELECT COUNT(*) FROM events"), 0);
}

TEST_F(Worktrees, LookupsAndGitFailuresOfAnExistingRecord) {
    const auto no_path = add_todo(project_, "T-3");
    // Has a name but no path. Such a row counts as having a worktree, so it gets its own message
    // and not the one for a task without any.
    exec("UPDATE todos SET worktree_name = 'T-3' WHERE id = ?1", no_path);
    const auto bogus = add_todo(project_, "T-4");
    const std::string bogus_path = (code() / "T-4").string();
    // Names a folder that was never created, so the lookup succeeds and the failure has to come
    // from git.
    exec("UPDATE todos SET worktree_name = 'T-4', worktree_path = ?1 WHERE id = ?2", bogus_path, bogus);

    struct Case {
        std::string label;
        std::int64_t todo_id;
        std::string message;
    };
    const Case refused[] = {
        {"no worktree", todo_, "todo does not have a worktree"},
        {"no path", no_path, "todo does not have a worktree path"},
        {"unknown task", 999, "task 999 not found"},
    };
    for (const auto& c : refused) {
        // Target, status and deletion must refuse with the same text, so a caller can treat them
        // alike.
        for (const auto& message :
             {message_of(db().todo_worktree_target(c.todo_id)), message_of(db().todo_worktree_status(c.todo_id)),
              message_of(db().delete_todo_worktree(c.todo_id))})
            EXPECT_EQ(message, c.message) << c.label;
    }

    // git refuses a folder that is not a worktree; the record stays.
    auto removed = db().delete_todo_worktree(bogus);
    ASSERT_FALSE(removed);
    EXPECT_TRUE(removed.error().message().starts_with("git worktree remove failed: fatal: "))
        << removed.error().message();
    auto status = db().todo_worktree_status(bogus);
    ASSERT_FALSE(status);
    EXPECT_TRUE(status.error().message().starts_with("git status failed: fatal: ")) << status.error().message();
    // Deletion clears the record only after git has succeeded. If it did so earlier, a failed
    // removal would leave a worktree that no task knows of.
    EXPECT_EQ(text_of("SELECT worktree_path FROM todos WHERE id = ?1", bogus), bogus_path);
    EXPECT_EQ(int_of("SELECT COUNT(*) FROM events"), 0);
}

TEST_F(Worktrees, WorkingDirectoryIsStoredTextOfWorktreeOrEffectiveProject) {
    const auto context = add_project("~/work/other");
    // The task belongs to the first project but has the second as its context, and the context
    // decides the working directory.
    const auto in_context = add_todo(project_, "T-8", context);
    const auto with_worktree = add_todo(project_, "T-9");
    // Neither this folder nor ~/work/other is created. The answer is the stored text, with "~"
    // left in place and no look at the disk.
    exec("UPDATE todos SET worktree_name = 'T-9', worktree_path = '~/gone/T-9' WHERE id = ?1", with_worktree);
    struct Case {
        std::int64_t todo_id;
        std::string want;
    };
    const Case cases[] = {{todo_, "~/code/app"}, {in_context, "~/work/other"}, {with_worktree, "~/gone/T-9"}};
    for (const auto& c : cases) EXPECT_EQ(db().todo_working_directory(c.todo_id).value(), c.want) << c.todo_id;
    auto missing = db().todo_working_directory(999);
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error().message(), "task 999 not found");
}

}  // namespace
