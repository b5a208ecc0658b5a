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
#include "core/read/snapshot_answer.h"
#include "core/read/snapshot_cache.h"
#include "core/read/task_reads.h"
#include "core/store/sqlite.h"
#include "core/tasks/time_tracking.h"
#include "core/tasks/todo_fields.h"
#include "core/worktrees/worktrees.h"

namespace core {

class AppDb;

// A task whose display id matched a search, and whether its project row exists.
struct DisplayIdMatch {
    std::int64_t id = 0;
    bool has_project = false;

    bool operator==(const DisplayIdMatch&) const = default;
};

// Whole reads of the store: single tasks by id and the application snapshot.
// Part of `AppDb`: every method reads in one go, on one of the handle's read connections
// (`AppDb::read_conn`), or under the store lock where it follows the writer (the kept snapshot).
class ReadStore {
public:
    // Task reads
    // A missing task is `todo_not_found`.
    Result<Todo> get_todo(std::int64_t todo_id);
    // Cleaned with `unique_todo_ids`, then read in that order; the first failure is returned.
    Result<std::vector<Todo>> get_todos(std::span<const std::int64_t> todo_ids);

    // Tasks whose display id equals the text when ASCII letters are compared without case
    // (same length, every other byte exact), by task id. One indexed statement.
    Result<std::vector<DisplayIdMatch>> todos_by_display_id(std::string_view display_id);

    // Snapshot
    // Everything the desktop front end renders, read in one pass under the lock; writes
    // nothing. The selection decides only the selected project and task and whose history is
    // loaded: no project named means the most recently used one, an explicit 0 means all.
    Result<AppSnapshot> app_snapshot(std::optional<std::int64_t> selected_project_id,
                                     std::optional<std::int64_t> selected_todo_id);
    // The same snapshot as texts, from the handle's cache: the projects and tasks that no write
    // touched since an earlier answer are not read again. `as_of` fixes the clock that ages,
    // staleness and running time are measured against.
    Result<SnapshotAnswer> snapshot_answer(std::optional<std::int64_t> selected_project_id,
                                           std::optional<std::int64_t> selected_todo_id,
                                           std::optional<Instant> as_of = std::nullopt);
    // The snapshot's project list alone, and the project it would report as selected.
    Result<std::vector<ProjectSummary>> project_summaries();
    Result<std::int64_t> selected_project_id(std::optional<std::int64_t> selected_project_id,
                                             std::optional<std::int64_t> selected_todo_id);

    // What the last `snapshot_answer` read again.
    SnapshotCache::Work snapshot_work();

    // The agents' reads, each with its own queries. The project is selected as the snapshot
    // selects it with no task named (none: the most recently used one; 0: all); its tasks are
    // those of its window's list (`read_models::project_scope`), in id order.
    Result<read_models::ProjectTasks<read_models::ListedTask>> project_task_list(
        std::optional<std::int64_t> project_id);
    // The same tasks' summaries; the task the snapshot would select carries its history.
    Result<read_models::ProjectTasks<TodoSummary>> project_task_summaries(std::optional<std::int64_t> project_id);
    // One task's summary with its history, as its project's snapshot lists it; none when the
    // snapshot would not list it.
    Result<std::optional<TodoSummary>> listed_todo_summary(std::int64_t todo_id);

    // SQLite's data version of this handle's connection: it differs from an earlier reading
    // once another connection has committed to the file.
    Result<std::int64_t> data_version();

protected:
    ReadStore() = default;
    ~ReadStore() = default;

private:
    AppDb& db();
};

}  // namespace core
