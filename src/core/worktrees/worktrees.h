#pragma once

#include <cstdint>
#include <set>
#include <string>
#include <string_view>

#include "core/store/base_types.h"
#include "base/error.h"
#include "core/read/read_records.h"
#include "core/store/sqlite.h"
#include "platform/process.h"

namespace core {

class AppDb;

// What the terminal and agent commands need of a task that has a worktree; never written as JSON.
struct TodoWorktreeTarget {
    std::int64_t todo_id = 0;
    std::string display_id;
    std::string title;
    std::string worktree_name;
    std::string worktree_path;  // as stored
    // Of the task's effective project:
    std::int64_t project_id = 0;
    std::string project_name;
    std::string main_branch;
    std::string working_directory;  // the effective one, as stored ("~/" not expanded)
    bool terminal_wsl_enabled = false;

    bool operator==(const TodoWorktreeTarget&) const = default;
};

// The result of creating a task's worktree; never written as JSON.
struct TodoWorktreeSummary {
    std::int64_t todo_id = 0;
    std::string worktree_name;
    std::string worktree_path;
    std::string branch;  // always the worktree name
    std::string main_branch;

    bool operator==(const TodoWorktreeSummary&) const = default;
};

namespace worktrees {

// Store reads of task worktrees; they run on the caller's locked connection.

// Fails with "todo does not have a worktree" / "todo does not have a worktree path".
Result<TodoWorktreeTarget> todo_worktree_target_locked(sql::Connection& conn, std::int64_t todo_id);
// The stored worktree path when set, else the effective project's working directory; both as stored.
Result<std::string> todo_working_directory_locked(sql::Connection& conn, std::int64_t todo_id);
// Every worktree name some task stores.
Result<std::set<std::string>> worktree_names_in_use_locked(sql::Connection& conn);

// The operations that run git, with the runner given. The store mutex is held only while the store
// is read or written, never while git runs.
Result<TodoWorktreeSummary> enable_todo_worktree(AppDb& db, platform::ProcessRunner& runner, std::int64_t todo_id,
                                                 std::string_view worktree_name);
Unit delete_todo_worktree(AppDb& db, platform::ProcessRunner& runner, std::int64_t todo_id);
// The task's display id, else with "-1", "-2" ...: the first name that no task stores, that is no
// entry beside the project folder and no branch of the project's repository.
Result<std::string> suggest_todo_worktree_name(AppDb& db, platform::ProcessRunner& runner, std::int64_t todo_id);
Result<TodoWorktreeStatus> todo_worktree_status(AppDb& db, platform::ProcessRunner& runner, std::int64_t todo_id);

}  // namespace worktrees
}  // namespace core
