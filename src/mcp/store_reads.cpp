#include "mcp/store_reads.h"

#include <set>

namespace mcp {
namespace {

McpSettings from_summary(const core::AppSettingsSummary& settings) {
    return McpSettings{settings.mcp_enabled, settings.mcp_port, settings.mcp_token};
}

}  // namespace

base::Result<core::AppSnapshot> read_snapshot(core::AppDb& store, std::optional<std::int64_t> project_id,
                                              std::optional<std::int64_t> todo_id) {
    return store.app_snapshot(project_id, todo_id);
}

base::Result<McpSettings> read_mcp_settings(core::AppDb& store) {
    auto settings = store.app_settings();
    if (!settings) return base::fail(settings.error());
    return from_summary(*settings);
}

std::vector<const core::TodoSummary*> project_todos(const core::AppSnapshot& snapshot, std::int64_t project_id) {
    std::set<std::int64_t> shown;
    for (const auto& todo : snapshot.todos) {
        if (project_id == 0 || todo.project_id == project_id) shown.insert(todo.id);
    }
    if (project_id != 0) {
        std::set<std::int64_t> linked;
        for (const auto& todo : snapshot.todos) {
            if (todo.project_id != project_id) continue;
            for (const auto& link : todo.linked_tasks) linked.insert(link.id);
        }
        // Subtasks of linked tasks, to any depth: walk parents until every reachable child is in.
        bool grew = !linked.empty();
        while (grew) {
            grew = false;
            for (const auto& todo : snapshot.todos) {
                if (todo.parent_id && linked.contains(*todo.parent_id) && linked.insert(todo.id).second) grew = true;
            }
        }
        shown.insert(linked.begin(), linked.end());
    }
    std::vector<const core::TodoSummary*> out;
    for (const auto& todo : snapshot.todos) {
        if (shown.contains(todo.id)) out.push_back(&todo);
    }
    return out;
}

}  // namespace mcp
