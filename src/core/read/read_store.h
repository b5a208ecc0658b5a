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

// A task whose display id matched a search, and whether its project row exists.
struct DisplayIdMatch {
    std::int64_t id = 0;
    bool has_project = false;

    bool operator==(const DisplayIdMatch&) const = default;
};

// Whole reads of the store: single tasks by id and the application snapshot.
// Part of `AppDb`: every method takes the store lock once for its whole run.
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
