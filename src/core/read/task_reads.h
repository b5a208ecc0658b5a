#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <unordered_set>
#include <vector>

#include "core/read/read_records.h"
#include "core/tasks/todo_state.h"

// The reads behind the agents' `list` and `get`: a project's tasks and one task's summary, each
// with its own queries rather than a whole snapshot. They answer what the snapshot would.
namespace core::read_models {

// One task of the snapshot's list as the scope rule sees it.
struct ScopeTask {
    std::int64_t id = 0;
    std::int64_t project_id = 0;
    std::optional<std::int64_t> parent_id;
    std::vector<std::int64_t> linked;  // the tasks linked under it, in link order
};

// The tasks of a project as its window's list shows them before filters, as indices into
// `listed` (every listed task, ascending id): those of the project and of `projects` (its
// direct child projects, either kind), then, walking `listed` once in order, every task linked
// under a task already included, with all its subtasks. Every task for project 0. A task pulled
// in by a link is expanded in turn only when it comes later in the order.
std::vector<std::size_t> project_scope(std::span<const ScopeTask> listed, std::int64_t project_id,
                                       const std::unordered_set<std::int64_t>& projects);

// A task of a project's list: what `list` prints of it.
struct ListedTask {
    std::int64_t id = 0;
    std::string display_id;
    TodoState state = TodoState::ToDo;
    std::string title;

    bool operator==(const ListedTask&) const = default;
};

// The project the snapshot selects for a request (0: all), and its tasks.
template <typename Task>
struct ProjectTasks {
    std::int64_t selected_project_id = 0;
    std::vector<Task> tasks;
};

}  // namespace core::read_models
