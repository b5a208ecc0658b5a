/*
 * Checks the worktree helpers from the inside out: first the rules for names and folders, then the
 * exact git command lines, then the effect of those commands in a real repository. The name and
 * command-line tests are mostly tables of input and expected answer, and need no repository. The
 * tests with real git build a Repo in a temporary folder, plan a placement or pick a path beside
 * the project, and pass it to the add, status and remove calls through the system process runner.
 * Failures are checked by kind and by text, since git's own message has to reach the caller.
 */
#include "core/worktrees/worktree_git.h"

#include <fstream>

#include <gtest/gtest.h>

#include "platform/process.h"
#include "support/temp_dir.h"

namespace {

namespace fs = std::filesystem;
using namespace core::worktrees;

void touch(const fs::path& path) { std::ofstream(path) << "x\n"; }

// Runs git for the test's own setup; fails the test when git does.
void git(const fs::path& dir, std::vector<std::string> args) {
    // The -C option makes git work in dir without changing the test process's own folder. The
    // identity is given here because a commit fails on a machine where git has no user configured.
    std::vector<std::string> argv = {
        "git", "-C", dir.string(), "-c", "user.name=Test", "-c", "user.email=t@example.com"};
    argv.insert(argv.end(), args.begin(), args.end());
    auto out = platform::run_process(platform::ProcessOptions{argv, {}, {}, {}});
    // ASSERT leaves only this helper, so the calling test runs on with the failure recorded. It
    // also has to come before the next line, which reads through out.
    ASSERT_TRUE(out.has_value()) << out.error().message();
    ASSERT_TRUE(out->exit.success()) << out->stderr_text;
}

// A repository at <tmp>/app with one commit on "main".
struct Repo {
    // Must stay above app: members are initialised in the order they are declared, and app is
    // built from tmp.
    test_support::TempDir tmp;
    fs::path app = tmp / "app";
    Repo() {
        fs::create_directory(app);
        // Naming the branch here makes the result independent of the user's init.defaultBranch
        // setting. The commit below is needed too, because "main" cannot be the start of a
        // worktree until it points at a commit.
        git(app, {"init", "-q", "-b", "main"});
        touch(app / "README");
        git(app, {"add", "README"});
        git(app, {"commit", "-q", "-m", "init"});
    }
};

// Asks for the full ref under refs/heads/, so a tag or a commit with the same name does not count.
// A git that cannot be started also gives false.
bool branch_exists(const fs::path& repo, const std::string& branch) {
    auto out = platform::run_process(platform::ProcessOptions{
        {"git", "-C", repo.string(), "rev-parse", "--verify", "-q", "refs/heads/" + branch}, {}, {}, {}});
    return out && out->exit.success();
}

TEST(WorktreeNames, NextAvailableSkipsFoldersAndNamesInUse) {
    test_support::TempDir dir;
    fs::create_directory(dir / "T-3");
    touch(dir / "T-3-1");
    // A check that follows links would call this name free, because the target does not exist. The
    // search has to look at the link itself.
    fs::create_symlink(dir / "nowhere", dir / "L");
    struct Case {
        std::string_view base;
        bool with_folder;
        std::set<std::string> in_use;
        std::string want;
    };
    // In the first row T-3 is a folder, T-3-1 is a file and T-3-2 is in use, so the count goes on
    // to T-3-3. In the second row no folder is given, so the T-3 on disk does not matter and the
    // plain name is free.
    const Case cases[] = {
        {"T-3", true, {"T-3-2"}, "T-3-3"},
        {"T-3", false, {"T-3-2"}, "T-3"},
        {"T-4", true, {}, "T-4"},
        {"T-4", true, {"T-4", "T-4-1"}, "T-4-2"},
        {"t-3", true, {}, "t-3"},  // exact comparison, and this file system is case-sensitive
        {"L", true, {}, "L-1"},    // a dangling link is still an entry
    };
    for (const auto& c : cases) {
        const auto parent = c.with_folder ? std::optional<fs::path>(dir.path()) : std::nullopt;
        EXPECT_EQ(next_available_worktree_name(c.base, parent, c.in_use), c.want) << c.base;
    }
}

TEST(WorktreeNames, ParentFolder) {
    test_support::ScopedEnv home("HOME", "/home/ann");
    struct Case {
        std::string_view working_directory;
        std::optional<fs::path> want;
    };
    // Trailing slashes must be dropped before the parent is taken: the plain parent_path() of
    // "/work/app/" is "/work/app", which would put worktrees inside the project. The root and an
    // empty text have no parent and give nullopt, while "/app" has the root as its parent.
    const Case cases[] = {
        {"~/code/app", fs::path("/home/ann/code")},
        {"/work/app", fs::path("/work")},
        {"/work/app/", fs::path("/work")},
        {"/work/app//", fs::path("/work")},
        {"/app", fs::path("/")},
        {"/", std::nullopt},
        {"", std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(worktree_parent_folder(c.working_directory), c.want) << c.working_directory;
}

TEST(WorktreeNames, SuggestionLooksBesideTheProjectFolder) {
    test_support::TempDir dir;
    fs::create_directory(dir / "app");
    fs::create_directory(dir / "T-12");
    // With HOME set to the temporary folder, "~/app" means dir/app, so the names beside it are the
    // ones created above.
    test_support::ScopedEnv home("HOME", dir.path().string());

    auto taken_on_disk = suggest_worktree_name("T-12", "~/app", {});
    ASSERT_TRUE(taken_on_disk.has_value());
    EXPECT_EQ(*taken_on_disk, "T-12-1");
    // An error turns into "?" here, which equals no expected name, so it shows up as an ordinary
    // mismatch.
    EXPECT_EQ(suggest_worktree_name("T-13", "~/app", {}).value_or("?"), "T-13");
    EXPECT_EQ(suggest_worktree_name("T-13", "~/app", {"T-13"}).value_or("?"), "T-13-1");
    // The root has no parent folder to search, so T-12 stays free although a folder of that name
    // exists in dir.
    EXPECT_EQ(suggest_worktree_name("T-12", "/", {}).value_or("?"), "T-12");

    // The base is held to the rules for worktree names before a free one is looked for, so a
    // leading dash is an error and not a suggestion.
    const auto refused = suggest_worktree_name("-x", "~/app", {});
    ASSERT_FALSE(refused.has_value());
    EXPECT_TRUE(refused.error().is_invalid_input());
}

TEST(WorktreeNames, Placement) {
    test_support::TempDir dir;
    fs::create_directory(dir / "app");
    touch(dir / "taken");
    struct Case {
        std::string working_directory;
        std::string name;
        std::string message;  // empty: accepted
    };
    // The planned path is the name placed beside the project folder. That is why the name "app" is
    // refused in the last row: it would be the project folder itself. A plain file is refused as a
    // project folder with the same message as a missing one.
    const Case cases[] = {
        {(dir / "app").string(), "T-1", ""},
        {(dir / "app").string() + "/", "T-1", ""},
        {(dir / "missing").string(), "T-1", "project folder does not exist: " + (dir / "missing").string()},
        {(dir / "taken").string(), "T-1", "project folder does not exist: " + (dir / "taken").string()},
        {"/", "T-1", "project working directory has no parent"},
        {(dir / "app").string(), "taken", "worktree path already exists: " + (dir / "taken").string()},
        {(dir / "app").string(), "app", "worktree path already exists: " + (dir / "app").string()},
    };
    for (const auto& c : cases) {
        const auto got = plan_worktree_placement(c.working_directory, c.name);
        if (c.message.empty()) {
            ASSERT_TRUE(got.has_value()) << c.working_directory << ": " << got.error().message();
            EXPECT_EQ(got->worktree_path, dir / c.name);
            // Compares the folders on disk and not their spelling, so the row with a trailing
            // slash passes as well.
            EXPECT_TRUE(fs::equivalent(got->project_dir, dir / "app"));
        } else {
            ASSERT_FALSE(got.has_value()) << c.working_directory;
            EXPECT_TRUE(got.error().is_invalid_input());
            EXPECT_EQ(got.error().message(), c.message);
        }
    }
}

TEST(WorktreeGit, ArgumentsKeepNamesAndPathsOutOfOptions) {
    // The name is trimmed from " T-1 " to "T-1". It stands before "--" as the value of -b, so only
    // the name check keeps an option-like text out of that place; the path and the branch come
    // after "--".
    auto add = git_worktree_add_args("/p/app", " T-1 ", "/p/-T-1", "main");
    ASSERT_TRUE(add.has_value());
    EXPECT_EQ(*add, (std::vector<std::string>{"git", "-C", "/p/app", "worktree", "add", "-b", "T-1", "--", "/p/-T-1",
                                              "main"}));
    EXPECT_EQ(git_worktree_remove_args("/p/app", "/p/T-1"),
              (std::vector<std::string>{"git", "-C", "/p/app", "worktree", "remove", "--force", "--", "/p/T-1"}));
    EXPECT_EQ(git_status_args("/p/T-1"), (std::vector<std::string>{"git", "-C", "/p/T-1", "status", "--porcelain"}));

    struct Case {
        std::string_view name;
        std::string_view main_branch;
        std::string_view message;
    };
    // The branch is checked although it follows "--", because git gives some texts a meaning
    // there: "-" stands for the branch checked out before, and "main~1" is a commit expression and
    // not a branch name.
    const Case cases[] = {
        {"-f", "main", "worktree name can only contain letters, numbers, dots, dashes, and underscores"},
        {"T-1", "--upload-pack=x", "main branch is not a valid git ref"},
        {"T-1", "-", "main branch is not a valid git ref"},
        {"a/b", "main", "worktree name cannot contain path separators or traversal"},
        {"T-1", "main~1", "main branch is not a valid git ref"},
    };
    for (const auto& c : cases) {
        const auto got = git_worktree_add_args("/p/app", c.name, "/p/x", c.main_branch);
        ASSERT_FALSE(got.has_value()) << c.name << " " << c.main_branch;
        EXPECT_EQ(got.error().message(), c.message);
    }
}

TEST(WorktreeGit, AddStatusAndRemoveWithRealGit) {
    Repo repo;
    auto& runner = platform::system_process_runner();
    auto placement = plan_worktree_placement(repo.app.string(), "T-1");
    ASSERT_TRUE(placement.has_value());

    ASSERT_TRUE(git_worktree_add(runner, placement->project_dir, "T-1", placement->worktree_path, "main").has_value());
    EXPECT_TRUE(fs::exists(placement->worktree_path / "README"));
    EXPECT_TRUE(branch_exists(repo.app, "T-1"));

    auto clean = git_worktree_dirty(runner, placement->worktree_path);
    ASSERT_TRUE(clean.has_value()) << clean.error().message();
    EXPECT_FALSE(*clean);

    // An untracked file is enough to make the worktree dirty, since the porcelain status prints a
    // line for it.
    touch(placement->worktree_path / "untracked.txt");
    auto dirty = git_worktree_dirty(runner, placement->worktree_path);
    ASSERT_TRUE(dirty.has_value());
    EXPECT_TRUE(*dirty);

    // The name is now taken on disk and as a branch.
    const auto again = plan_worktree_placement(repo.app.string(), "T-1");
    ASSERT_FALSE(again.has_value());
    EXPECT_EQ(again.error().message(), "worktree path already exists: " + placement->worktree_path.string());
    EXPECT_EQ(suggest_worktree_name("T-1", repo.app.string(), {}).value_or("?"), "T-1-1");

    // Removing is forced: uncommitted files do not stop it. The branch stays.
    ASSERT_TRUE(git_worktree_remove(runner, placement->project_dir, placement->worktree_path).has_value());
    EXPECT_FALSE(fs::exists(placement->worktree_path));
    EXPECT_TRUE(branch_exists(repo.app, "T-1"));
}

TEST(WorktreeGit, GitFailuresCarryGitsMessage) {
    Repo repo;
    auto& runner = platform::system_process_runner();
    const fs::path elsewhere = repo.tmp / "T-2";

    // The start point does not exist, so git fails after it has started. This is reported as
    // invalid input, unlike a git that cannot be started.
    const auto bad_start = git_worktree_add(runner, repo.app, "T-2", elsewhere, "nosuch");
    ASSERT_FALSE(bad_start.has_value());
    EXPECT_TRUE(bad_start.error().is_invalid_input());
    EXPECT_TRUE(bad_start.error().message().starts_with("git worktree add failed: ")) << bad_start.error().message();
    EXPECT_NE(bad_start.error().message().find("nosuch"), std::string::npos) << bad_start.error().message();
    // Git ends its error output with a newline, which must not end up in the message.
    EXPECT_FALSE(bad_start.error().message().ends_with("\n"));

    // Uses the same name and path as the failed call, so it also shows that the failure left no
    // branch or folder in the way.
    ASSERT_TRUE(git_worktree_add(runner, repo.app, "T-2", elsewhere, "main").has_value());
    // The path is new and only the branch is taken, so the refusal can come from nothing else.
    const auto branch_taken = git_worktree_add(runner, repo.app, "T-2", repo.tmp / "T-2-b", "main");
    ASSERT_FALSE(branch_taken.has_value());
    EXPECT_NE(branch_taken.error().message().find("T-2"), std::string::npos) << branch_taken.error().message();
    EXPECT_FALSE(fs::exists(repo.tmp / "T-2-b"));

    const auto not_a_worktree = git_worktree_remove(runner, repo.app, repo.tmp / "nothing-here");
    ASSERT_FALSE(not_a_worktree.has_value());
    EXPECT_TRUE(not_a_worktree.error().message().starts_with("git worktree remove failed: "));

    // Git also searches the parent folders for a repository, so this check relies on the temporary
    // folder not lying inside one.
    test_support::TempDir plain;
    const auto not_a_repo = git_worktree_dirty(runner, plain.path());
    ASSERT_FALSE(not_a_repo.has_value());
    EXPECT_TRUE(not_a_repo.error().message().starts_with("git status failed: ")) << not_a_repo.error().message();
}

TEST(WorktreeGit, GitThatCannotStartIsAnIoError) {
    test_support::TempDir empty;
    // PATH holds just an empty folder, so the lookup of git fails before any process starts. That
    // is an I/O error with its own message, without the "git status failed" prefix.
    test_support::ScopedEnv path("PATH", empty.path().string());
    auto& runner = platform::system_process_runner();
    const auto got = git_worktree_dirty(runner, empty.path());
    ASSERT_FALSE(got.has_value());
    EXPECT_TRUE(got.error().is_io());
    EXPECT_EQ(got.error().message(), "cannot run `git`: not found on PATH");
}

}  // namespace
