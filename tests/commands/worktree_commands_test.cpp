/*
 * Tests the git worktree commands of a task at two levels. The script builders are compared as
 * plain text, covering quoting and the order of refusals, without running anything. The fixture
 * below then creates a real repository, gives the task a worktree next to it, and runs the diff
 * and merge scripts in terminals, checking exit code, output, git history and the task's row. A
 * merge is recorded in the store after its process ends, so those checks poll instead of reading
 * once.
 */
#include "commands/worktree_commands.h"

#include <gtest/gtest.h>

#include <string>

#include "base/base64.h"
#include "terminal_store.h"

namespace {

namespace fs = std::filesystem;
using commands::models::DeleteTodoWorktreeCommand;
using commands::models::EnableTodoWorktreeCommand;
using commands::models::TodoWorktreeCommand;
using terminal_store::eventually;
using terminal_store::git;
using terminal_store::write_file;

TEST(WorktreeScripts, DiffScriptText) {
    // Both inputs carry spaces to show that they are trimmed before they enter the script.
    auto built = commands::build_worktree_diff_process_command(" /src/T-7 ", " main ");
    ASSERT_TRUE(built.has_value()) << built.error();
    const std::string script = "set -euo pipefail\necho 'Diff range: main..HEAD'\ngit -C /src/T-7 diff main..HEAD";
    // The script text appears twice in the spec: as the argument bash runs and as the command
    // text. The process starts in the worktree, whereas the merge below starts in the project
    // folder.
    EXPECT_EQ(*built, (commands::ProcessCommandSpec{"bash", {"-lc", script}, "/src/T-7", script}));
}

TEST(WorktreeScripts, MergeScriptText) {
    auto built =
        commands::build_worktree_merge_process_command("/src/shop", "/src/T-7", "T-7", "main", "T-7 Fix login");
    ASSERT_TRUE(built.has_value()) << built.error();
    // The order protects the user's work. The guard on the project folder runs before anything is
    // committed, since a squash commit would take in edits already there. Rebasing on the updated
    // main happens before the merge, so conflicts arise in the worktree and not in the project
    // folder. A squash merge only stages its result, hence the second commit. Because of set -e a
    // failing step ends the script; "diff --cached --quiet" fails when something is staged, so it
    // is used inside an if, where that does not count.
    const std::string script =
        "set -euo pipefail\n"
        "if [ -n \"$(git -C /src/shop status --porcelain --untracked-files=no)\" ]; then echo 'Stopping before "
        "Commit & Merge: the project folder /src/shop has uncommitted changes to tracked files, which the merge "
        "would take into its commit. Commit or stash them there, then run Commit & Merge again.'; exit 1; fi\n"
        "git -C /src/T-7 add -A\n"
        "if ! git -C /src/T-7 diff --cached --quiet; then git -C /src/T-7 commit -m 'T-7 Fix login'; else echo "
        "\"No staged changes to commit.\"; fi\n"
        "git -C /src/shop fetch --all --prune\n"
        "git -C /src/shop checkout main\n"
        "if git -C /src/shop rev-parse --abbrev-ref --symbolic-full-name '@{u}' >/dev/null 2>&1; then git -C "
        "/src/shop pull --ff-only; else echo 'No upstream configured for main; using local main.'; fi\n"
        "git -C /src/T-7 rebase main\n"
        "git -C /src/shop merge --squash --ff T-7\n"
        "if ! git -C /src/shop diff --cached --quiet; then git -C /src/shop commit -m 'T-7 Fix login'; else echo "
        "\"No squash changes to commit.\"; fi";
    EXPECT_EQ(*built, (commands::ProcessCommandSpec{"bash", {"-lc", script}, "/src/shop", script}));
}

TEST(WorktreeScripts, QuotingKeepsEveryValueOneWord) {
    struct Case {
        std::string_view value;
        std::string_view want;
    };
    // Text made only of harmless characters stays bare; anything else goes in single quotes, where
    // the shell expands nothing. A single quote cannot be escaped there, so "it's" closes the
    // quotes after "it", adds the apostrophe in double quotes and opens them again for "s".
    constexpr Case kCases[] = {
        {"", ""},
        {"a-b.c/d:e=f_g", "a-b.c/d:e=f_g"},
        {"two words", "'two words'"},
        {"it's", "'it'\"'\"'s'"},
        {"$(rm -rf ~)", "'$(rm -rf ~)'"},
        {"line\nbreak", "'line\nbreak'"},
    };
    for (const auto& c : kCases) EXPECT_EQ(commands::shell_script_arg(c.value), c.want) << c.value;

    // A commit message with quotes and a command substitution stays one quoted word.
    auto built = commands::build_worktree_merge_process_command("/p", "/w", "b", "main", "T-1 it's $(id)");
    ASSERT_TRUE(built.has_value());
    EXPECT_NE(built->command.find("commit -m 'T-1 it'\"'\"'s $(id)'"), std::string::npos);
}

TEST(WorktreeScripts, RefusalsInOrder) {
    struct Case {
        std::string_view project, worktree, branch, main, message, error;
    };
    // The first rows leave the later fields blank as well, so the error they report shows which
    // check comes first. White space alone counts as missing. The last rows fill in all five
    // fields and fail on form: a leading dash, or a space inside the ref.
    constexpr Case kCases[] = {
        {" ", "", "", "", "", "project directory is required"},
        {"/p", " ", "", "", "", "worktree directory is required"},
        {"/p", "/w", "", "", "", "worktree branch is required"},
        {"/p", "/w", "b", " ", "", "main branch is required"},
        {"/p", "/w", "b", "main", " ", "commit message is required"},
        // Nothing that git could read as an option reaches the script.
        {"/p", "/w", "-b", "main", "m",
         "worktree name can only contain letters, numbers, dots, dashes, and underscores"},
        {"/p", "/w", "b", "--exec=x", "m", "main branch is not a valid git ref"},
        {"/p", "/w", "b", "ma in", "m", "main branch is not a valid git ref"},
    };
    for (const auto& c : kCases) {
        auto got = commands::build_worktree_merge_process_command(c.project, c.worktree, c.branch, c.main, c.message);
        ASSERT_FALSE(got.has_value()) << c.error;
        EXPECT_EQ(got.error(), c.error);
    }
    // The diff needs only a worktree and a main branch; with both missing, the worktree is
    // reported first.
    EXPECT_EQ(commands::build_worktree_diff_process_command("", "").error(), "worktree directory is required");
    EXPECT_EQ(commands::build_worktree_diff_process_command("/w", "").error(), "main branch is required");
    EXPECT_EQ(commands::build_worktree_diff_process_command("/w", "-main").error(),
              "main branch is not a valid git ref");
}

// A project whose folder is a git repository with one commit on "main", and a task T-1.
class WorktreeTerminals : public terminal_store::TerminalStore {
protected:
    void SetUp() override {
        fs::create_directories(repo());
        // Naming the branch here makes the tests independent of the default branch configured on
        // the machine; the scripts and the log checks rely on "main".
        git(repo(), {"init", "-q", "-b", "main"});
        // The identity is stored in the repository because commits fail on a machine without one.
        // The merge script also commits, in the worktree and in the project folder, and both share
        // this configuration.
        git(repo(), {"config", "user.name", "Test"});
        git(repo(), {"config", "user.email", "t@example.com"});
        write_file(repo() / "README", "one\n");
        git(repo(), {"add", "README"});
        // A worktree needs a commit to branch from, and this one is also the common ancestor in
        // the conflict test.
        git(repo(), {"commit", "-q", "-m", "init"});
        project_ = add_project("App", repo());
        todo_ = add_todo(project_, "Fix login");
        // Read back from the store, because the merge puts the display id in front of the title in
        // its commit message.
        display_id_ = text_of("SELECT display_id FROM todos WHERE id = " + std::to_string(todo_));
    }

    fs::path repo() const { return dir_.path() / "app"; }
    // The worktree is created beside the project folder, not inside it, so it does not show up as
    // an untracked folder in the project's git status.
    fs::path worktree() const { return dir_.path() / "T-1"; }

    // Gives the task its worktree; the other terminal tests begin with this call. The padded name
    // must come out as the folder T-1. A failing ASSERT leaves only this helper, and the calling
    // test carries on.
    void enable() {
        auto snapshot =
            commands::worktrees::enable_todo_worktree(*app_, db_, EnableTodoWorktreeCommand{todo_, " T-1 "});
        ASSERT_TRUE(snapshot.has_value()) << snapshot.error();
        EXPECT_EQ(snapshot->selected_todo_id, todo_);
        // A checked-out README proves that git populated the folder, not merely that a directory
        // was made.
        ASSERT_TRUE(fs::is_regular_file(worktree() / "README"));
        EXPECT_TRUE(emitted("todos:changed", "worktree_created"));
    }

    // Runs the merge terminal to its end; its exit code and what it printed.
    std::pair<std::optional<int>, std::string> merge() {
        auto terminal =
            commands::worktrees::commit_and_merge_todo_worktree(app_, db_, terminals_, TodoWorktreeCommand{todo_});
        // EXPECT with an early return is used because ASSERT does not compile in a function that
        // returns a value. The empty pair has no exit code, so the callers' comparisons fail too.
        EXPECT_TRUE(terminal.has_value()) << terminal.error();
        if (!terminal) return {};
        EXPECT_EQ(terminal->kind, "worktree_merge");
        EXPECT_EQ(terminal->label, "Commit & Merge");
        EXPECT_TRUE(emitted("todos:changed", "worktree_merge_started"));
        auto code = wait_for_exit(terminal->pty_id);
        // The store has the exit before the terminal row says so.
        EXPECT_TRUE(eventually([&] {
            return text_of("SELECT state FROM execution_terminals WHERE pty_id = " +
                           std::to_string(terminal->pty_id)) != "running";
        }));
        return {code, output(terminal->pty_id)};
    }

    // Scrollback is kept as base64. Missing or undecodable output becomes an empty string, which
    // makes the text searches in the tests fail instead of the helper.
    std::string output(std::int64_t pty_id) {
        auto kept = terminals_.scrollback(pty_id);
        EXPECT_TRUE(kept.has_value());
        return kept ? base::base64::decode(kept->data).value_or("") : "";
    }

    // An SQL NULL comes back as the text "<null>", so that value stands for a merge that has not
    // been recorded.
    std::string merged_at() {
        return text_of("SELECT worktree_merged_at FROM todos WHERE id = " + std::to_string(todo_));
    }

    std::int64_t project_ = 0;
    std::int64_t todo_ = 0;
    std::string display_id_;
};

TEST_F(WorktreeTerminals, DiffShowsTheBranchAgainstMain) {
    enable();
    write_file(worktree() / "README", "two\n");
    // The change must be committed to appear: main..HEAD compares two commits and ignores edits
    // still in the working tree.
    git(worktree(), {"commit", "-q", "-am", "change"});
    auto terminal = commands::worktrees::open_todo_worktree_diff(app_, db_, terminals_, TodoWorktreeCommand{todo_});
    ASSERT_TRUE(terminal.has_value()) << terminal.error();
    EXPECT_EQ(terminal->kind, "terminal");
    EXPECT_EQ(terminal->label, "Open Diff");
    EXPECT_EQ(wait_for_exit(terminal->pty_id), 0);
    const std::string shown = output(terminal->pty_id);
    EXPECT_NE(shown.find("Diff range: main..HEAD"), std::string::npos) << shown;
    // git colours the lines in a terminal, so only the changed words are looked for.
    EXPECT_NE(shown.find("diff --git a/README b/README"), std::string::npos) << shown;
    EXPECT_NE(shown.find("two"), std::string::npos) << shown;
    EXPECT_TRUE(emitted("todos:changed", "worktree_diff_started"));
}

TEST_F(WorktreeTerminals, MergeThatSucceedsIsRecordedAsMerged) {
    enable();
    // Left untracked on purpose, so that the script's own "add -A" and first commit have to pick
    // it up.
    write_file(worktree() / "login.txt", "fixed\n");
    EXPECT_EQ(merged_at(), "<null>");
    auto [code, shown] = merge();
    EXPECT_EQ(code, 0) << shown;
    // The merge time is written after the process has ended, so it may not be there yet when
    // merge() returns.
    EXPECT_TRUE(eventually([&] { return merged_at() != "<null>"; }));
    EXPECT_TRUE(fs::is_regular_file(repo() / "login.txt"));
    // The squash leaves one commit on top of main, and its subject is the display id followed by
    // the task title.
    EXPECT_EQ(git(repo(), {"log", "-1", "--format=%s", "main"}), display_id_ + " Fix login\n");
}

TEST_F(WorktreeTerminals, MergeConflictFailsAndRecordsNothing) {
    enable();
    // Both sides replace the same line of README, "one", so the rebase cannot combine them. The
    // main side is committed here because an uncommitted edit would trip the guard before the
    // rebase is reached.
    write_file(repo() / "README", "main side\n");
    git(repo(), {"commit", "-q", "-am", "main side"});
    write_file(worktree() / "README", "task side\n");
    auto [code, shown] = merge();
    EXPECT_EQ(code, 1) << shown;
    EXPECT_EQ(merged_at(), "<null>");
    // The rebase failed in the worktree and ended the script, so main still points at the user's
    // own commit.
    EXPECT_EQ(git(repo(), {"log", "-1", "--format=%s", "main"}), "main side\n");
}

TEST_F(WorktreeTerminals, MergeStopsWhenTheProjectFolderHasChangesOfItsOwn) {
    enable();
    write_file(worktree() / "login.txt", "fixed\n");
    // README is tracked, which is what makes the guard stop. It asks git to leave out untracked
    // files, so a new file alone would not have this effect.
    write_file(repo() / "README", "user's own edit\n");
    // Kept to show that the guard runs before the worktree commit: a later stop would leave the
    // worktree's HEAD moved.
    const std::string worktree_head = git(worktree(), {"rev-parse", "HEAD"});
    auto [code, shown] = merge();
    EXPECT_EQ(code, 1) << shown;
    EXPECT_NE(shown.find("Stopping before Commit & Merge"), std::string::npos) << shown;
    EXPECT_EQ(merged_at(), "<null>");
    // Nothing was touched: the user's edit is still unstaged and the task's work uncommitted.
    EXPECT_EQ(git(repo(), {"status", "--porcelain"}), " M README\n");
    EXPECT_EQ(git(worktree(), {"rev-parse", "HEAD"}), worktree_head);
    EXPECT_EQ(git(worktree(), {"status", "--porcelain"}), "?? login.txt\n");
}

TEST_F(WorktreeTerminals, DeleteRefusesUncommittedWorkUnlessForced) {
    enable();
    // An untracked file is enough to count as uncommitted work, because removing the folder would
    // lose it for good.
    write_file(worktree() / "draft.txt", "unsaved\n");
    auto refused = commands::worktrees::delete_todo_worktree(*app_, db_, DeleteTodoWorktreeCommand{todo_, false});
    ASSERT_FALSE(refused.has_value());
    EXPECT_EQ(refused.error(),
              "worktree has uncommitted changes: " + worktree().string() + "; deleting it would discard them");
    EXPECT_TRUE(fs::exists(worktree() / "draft.txt"));
    // The refusal must also stay silent: an event here would tell the app that the worktree is
    // gone.
    EXPECT_FALSE(emitted("todos:changed", "worktree_deleted"));

    auto forced = commands::worktrees::delete_todo_worktree(*app_, db_, DeleteTodoWorktreeCommand{todo_, true});
    ASSERT_TRUE(forced.has_value()) << forced.error();
    EXPECT_FALSE(fs::exists(worktree()));
    EXPECT_TRUE(emitted("todos:changed", "worktree_deleted"));
    // Deleting clears the name on the task as well as removing the folder; otherwise the task
    // would still refer to a worktree that no longer exists.
    EXPECT_EQ(text_of("SELECT worktree_name FROM todos WHERE id = " + std::to_string(todo_)), "<null>");
}

TEST_F(WorktreeTerminals, DeleteCleanAndOpenFolder) {
    enable();
    // The answer gives the folder's path and whether it exists, in the same form as other
    // directory checks.
    auto opened = commands::worktrees::open_todo_worktree_folder(*app_, db_, TodoWorktreeCommand{todo_});
    ASSERT_TRUE(opened.has_value()) << opened.error();
    EXPECT_EQ(*opened, (core::DirectoryStatus{worktree().string(), true}));

    // Nothing was changed since the worktree was created, so the deletion goes through without
    // force.
    auto deleted = commands::worktrees::delete_todo_worktree(*app_, db_, DeleteTodoWorktreeCommand{todo_, false});
    ASSERT_TRUE(deleted.has_value()) << deleted.error();
    EXPECT_FALSE(fs::exists(worktree()));
    // With the worktree gone, opening the folder and starting a diff give the same refusal, and
    // the diff does so without returning a terminal.
    auto gone = commands::worktrees::open_todo_worktree_folder(*app_, db_, TodoWorktreeCommand{todo_});
    ASSERT_FALSE(gone.has_value());
    EXPECT_EQ(gone.error(), "todo does not have a worktree");
    auto no_diff = commands::worktrees::open_todo_worktree_diff(app_, db_, terminals_, TodoWorktreeCommand{todo_});
    ASSERT_FALSE(no_diff.has_value());
    EXPECT_EQ(no_diff.error(), "todo does not have a worktree");
}

}  // namespace
