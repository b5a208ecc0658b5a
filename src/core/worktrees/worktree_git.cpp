/*
 * Picks a free name and folder for a worktree beside the project folder, and builds and runs the
 * git commands that add, remove and inspect worktrees. Working directories arrive as stored text
 * and are expanded here, while functions taking a filesystem path expect it already expanded. Each
 * command's arguments come from a function of their own and go through one runner helper, which
 * turns a failing exit into an error. Placement only looks at the disk; the folder itself is made
 * by git.
 */
#include "core/worktrees/worktree_git.h"

#include <system_error>

#include "core/worktrees/git_names.h"
#include "core/worktrees/home_paths.h"
#include "core/store/base_types.h"
#include "base/text.h"

namespace core::worktrees {
namespace {

namespace fs = std::filesystem;

// symlink_status describes the link itself; fs::exists on the plain path would follow it and
// report a dangling link as absent. The error code keeps a failed lookup from throwing.
bool entry_exists(const fs::path& path) {
    std::error_code ec;
    return fs::exists(fs::symlink_status(path, ec));
}

// Runs git; a failure to start passes through as the runner's Io error.
Unit run_git(platform::ProcessRunner& runner, std::vector<std::string> args, std::string_view failure,
             std::string* stdout_text = nullptr) {
    platform::ProcessOptions options;
    options.argv = std::move(args);
    const auto out = TRY(runner.run(options));
    if (!out.exit.success())
        return invalid_input(std::string(failure) + ": " + std::string(text::trim(text::lossy_utf8(out.stderr_text))));
    // Written only after success, so the caller's string is untouched when git fails.
    if (stdout_text != nullptr) *stdout_text = out.stdout_text;
    return {};
}

}  // namespace

// With "T-7" and "T-7-1" taken, the result is "T-7-2". Without a parent folder only the set of
// names counts. Nothing is reserved, so the name can be taken again before it is used.
std::string next_available_worktree_name(std::string_view base, const std::optional<fs::path>& parent_folder,
                                         const std::set<std::string>& names_in_use) {
    std::string candidate(base);
    for (unsigned long counter = 1;; ++counter) {
        const bool taken =
            names_in_use.contains(candidate) || (parent_folder && entry_exists(*parent_folder / candidate));
        if (!taken) return candidate;
        // Built from `base` and not from the last candidate, which would give "T-7-1-2".
        candidate = std::string(base) + "-" + std::to_string(counter);
    }
}

std::optional<fs::path> worktree_parent_folder(std::string_view working_directory) {
    fs::path folder = actions::expand_home_alias(working_directory);
    // "a/b/" names the folder b: its parent is a, not a/b.
    while (!folder.has_filename() && folder.has_relative_path()) folder = folder.parent_path();
    if (!folder.has_relative_path()) return std::nullopt;
    return folder.parent_path();
}

Result<std::string> suggest_worktree_name(std::string_view display_id, std::string_view working_directory,
                                          const std::set<std::string>& names_in_use) {
    // An id with a space or slash is refused here, not cleaned up. The suffix adds only a dash and
    // digits, so a suggestion still passes the same check when it is used.
    const std::string base = TRY(worktree_branch_name(display_id));
    return next_available_worktree_name(base, worktree_parent_folder(working_directory), names_in_use);
}

Result<WorktreePlacement> plan_worktree_placement(std::string_view working_directory, std::string_view name) {
    const fs::path project_dir = actions::expand_home_alias(working_directory);
    std::error_code ec;
    // With the error code, a missing or unreadable folder gives false instead of throwing.
    if (!fs::is_directory(project_dir, ec))
        return invalid_input("project folder does not exist: " + project_dir.string());
    const auto parent = worktree_parent_folder(working_directory);
    if (!parent) return invalid_input("project working directory has no parent");
    // An absolute `name` would replace the parent and ".." would climb out of it, which is why the
    // name has to be checked before this call.
    fs::path worktree_path = *parent / name;
    // Stricter than git, which accepts an existing empty folder.
    if (entry_exists(worktree_path)) return invalid_input("worktree path already exists: " + worktree_path.string());
    return WorktreePlacement{project_dir, std::move(worktree_path)};
}

Result<std::vector<std::string>> git_worktree_add_args(const fs::path& project_dir, std::string_view name,
                                                       const fs::path& worktree_path, std::string_view main_branch) {
    const std::string branch = TRY(worktree_branch_name(name));
    const std::string start = TRY(git_branch_ref("main branch", main_branch));
    // For example: git -C /srv/app worktree add -b T-7 -- /srv/T-7 main. The branch is the value
    // of -b and so stands before "--"; the last argument is where the new branch starts.
    return std::vector<std::string>{"git",  "-C", project_dir.string(),   "worktree", "add", "-b",
                                    branch, "--", worktree_path.string(), start};
}

std::vector<std::string> git_worktree_remove_args(const fs::path& project_dir, const fs::path& worktree_path) {
    // Without --force git refuses a worktree with modified or untracked files. With it those files
    // are deleted, so a caller that wants to warn must ask git_worktree_dirty first.
    return {"git", "-C", project_dir.string(), "worktree", "remove", "--force", "--", worktree_path.string()};
}

std::vector<std::string> git_status_args(const fs::path& worktree_path) {
    // The porcelain format prints nothing for an unchanged tree, which the dirty test relies on;
    // untracked files do get a line.
    return {"git", "-C", worktree_path.string(), "status", "--porcelain"};
}

std::vector<std::string> git_branch_list_args(const fs::path& project_dir) {
    // Full ref names: a short name can come out as "heads/x" when a tag is also called x.
    return {"git", "-C", project_dir.string(), "for-each-ref", "--format=%(refname)", "refs/heads/"};
}

Unit git_worktree_add(platform::ProcessRunner& runner, const fs::path& project_dir, std::string_view name,
                      const fs::path& worktree_path, std::string_view main_branch) {
    // A refused name or branch returns here, before any process starts.
    auto args = TRY(git_worktree_add_args(project_dir, name, worktree_path, main_branch));
    return run_git(runner, std::move(args), "git worktree add failed");
}

Unit git_worktree_remove(platform::ProcessRunner& runner, const fs::path& project_dir, const fs::path& worktree_path) {
    return run_git(runner, git_worktree_remove_args(project_dir, worktree_path), "git worktree remove failed");
}

Result<bool> git_worktree_dirty(platform::ProcessRunner& runner, const fs::path& worktree_path) {
    std::string out;
    TRY(run_git(runner, git_status_args(worktree_path), "git status failed", &out));
    return !out.empty();
}

Result<std::set<std::string>> git_branch_names(platform::ProcessRunner& runner, const fs::path& project_dir) {
    std::string out;
    TRY(run_git(runner, git_branch_list_args(project_dir), "git for-each-ref failed", &out));
    constexpr std::string_view kPrefix = "refs/heads/";
    std::set<std::string> names;
    // A view into `out`, which must stay unchanged during the loop; emplace copies each name into
    // the set.
    std::string_view rest = out;
    while (!rest.empty()) {
        // "refs/heads/main\nrefs/heads/fix/a\n" gives "main" and "fix/a", and the loop ends on the
        // empty rest. A last line without a newline is still read, since substr accepts npos as a
        // length.
        const auto end = rest.find('\n');
        const std::string_view line = rest.substr(0, end);
        if (line.starts_with(kPrefix)) names.emplace(line.substr(kPrefix.size()));
        if (end == std::string_view::npos) break;
        rest = rest.substr(end + 1);
    }
    return names;
}

}  // namespace core::worktrees
