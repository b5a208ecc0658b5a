#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "base/error.h"
#include "core/db.h"
#include "core/read/read_records.h"

// Which tasks belong to a project for `list` and `list_todos`: the same scope the task list
// of a project window shows before its filters.
namespace agent {

// The tasks of `project_id` in snapshot order: those of the project and of its direct child
// projects (either kind), then, walking the snapshot once in order, every task linked under a
// task already included, with all its subtasks. Every task for project 0. The snapshot lists
// every task of the store whatever it selects.
std::vector<const core::TodoSummary*> project_tasks(const core::AppSnapshot& snapshot, std::int64_t project_id);

// A project's tasks read with their own queries: what `list` prints of each, and the summaries
// `list_todos` answers with (the task the snapshot would select carries its history). The
// project is the one named, or the most recently used one when none is; 0 means all projects.
// A named project that does not exist fails "project not found: {id}".
base::Result<core::read_models::ProjectTasks<core::read_models::ListedTask>> project_task_list(
    core::AppDb& store, std::optional<std::int64_t> project_id);
base::Result<core::read_models::ProjectTasks<core::TodoSummary>> project_task_summaries(
    core::AppDb& store, std::optional<std::int64_t> project_id);

}  // namespace agent
