// The agents' reads of a project's tasks and of one task, with their own queries: the task
// rows and links for the scope, and for summaries only the tables they need (one task's time
// logs, events and lists; or every table once for a project's summaries). Each public read
// takes the store lock for its whole run. What must stay true: they answer exactly what the
// snapshot selected on the same project (or task) answers.

#include "core/read/task_reads.h"

#include <algorithm>
#include <unordered_map>

#include "core/db.h"
#include "core/projects/project_links.h"
#include "core/read/snapshot.h"
#include "core/read/task_model.h"

namespace core::read_models {

// Yields positions in `listed`, ascending, so the caller's order is kept. A task gets in through
// its own project, or by lying at or below a task linked under one that is already in.
std::vector<std::size_t> project_scope(std::span<const ScopeTask> listed, std::int64_t project_id,
                                       const std::unordered_set<std::int64_t>& projects) {
    std::vector<std::size_t> out;
    out.reserve(listed.size());
    // 0 stands for no chosen project. `scope_of` leaves `projects` empty then, so without this
    // branch the result would be empty instead of every listed task.
    if (project_id == 0) {
        for (std::size_t i = 0; i < listed.size(); ++i) out.push_back(i);
        return out;
    }
    std::unordered_set<std::int64_t> included;
    std::unordered_map<std::int64_t, std::vector<std::int64_t>> children;
    // Children are collected for all listed tasks, in the project or not, because a linked subtree
    // may lie in other projects.
    for (const auto& task : listed) {
        if (projects.contains(task.project_id)) included.insert(task.id);
        if (task.parent_id) children[*task.parent_id].push_back(task.id);
    }
    std::vector<std::int64_t> stack;
    // `included` grows while this loop runs, so the result depends on the order of `listed`. With
    // task 3 in the project, 8 linked under 3 and 9 linked under 8, task 9 comes in too, since 8
    // has its turn after 3. Had the linked task been 2, its turn would have passed and its own
    // links would stay unfollowed.
    for (const auto& task : listed) {
        if (!included.contains(task.id)) continue;
        for (const auto linked : task.linked) {
            // Kept apart from `included` and started anew for each link: a task already included
            // by its project may still have children elsewhere that must be reached. It also ends
            // the walk if parent edges form a loop.
            std::unordered_set<std::int64_t> visited;
            stack.assign(1, linked);
            while (!stack.empty()) {
                const std::int64_t next = stack.back();
                stack.pop_back();
                if (!visited.insert(next).second) continue;
                included.insert(next);
                if (const auto it = children.find(next); it != children.end())
                    stack.insert(stack.end(), it->second.begin(), it->second.end());
            }
        }
    }
    // `included` can hold ids that are not in `listed`, such as a linked task without a project
    // row. Walking `listed` drops them.
    for (std::size_t i = 0; i < listed.size(); ++i)
        if (included.contains(listed[i].id)) out.push_back(i);
    return out;
}

namespace {

// The snapshot's listed tasks in id order, with the tasks linked under each as its
// `linkedTasks` shows them.
std::vector<ScopeTask> scope_tasks(const TaskModel& model) {
    std::vector<ScopeTask> out;
    out.reserve(model.nodes.size());
    for (const auto& [id, node] : model.nodes) {
        if (!model.listed(node)) continue;
        ScopeTask task{id, node.project_id, node.parent_id, {}};
        if (const auto it = model.links.find(id); it != model.links.end()) {
            for (const auto& link : it->second) {
                const TaskNode* source = model.node(link.source_todo_id);
                // Looser than `listed()`: the source needs a known state but no project row.
                // `project_scope` leaves such a source out of its result, yet still reaches the
                // listed tasks below it.
                if (source != nullptr && source->state) task.linked.push_back(link.source_todo_id);
            }
        }
        out.push_back(std::move(task));
    }
    // `nodes` is a hash map without a stable order. Both the link walk in `project_scope` and the
    // choice of the first candidate in `project_task_summaries` rely on ascending ids.
    std::sort(out.begin(), out.end(), [](const ScopeTask& a, const ScopeTask& b) { return a.id < b.id; });
    return out;
}

// `included` holds positions in `listed`, so `listed` must not be reordered or trimmed once they
// are worked out.
struct Scope {
    std::int64_t project_id = 0;
    std::unordered_set<std::int64_t> projects;  // the project and its direct children
    std::vector<ScopeTask> listed;
    std::vector<std::size_t> included;
};

// The model needs its task nodes, project ids and links loaded beforehand; without the links,
// linked tasks would silently be missing from the scope.
Result<Scope> scope_of(sql::Connection& conn, const TaskModel& model, std::optional<std::int64_t> requested) {
    Scope scope;
    const auto order = TRY(snapshot::project_order_locked(conn));
    scope.project_id = snapshot::effective_project_id(requested, std::nullopt, order);
    if (scope.project_id != 0) {
        scope.projects = TRY(snapshot::child_projects_locked(conn, scope.project_id));
        scope.projects.insert(scope.project_id);
    }
    scope.listed = scope_tasks(model);
    scope.included = project_scope(scope.listed, scope.project_id, scope.projects);
    return scope;
}

// The result refers to its arguments instead of owning them, so the connection, model, folder
// path, reader and `directories` must outlive it. The time is taken once here, so all summaries
// made from one set of inputs count to the same instant.
SummaryInputs plain_inputs(sql::Connection& conn, const TaskModel& model, const std::filesystem::path& data_dir,
                           ArtifactReader& artifacts, std::unordered_map<std::int64_t, std::string>& directories) {
    return SummaryInputs{
        model,
        data_dir,
        [&conn, &directories](std::int64_t project_id) -> Result<std::string> {
            // Tasks of one project share a single lookup. A failed lookup returns before the
            // `emplace`, so errors are not remembered.
            if (const auto it = directories.find(project_id); it != directories.end()) return it->second;
            auto dir = TRY(project_links::effective_project_dir_and_notes(conn, project_id)).working_directory;
            directories.emplace(project_id, dir);
            return dir;
        },
        artifacts,
        now_instant(),
    };
}

}  // namespace

}  // namespace core::read_models

namespace core {

using namespace read_models;

Result<ProjectTasks<ListedTask>> ReadStore::project_task_list(std::optional<std::int64_t> project_id) {
    auto locked = db().read_conn();
    auto& conn = locked.conn();
    TaskModel model;
    TRY(load_task_nodes(conn, model));
    TRY(load_links(conn, model));
    const auto scope = TRY(scope_of(conn, model, project_id));
    // The snapshot's read would say which tasks it leaves out.
    warn_unknown_states(model);
    ProjectTasks<ListedTask> out;
    out.selected_project_id = scope.project_id;
    out.tasks.reserve(scope.included.size());
    // `scope_tasks` let through only listed tasks, so `at` finds the node and its state is set.
    for (const auto index : scope.included) {
        const TaskNode& node = model.nodes.at(scope.listed[index].id);
        out.tasks.push_back(ListedTask{node.id, node.display_id, *node.state, node.title});
    }
    return out;
}

Result<ProjectTasks<TodoSummary>> ReadStore::project_task_summaries(std::optional<std::int64_t> project_id) {
    auto locked = db().read_conn();
    auto& conn = locked.conn();
    const auto model = TRY(load_task_model(conn));
    const auto scope = TRY(scope_of(conn, model, project_id));
    warn_unknown_states(model);

    // The task the snapshot would select: the first review-state candidate, else the first.
    std::optional<std::int64_t> selected;
    std::optional<std::int64_t> first;
    // Walks `listed`, not `included`, so tasks brought in only by a link are no candidates. With 4
    // open and 7 and 9 in review, 7 is chosen; with none in review, 4; with no candidates,
    // nothing.
    for (const auto& task : scope.listed) {
        if (scope.project_id != 0 && !scope.projects.contains(task.project_id)) continue;
        if (!first) first = task.id;
        if (model.nodes.at(task.id).state->is_review()) {
            selected = task.id;
            break;
        }
    }
    if (!selected) selected = first;

    std::unordered_set<std::int64_t> wanted;
    for (const auto index : scope.included) wanted.insert(scope.listed[index].id);
    auto artifacts = folder_listing_reader();
    std::unordered_map<std::int64_t, std::string> directories;
    const auto inputs = plain_inputs(conn, model, db().data_dir(), *artifacts, directories);
    ProjectTasks<TodoSummary> out;
    out.selected_project_id = scope.project_id;
    out.tasks.reserve(wanted.size());
    // Only the selected task gets its event history. Summaries arrive in ascending id, the same
    // order `project_task_list` gives.
    const auto keep = [&](TodoSummary&& summary, Horizon) -> Unit {
        if (selected && summary.id == *selected) summary.events = TRY(snapshot::todo_history_locked(conn, summary.id));
        out.tasks.push_back(std::move(summary));
        return {};
    };
    TRY(each_todo_summary(conn, inputs, keep, &wanted));
    return out;
}

// Loads every task row, since parents and subtasks feed the summary, but the other tables only as
// far as this task needs them.
Result<std::optional<TodoSummary>> ReadStore::listed_todo_summary(std::int64_t todo_id) {
    auto locked = db().read_conn();
    auto& conn = locked.conn();
    TaskModel model;
    TRY(load_task_nodes(conn, model));
    warn_unknown_states(model);
    const TaskNode* node = model.node(todo_id);
    if (node == nullptr || !model.listed(*node)) return std::optional<TodoSummary>();

    // Only this task's own lists, and the time logs of its subtree for its rolled-up time.
    auto subtree_ids = model.descendants(todo_id);
    std::unordered_set<std::int64_t> subtree(subtree_ids.begin(), subtree_ids.end());
    // `descendants` gives the tasks below this one, so its own id is added for its own time logs
    // to be loaded.
    subtree.insert(todo_id);
    TRY(load_time_logs(conn, model, &subtree));
    // A task without events, dependencies or links gets no entry in the map, not an empty one.
    if (auto marks = TRY(read_event_marks(conn, todo_id)); marks.newest_id != 0) model.events.emplace(todo_id, marks);
    if (auto targets = TRY(read_dependencies(conn, todo_id)); !targets.empty())
        model.dependencies.emplace(todo_id, std::move(targets));
    if (auto links = TRY(read_links(conn, todo_id)); !links.empty()) model.links.emplace(todo_id, std::move(links));

    auto summary = TRY(read_task_row(conn, todo_id));
    if (!summary) return std::optional<TodoSummary>();
    auto artifacts = folder_listing_reader();
    std::unordered_map<std::int64_t, std::string> directories;
    auto extras = TRY(read_task_extras(conn, todo_id));
    TRY(complete_summary(*summary, std::move(extras),
                         plain_inputs(conn, model, db().data_dir(), *artifacts, directories)));
    // The history is attached whatever the task's state, as the requested task counts as the
    // selected one here.
    summary->events = TRY(snapshot::todo_history_locked(conn, todo_id));
    return summary;
}

}  // namespace core
