// Task worktree commands: creating, removing and opening a task's worktree, and the diff and
// commit-and-merge terminals with their generated bash scripts. git runs in the store (create,
// remove, status) or visibly in a terminal (diff, merge); no lock is held here. Every value in
// a script goes through `shell_script_arg`, and branch names are checked again where a script
// is built, so nothing from a task or project can become script text or a git option.
#include "commands/worktree_commands.h"

#include <filesystem>
#include <system_error>

#include "base/text.h"
#include "commands/events.h"
#include "commands/file_paths.h"
#include "commands/pty_bindings.h"
#include "core/db.h"
#include "core/sessions/execution_terminals.h"
#include "core/worktrees/git_names.h"
#include "core/worktrees/home_paths.h"
#include "pty/pty_state.h"

namespace commands {
namespace {

namespace fs = std::filesystem;

CommandResult<std::string> required(std::string_view label, std::string_view value) {
    return required_command_text(label, value);
}

// The home alias is resolved here because bash does not expand a tilde inside quotes, and a
// terminal's starting folder is not read by a shell at all.
std::string expanded(std::string_view path) { return core::actions::expand_home_alias(path).string(); }

// The newline goes in before a line and only once `out` holds text, so the script has no trailing
// newline.
std::string joined_lines(std::initializer_list<std::string> lines) {
    std::string out;
    for (const auto& line : lines) {
        if (!out.empty()) out += '\n';
        out += line;
    }
    return out;
}

// `-l` makes bash a login shell, so the user's profile is read before the script runs. The script
// is copied rather than moved because the spec holds it twice: as the argument of `-lc` and as its
// last field.
ProcessCommandSpec bash_script(std::string script, std::string cwd) {
    return ProcessCommandSpec{"bash", {"-lc", script}, std::move(cwd), script};
}

}  // namespace

CommandResult<core::SnapshotAnswer> enable_todo_worktree_in_db(core::AppDb& db,
                                                            const models::EnableTodoWorktreeCommand& input) {
    // The store call comes first so that the snapshot read after it already includes the new
    // worktree; the task to select is the one the store reports back.
    const auto summary = TRY(db.enable_todo_worktree(input.todo_id, input.worktree_name));
    return as_command_result(db.snapshot_answer(std::nullopt, summary.todo_id));
}

CommandResult<core::WorktreeNameSuggestion> suggest_todo_worktree_name_in_db(
    core::AppDb& db, const models::SuggestTodoWorktreeNameCommand& input) {
    auto name = TRY(db.suggest_todo_worktree_name(input.todo_id));
    return core::WorktreeNameSuggestion{std::move(name)};
}

CommandResult<core::TodoWorktreeStatus> todo_worktree_status_in_db(core::AppDb& db,
                                                                   const models::TodoWorktreeCommand& input) {
    return as_command_result(db.todo_worktree_status(input.todo_id));
}

CommandResult<ProcessCommandSpec> build_worktree_diff_process_command(std::string_view worktree_dir,
                                                                      std::string_view main_branch) {
    const auto dir = TRY(required("worktree directory", worktree_dir));
    // Only the check matters here, and its value is dropped; the name that reaches the script is
    // the one `git_branch_ref` returns.
    TRY(required("main branch", main_branch));
    const auto branch = TRY(core::worktrees::git_branch_ref("main branch", main_branch));
    const std::string w = expanded(dir);
    // In `git diff` two dots compare the two tips, so a ref of main gives "main..HEAD": everything
    // that differs between main and the worktree's last commit, including newer work on main.
    // Changes not yet committed in the worktree do not show.
    const std::string range = branch + "..HEAD";
    std::string script = joined_lines({
        "set -euo pipefail",
        "echo " + shell_script_arg("Diff range: " + range),
        "git -C " + shell_script_arg(w) + " diff " + shell_script_arg(range),
    });
    return bash_script(std::move(script), w);
}

// Builds the script in three stages: refuse blank or malformed values, turn the accepted ones into
// shell words, then join the steps. A bad branch name therefore fails the command before a
// terminal exists, while git's own failures show up in the terminal.
CommandResult<ProcessCommandSpec> build_worktree_merge_process_command(std::string_view project_dir,
                                                                       std::string_view worktree_dir,
                                                                       std::string_view worktree_branch,
                                                                       std::string_view main_branch,
                                                                       std::string_view commit_message) {
    const auto project = TRY(required("project directory", project_dir));
    const auto worktree = TRY(required("worktree directory", worktree_dir));
    TRY(required("worktree branch", worktree_branch));
    TRY(required("main branch", main_branch));
    const auto message = TRY(required("commit message", commit_message));
    const auto b = TRY(core::worktrees::worktree_branch_name(worktree_branch));
    const auto m = TRY(core::worktrees::git_branch_ref("main branch", main_branch));

    // `p`, `w`, `c` and `qm` are finished shell words and are spliced into the script as they are.
    // `m` stays raw for the notice below, which is quoted as a whole; putting `qm` there would
    // quote the name twice.
    const std::string p = shell_script_arg(expanded(project));
    const std::string w = shell_script_arg(expanded(worktree));
    const std::string c = shell_script_arg(message);
    const std::string qm = shell_script_arg(m);
    // Untracked files do not trigger this stop, since the status call leaves them out.
    const std::string stop_notice = "Stopping before Commit & Merge: the project folder " + expanded(project) +
                                    " has uncommitted changes to tracked files, which the merge would take into "
                                    "its commit. Commit or stash them there, then run Commit & Merge again.";
    // Printed when the project's branch has no upstream: the pull is skipped and the rebase uses
    // the local branch as it stands.
    const std::string upstream_notice = "No upstream configured for " + m + "; using local " + m + ".";
    // `set -e` ends the script at a failing step, so a rebase conflict never reaches the merge.
    // The order matters: the worktree is committed first because git will not rebase over
    // uncommitted changes, and the main branch is checked out and pulled before the rebase so that
    // the work lands on its newest state. `--ff-only` makes the pull fail on diverged history
    // instead of creating a merge commit. `merge --squash` only stages its result, hence the
    // commit after it. The `diff --quiet` calls sit in an `if` because their exit status 1 means
    // "there are changes" and would otherwise end the script.
    std::string script = joined_lines({
        "set -euo pipefail",
        "if [ -n \"$(git -C " + p + " status --porcelain --untracked-files=no)\" ]; then echo " +
            shell_script_arg(stop_notice) + "; exit 1; fi",
        "git -C " + w + " add -A",
        "if ! git -C " + w + " diff --cached --quiet; then git -C " + w + " commit -m " + c +
            "; else echo \"No staged changes to commit.\"; fi",
        "git -C " + p + " fetch --all --prune",
        "git -C " + p + " checkout " + qm,
        "if git -C " + p + " rev-parse --abbrev-ref --symbolic-full-name '@{u}' >/dev/null 2>&1; then git -C " + p +
            " pull --ff-only; else echo " + shell_script_arg(upstream_notice) + "; fi",
        "git -C " + w + " rebase " + qm,
        "git -C " + p + " merge --squash --ff " + shell_script_arg(b),
        "if ! git -C " + p + " diff --cached --quiet; then git -C " + p + " commit -m " + c +
            "; else echo \"No squash changes to commit.\"; fi",
    });
    return bash_script(std::move(script), expanded(project));
}

}  // namespace commands

namespace commands::worktrees {
namespace {

// A lookup that fails, for instance for lack of permission, answers false instead of throwing.
bool is_folder(const fs::path& folder) {
    std::error_code ec;
    return fs::is_directory(folder, ec);
}

CommandResult<core::SnapshotAnswer> snapshot_selecting(core::AppDb& db, std::int64_t todo_id) {
    return as_command_result(db.snapshot_answer(std::nullopt, todo_id));
}

// Starts the script in a terminal of the task and records it there.
CommandResult<core::ExecutionTerminalSummary> start_worktree_terminal(const std::shared_ptr<AppHandle>& app,
                                                                      core::AppDb& db, pty::PtyState& terminals,
                                                                      const core::TodoWorktreeTarget& target,
                                                                      ProcessCommandSpec script, std::string_view kind,
                                                                      std::string_view label,
                                                                      std::string_view change_type) {
    pty::PtySpawnSpec launch;
    launch.program = std::move(script.program);
    launch.args = std::move(script.args);
    launch.cwd = std::move(script.cwd);
    // The project folder variable carries the worktree's path, so programs started in this
    // terminal work on the task's checkout and not on the project's main folder.
    launch.env = {
        {"KESTROVAN_PROJECT_ID", std::to_string(target.project_id)},
        {"KESTROVAN_PROJECT_NAME", target.project_name},
        {"KESTROVAN_PROJECT_DIR", target.worktree_path},
        {"KESTROVAN_TODO_ID", std::to_string(target.todo_id)},
        {"KESTROVAN_TODO_DISPLAY_ID", target.display_id},
    };
    launch.cols = kWorktreeTerminalCols;
    launch.rows = kWorktreeTerminalRows;
    launch.terminal_wsl_enabled = target.terminal_wsl_enabled;
    // The row needs the id that spawning returns, so the script is already running when the
    // terminal is recorded. `catch_up_terminal` follows the record for that reason and must not be
    // moved ahead of it.
    const auto pty_id = TRY(spawn_terminal(terminals, app, std::move(launch)));
    auto terminal = TRY(db.record_execution_terminal(target.todo_id, pty_id, kind, label));
    catch_up_terminal(terminals, app, pty_id);
    // Announced last, so that a listener which reads the task again finds the terminal row.
    TRY(emit_todo_changed(*app, target.todo_id, change_type));
    return terminal;
}

}  // namespace

CommandResult<core::SnapshotAnswer> enable_todo_worktree(AppHandle& app, core::AppDb& db,
                                                      const models::EnableTodoWorktreeCommand& input) {
    auto snapshot = TRY(enable_todo_worktree_in_db(db, input));
    // Sent only after the store has succeeded; a failed creation returns above and announces
    // nothing.
    TRY(emit_todo_changed(app, input.todo_id, todo_changes::kWorktreeCreated));
    return snapshot;
}

CommandResult<core::SnapshotAnswer> delete_todo_worktree(AppHandle& app, core::AppDb& db,
                                                      const models::DeleteTodoWorktreeCommand& input) {
    // With `force` neither the target nor the status is looked up, and the removal starts at once.
    if (!input.force) {
        // The target is needed only for the path in the refusal, but a failed lookup also ends the
        // command before anything is removed.
        const auto target = TRY(db.todo_worktree_target(input.todo_id));
        // A folder git cannot read holds nothing to lose; the removal reports its own failure.
        if (auto status = db.todo_worktree_status(input.todo_id); status && status->dirty) {
            return std::unexpected(CommandError("worktree has uncommitted changes: " + expanded(target.worktree_path) +
                                                "; deleting it would discard them"));
        }
    }
    TRY(db.delete_todo_worktree(input.todo_id));
    // Read after the removal, so the answer shows the task without its worktree and keeps it
    // selected.
    auto snapshot = TRY(snapshot_selecting(db, input.todo_id));
    TRY(emit_todo_changed(app, input.todo_id, todo_changes::kWorktreeDeleted));
    return snapshot;
}

CommandResult<core::DirectoryStatus> open_todo_worktree_folder(AppHandle& app, core::AppDb& db,
                                                               const models::TodoWorktreeCommand& input) {
    const auto target = TRY(db.todo_worktree_target(input.todo_id));
    const fs::path folder = core::actions::expand_home_alias(target.worktree_path);
    // Checked before the project is loaded or an application started, so a folder deleted by hand
    // gives a clear error naming the expanded path.
    if (!is_folder(folder)) return std::unexpected(CommandError("worktree folder does not exist: " + folder.string()));
    const auto project = TRY(db.get_project(target.project_id));
    TRY(open_folder_with_app(app, project.project_folder_open_app, folder, std::nullopt, std::nullopt));
    // The folder is looked up again after the opening, so the status describes it at the time of
    // the answer.
    return core::DirectoryStatus{folder.string(), is_folder(folder)};
}

CommandResult<core::ExecutionTerminalSummary> open_todo_worktree_diff(const std::shared_ptr<AppHandle>& app,
                                                                      core::AppDb& db, pty::PtyState& terminals,
                                                                      const models::TodoWorktreeCommand& input) {
    const auto target = TRY(db.todo_worktree_target(input.todo_id));
    // Built before anything is spawned: a blank folder or refused branch name returns here and
    // leaves no terminal or row behind.
    auto script = TRY(build_worktree_diff_process_command(target.worktree_path, target.main_branch));
    return start_worktree_terminal(app, db, terminals, target, std::move(script), "terminal", kWorktreeDiffLabel,
                                   todo_changes::kWorktreeDiffStarted);
}

CommandResult<core::ExecutionTerminalSummary> commit_and_merge_todo_worktree(const std::shared_ptr<AppHandle>& app,
                                                                             core::AppDb& db, pty::PtyState& terminals,
                                                                             const models::TodoWorktreeCommand& input) {
    const auto target = TRY(db.todo_worktree_target(input.todo_id));
    // The worktree's name doubles as its branch name. The message joins display id and title, so
    // id "X7" and title "Fix login" give "X7 Fix login", and it serves both the commit in the
    // worktree and the squash commit in the project folder.
    auto script =
        TRY(build_worktree_merge_process_command(target.working_directory, target.worktree_path, target.worktree_name,
                                                 target.main_branch, target.display_id + " " + target.title));
    // This kind, unlike the diff's plain "terminal", marks the run as a merge whose exit code
    // counts. A failing git step gives a non-zero code through `set -e`, while a run that finds
    // nothing to commit ends in an `echo` and exits with 0, so it counts as merged too.
    return start_worktree_terminal(app, db, terminals, target, std::move(script),
                                   core::execution_terminals::kWorktreeMergeKind, kWorktreeMergeLabel,
                                   todo_changes::kWorktreeMergeStarted);
}

}  // namespace commands::worktrees
