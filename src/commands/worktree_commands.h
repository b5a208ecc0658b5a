#pragma once

#include <cstdint>
#include <memory>
#include <string_view>

#include "core/read/snapshot_answer.h"
#include "commands/app_handle.h"
#include "commands/command_error.h"
#include "commands/models/workspace_records.h"
#include "commands/process_command.h"
#include "core/read/read_records.h"
#include "core/read/snapshot.h"

namespace core {
class AppDb;
}
namespace pty {
class PtyState;
}

namespace commands {

inline constexpr std::uint16_t kWorktreeTerminalCols = 100;
inline constexpr std::uint16_t kWorktreeTerminalRows = 30;
inline constexpr std::string_view kWorktreeDiffLabel = "Open Diff";
inline constexpr std::string_view kWorktreeMergeLabel = "Commit & Merge";

// Creates the worktree and answers the snapshot with the task selected.
CommandResult<core::SnapshotAnswer> enable_todo_worktree_in_db(core::AppDb& db,
                                                            const models::EnableTodoWorktreeCommand& input);

CommandResult<core::WorktreeNameSuggestion> suggest_todo_worktree_name_in_db(
    core::AppDb& db, const models::SuggestTodoWorktreeNameCommand& input);
CommandResult<core::TodoWorktreeStatus> todo_worktree_status_in_db(core::AppDb& db,
                                                                   const models::TodoWorktreeCommand& input);

// `bash -lc` with the script that shows the worktree branch against the main branch.
CommandResult<ProcessCommandSpec> build_worktree_diff_process_command(std::string_view worktree_dir,
                                                                      std::string_view main_branch);
// `bash -lc` with the script that commits the worktree, rebases it onto the main branch and
// squash-merges it there. It first stops, touching nothing, when the project folder has
// changes to tracked files of its own, which the squash commit would otherwise take in.
// Branch names that git could read as options are refused here again.
CommandResult<ProcessCommandSpec> build_worktree_merge_process_command(std::string_view project_dir,
                                                                       std::string_view worktree_dir,
                                                                       std::string_view worktree_branch,
                                                                       std::string_view main_branch,
                                                                       std::string_view commit_message);

}  // namespace commands

namespace commands::worktrees {

CommandResult<core::SnapshotAnswer> enable_todo_worktree(AppHandle& app, core::AppDb& db,
                                                      const models::EnableTodoWorktreeCommand& input);
// A worktree holding uncommitted work is removed only when the call says `force`.
CommandResult<core::SnapshotAnswer> delete_todo_worktree(AppHandle& app, core::AppDb& db,
                                                      const models::DeleteTodoWorktreeCommand& input);
CommandResult<core::DirectoryStatus> open_todo_worktree_folder(AppHandle& app, core::AppDb& db,
                                                               const models::TodoWorktreeCommand& input);

CommandResult<core::ExecutionTerminalSummary> open_todo_worktree_diff(const std::shared_ptr<AppHandle>& app,
                                                                      core::AppDb& db, pty::PtyState& terminals,
                                                                      const models::TodoWorktreeCommand& input);
// The task's worktree is stamped merged by the store when this terminal exits with 0.
CommandResult<core::ExecutionTerminalSummary> commit_and_merge_todo_worktree(const std::shared_ptr<AppHandle>& app,
                                                                             core::AppDb& db, pty::PtyState& terminals,
                                                                             const models::TodoWorktreeCommand& input);

}  // namespace commands::worktrees
