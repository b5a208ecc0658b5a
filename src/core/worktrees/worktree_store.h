#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/worktrees/actions.h"
#include "core/sessions/agent_sessions.h"
#include "core/store/base_types.h"
#include "base/error.h"
#include "core/store/models.h"
#include "core/projects/project_links.h"
#include "core/read/read_models.h"
#include "core/projects/settings.h"
#include "core/read/snapshot.h"
#include "core/store/sqlite.h"
#include "core/tasks/time_tracking.h"
#include "core/tasks/todo_fields.h"
#include "core/worktrees/worktrees.h"

namespace core {

class AppDb;

// Git worktrees of tasks and project action scripts with their recorded runs.
// Part of `AppDb`: every method takes the store lock once for its whole run.
class WorktreeStore {
public:
    // Worktrees
    // git runs without the store mutex: these hold it only while they read and write the store.
    // Skips stored names, entries beside the project folder and the repository's branches;
    // nothing is written.
    Result<std::string> suggest_todo_worktree_name(std::int64_t todo_id);
    // Records the worktree only while the task still has none when git is done.
    Result<TodoWorktreeSummary> enable_todo_worktree(std::int64_t todo_id, std::string_view worktree_name);
    // Removes the folder (the branch stays), then clears the task's worktree columns.
    Unit delete_todo_worktree(std::int64_t todo_id);
    Result<TodoWorktreeStatus> todo_worktree_status(std::int64_t todo_id);
    Result<TodoWorktreeTarget> todo_worktree_target(std::int64_t todo_id);
    // Where work on the task happens, as stored ("~/" not expanded).
    Result<std::string> todo_working_directory(std::int64_t todo_id);

    // Project actions
    // The file operations hold the store mutex only inside the store reads they make, never
    // while they read or write files.
    // The built-in action and the folder's action files, recently run first.
    Result<std::vector<ProjectActionSummary>> list_project_actions(std::int64_t project_id);
    Unit create_project_action(std::int64_t project_id, std::string_view file_name, std::string_view runtime,
                               std::string_view title, std::string_view description);
    Unit delete_project_action(std::int64_t project_id, std::string_view file_name);
    Result<std::filesystem::path> project_action_file_path(std::int64_t project_id, std::string_view file_name);
    Result<DirectoryStatus> project_actions_directory(std::int64_t project_id);
    Result<DirectoryStatus> create_project_actions_directory(std::int64_t project_id);
    // With a task, also records its terminal (given a PTY) and an "action_run_started" event.
    Result<ActionRunSummary> record_action_run(const NewActionRun& run);
    // Closes the newest "running" run of the PTY; none when there is none.
    Result<std::optional<ActionRunSummary>> finish_action_run_for_pty(std::int64_t pty_id, std::int64_t exit_code);

protected:
    WorktreeStore() = default;
    ~WorktreeStore() = default;

private:
    AppDb& db();
};

}  // namespace core
