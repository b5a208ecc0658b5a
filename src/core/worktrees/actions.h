#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "core/worktrees/action_files.h"
#include "core/store/base_types.h"
#include "base/error.h"
#include "core/read/read_records.h"
#include "core/store/sqlite.h"

namespace core {

class AppDb;

// The input of recording one run of a project action; never written as JSON.
struct NewActionRun {
    std::int64_t project_id = 0;
    std::optional<std::int64_t> todo_id;
    std::string action_file_name;
    std::optional<std::int64_t> pty_id;
    std::optional<std::string> command;
    std::string state;
    std::optional<std::int64_t> exit_code;
};

namespace actions {

// Newest `last_activity_at` of each action file name among the project's runs: one grouped query.
Result<RecentActionRuns> project_action_recent_runs_locked(sql::Connection& conn, std::int64_t project_id);
// The project's actions with their newest runs; the project must exist.
Result<std::vector<ProjectActionSummary>> list_project_actions_locked(sql::Connection& conn, std::int64_t project_id);

// A missing run is the no-rows Database error.
Result<ActionRunSummary> action_run_by_id_locked(sql::Connection& conn, std::int64_t run_id);

}  // namespace actions
}  // namespace core
