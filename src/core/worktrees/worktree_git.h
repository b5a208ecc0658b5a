#pragma once

#include <filesystem>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "core/store/base_types.h"
#include "base/error.h"
#include "platform/process.h"

namespace core::worktrees {

// The parts of task worktrees that need no store: naming, placement next to the project folder,
// and running git. git runs without the store lock, so none of this may touch the store.

// `base`, else `base-1`, `base-2`, ...: the first that is neither an entry of `parent_folder`
// (any kind, dangling links included) nor in `names_in_use`.
std::string next_available_worktree_name(std::string_view base,
                                         const std::optional<std::filesystem::path>& parent_folder,
                                         const std::set<std::string>& names_in_use);

// The folder that holds the project folder, where its worktrees go: the parent of the "~/"-expanded
// working directory, ignoring trailing slashes; none for the root.
std::optional<std::filesystem::path> worktree_parent_folder(std::string_view working_directory);

// The proposed worktree name for a task with `display_id` in a project whose effective working
// directory is `working_directory` (as stored).
Result<std::string> suggest_worktree_name(std::string_view display_id, std::string_view working_directory,
                                          const std::set<std::string>& names_in_use);

struct WorktreePlacement {
    std::filesystem::path project_dir;    // the expanded project folder git runs in
    std::filesystem::path worktree_path;  // the new folder beside it
};

// Where the worktree `name` of a project goes, refusing a missing project folder, one without a
// parent, and a path that is already taken. `name` must have passed `worktree_branch_name`.
Result<WorktreePlacement> plan_worktree_placement(std::string_view working_directory, std::string_view name);

// git's arguments. Names and refs are checked again here, so nothing that begins with "-" can
// reach git as an option; paths follow "--" wherever git takes one.
Result<std::vector<std::string>> git_worktree_add_args(const std::filesystem::path& project_dir, std::string_view name,
                                                       const std::filesystem::path& worktree_path,
                                                       std::string_view main_branch);
std::vector<std::string> git_worktree_remove_args(const std::filesystem::path& project_dir,
                                                  const std::filesystem::path& worktree_path);
std::vector<std::string> git_status_args(const std::filesystem::path& worktree_path);
std::vector<std::string> git_branch_list_args(const std::filesystem::path& project_dir);

// Runs git and waits for it (no time-out). git that cannot start is an Io error; a failing git is
// invalid input carrying git's own standard error.
Unit git_worktree_add(platform::ProcessRunner& runner, const std::filesystem::path& project_dir, std::string_view name,
                      const std::filesystem::path& worktree_path, std::string_view main_branch);
Unit git_worktree_remove(platform::ProcessRunner& runner, const std::filesystem::path& project_dir,
                         const std::filesystem::path& worktree_path);
// True when `git status --porcelain` prints anything at all.
Result<bool> git_worktree_dirty(platform::ProcessRunner& runner, const std::filesystem::path& worktree_path);
// The local branches of the repository at `project_dir`, by name.
Result<std::set<std::string>> git_branch_names(platform::ProcessRunner& runner, const std::filesystem::path& project_dir);

}  // namespace core::worktrees
