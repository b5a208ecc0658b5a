// Display-id references of both doors. The common case costs one indexed statement; only a
// text matching several tasks (display ids that differ in letter case alone, which only old
// files hold) or a task whose project row is gone reads the snapshot to rank them as the
// project walk does; when the walk reaches none of them, the first that cannot be read alone
// answers with its own error.

#include "agent/task_reference.h"

#include <string>
#include <unordered_set>

#include "agent/project_scope.h"
#include "core/tasks/todo_rows.h"

namespace agent {

base::Result<std::int64_t> find_display_id(core::AppDb& store, std::string_view display_id) {
    const auto matches = TRY(store.todos_by_display_id(display_id));
    // A task is always in its own project's scope, so a lone match with a project is the one
    // the walk reaches first.
    if (matches.size() == 1 && matches.front().has_project) return matches.front().id;
    if (!matches.empty()) {
        std::unordered_set<std::int64_t> candidates;
        for (const auto& match : matches) candidates.insert(match.id);
        const auto snapshot = TRY(store.app_snapshot(std::nullopt, std::nullopt));
        for (const auto& project : snapshot.projects) {
            for (const core::TodoSummary* todo : project_tasks(snapshot, project.id)) {
                if (candidates.contains(todo->id)) return todo->id;
            }
        }
        // The snapshot leaves out tasks it cannot read (a state from a newer version): such a
        // task is there all the same, and reading it alone gives the reason it cannot be used.
        for (const auto& match : matches) {
            if (auto todo = store.get_todo(match.id); !todo) return base::fail(std::move(todo).error());
        }
    }
    return base::fail(core::todo_not_found(display_id));
}

}  // namespace agent
