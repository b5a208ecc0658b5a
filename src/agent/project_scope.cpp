// The "tasks of a project" rule of the agents' doors. Pure over a snapshot apart from the one
// snapshot read; it must stay the rule of the project window's task list, so a task an agent
// lists is one the user sees there and the other way round.

#include "agent/project_scope.h"

#include <string>
#include <unordered_map>
#include <unordered_set>

namespace agent {

std::vector<const core::TodoSummary*> project_tasks(const core::AppSnapshot& snapshot, std::int64_t project_id) {
    std::vector<const core::TodoSummary*> tasks;
    tasks.reserve(snapshot.todos.size());
    if (project_id == 0) {
        for (const auto& todo : snapshot.todos) tasks.push_back(&todo);
        return tasks;
    }
    std::unordered_set<std::int64_t> projects{project_id};
    for (const auto& project : snapshot.projects) {
        if (project.id != project_id) continue;
        for (const auto& link : project.subprojects) projects.insert(link.child_project_id);
    }
    std::unordered_set<std::int64_t> included;
    std::unordered_map<std::int64_t, std::vector<std::int64_t>> children;
    for (const auto& todo : snapshot.todos) {
        if (projects.contains(todo.project_id)) included.insert(todo.id);
        if (todo.parent_id) children[*todo.parent_id].push_back(todo.id);
    }
    // One pass in snapshot order: a task pulled in by a link is expanded in turn only when it
    // comes later in the order, as in the window's list.
    std::vector<std::int64_t> stack;
    for (const auto& todo : snapshot.todos) {
        if (!included.contains(todo.id)) continue;
        for (const auto& link : todo.linked_tasks) {
            std::unordered_set<std::int64_t> visited;
            stack.assign(1, link.id);
            while (!stack.empty()) {
                const std::int64_t next = stack.back();
                stack.pop_back();
                if (!visited.insert(next).second) continue;
                included.insert(next);
                if (const auto it = children.find(next); it != children.end()) {
                    stack.insert(stack.end(), it->second.begin(), it->second.end());
                }
            }
        }
    }
    for (const auto& todo : snapshot.todos) {
        if (included.contains(todo.id)) tasks.push_back(&todo);
    }
    return tasks;
}

base::Result<core::AppSnapshot> project_snapshot(core::AppDb& store, std::optional<std::int64_t> project_id) {
    auto snapshot = TRY(store.app_snapshot(project_id, std::nullopt));
    // The snapshot falls back to its default selection for an unknown project; listing that
    // one instead would answer about a project the caller did not ask for.
    if (project_id && *project_id != 0 && snapshot.selected_project_id != *project_id) {
        return base::invalid_input("project not found: " + std::to_string(*project_id));
    }
    return snapshot;
}

}  // namespace agent
