// The "tasks of a project" rule of the agents' doors, over a snapshot or read with its own
// queries; both go through `read_models::project_scope`, the rule of the project window's task
// list, so a task an agent lists is one the user sees there and the other way round.

#include "agent/project_scope.h"

#include <string>
#include <unordered_set>

#include "core/read/task_reads.h"

namespace agent {

std::vector<const core::TodoSummary*> project_tasks(const core::AppSnapshot& snapshot, std::int64_t project_id) {
    std::unordered_set<std::int64_t> projects{project_id};
    for (const auto& project : snapshot.projects) {
        if (project.id != project_id) continue;
        for (const auto& link : project.subprojects) projects.insert(link.child_project_id);
    }
    std::vector<core::read_models::ScopeTask> listed;
    listed.reserve(snapshot.todos.size());
    for (const auto& todo : snapshot.todos) {
        core::read_models::ScopeTask task{todo.id, todo.project_id, todo.parent_id, {}};
        for (const auto& link : todo.linked_tasks) task.linked.push_back(link.id);
        listed.push_back(std::move(task));
    }
    std::vector<const core::TodoSummary*> tasks;
    for (const auto index : core::read_models::project_scope(listed, project_id, projects))
        tasks.push_back(&snapshot.todos[index]);
    return tasks;
}

namespace {

// A named project that the selection replaced is one the caller did not ask for.
base::Unit check_selected(std::optional<std::int64_t> requested, std::int64_t selected) {
    if (requested && *requested != 0 && selected != *requested) {
        return base::invalid_input("project not found: " + std::to_string(*requested));
    }
    return {};
}

}  // namespace

base::Result<core::read_models::ProjectTasks<core::read_models::ListedTask>> project_task_list(
    core::AppDb& store, std::optional<std::int64_t> project_id) {
    auto read = TRY(store.project_task_list(project_id));
    // An unknown project falls back to the default selection; listing that one instead would
    // answer about a project the caller did not ask for.
    TRY(check_selected(project_id, read.selected_project_id));
    return read;
}

base::Result<core::read_models::ProjectTasks<core::TodoSummary>> project_task_summaries(
    core::AppDb& store, std::optional<std::int64_t> project_id) {
    auto read = TRY(store.project_task_summaries(project_id));
    TRY(check_selected(project_id, read.selected_project_id));
    return read;
}

}  // namespace agent
