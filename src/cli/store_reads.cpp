#include "cli/store_reads.h"

#include <unordered_set>

#include "commands/task_titles.h"

namespace cli {

base::Result<core::AppSnapshot> read_snapshot(core::AppDb& store, std::optional<std::int64_t> project_id,
                                              std::optional<std::int64_t> todo_id) {
    return store.app_snapshot(project_id, todo_id);
}

std::vector<const core::TodoSummary*> project_tasks(const core::AppSnapshot& snapshot, std::int64_t project_id) {
    std::unordered_set<std::int64_t> members;
    if (project_id != 0) {
        members.insert(project_id);
        for (const auto& project : snapshot.projects) {
            if (project.id != project_id) continue;
            for (const auto& link : project.subprojects) members.insert(link.child_project_id);
        }
    }
    std::vector<const core::TodoSummary*> tasks;
    for (const auto& todo : snapshot.todos) {
        if (project_id == 0 || members.contains(todo.project_id)) tasks.push_back(&todo);
    }
    return tasks;
}

std::expected<core::AppSnapshot, std::string> create_todo(core::AppDb& store,
                                                          const commands::models::CreateTodoCommand& command) {
    return commands::task_titles::create_todo_in_db(store, command);
}

}  // namespace cli
