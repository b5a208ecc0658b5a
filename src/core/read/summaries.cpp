// The summaries of every task, read set-based (one query per table, grouped in memory), and
// one task's tags. Runs under the store lock its caller holds. A task
// whose stored state this build does not know (a newer version wrote it) is left out of the
// whole-store read with one warning line, so it cannot hide every other task; a read of that
// task alone still fails with the state's text.

#include <algorithm>
#include <cstdio>
#include <unordered_map>
#include <unordered_set>

#include "base/text.h"
#include "core/tasks/artifacts.h"
#include "core/worktrees/home_paths.h"
#include "core/projects/project_links.h"
#include "core/read/read_models.h"
#include "core/tasks/time.h"

namespace core::read_models {
namespace {

std::optional<std::string_view> view_of(const std::optional<std::string>& text) {
    if (!text) return std::nullopt;
    return std::string_view(*text);
}

// Row readers of the all-task reads; `first` is the column the record starts at (the reads put
// the owning task's id in front).
Result<SubtaskSummary> subtask_at(const sql::Row& row, int first) {
    const auto state = TRY(state_from_column(row.text(first + 3)));
    return SubtaskSummary{row.int64(first), row.text(first + 1), row.text(first + 2), state, state == TodoState::Done};
}

Result<TodoDependencySummary> dependency_at(const sql::Row& row, int first) {
    const auto state = TRY(state_from_column(row.text(first + 3)));
    return TodoDependencySummary{row.int64(first), row.text(first + 1), row.text(first + 2), state};
}

Result<LinkedTaskSummary> linked_task_at(const sql::Row& row, int first) {
    const auto state = TRY(state_from_column(row.text(first + 3)));
    return LinkedTaskSummary{
        row.int64(first),         row.text(first + 1),  row.text(first + 2),  state,
        state == TodoState::Done, row.int64(first + 4), row.int64(first + 5), row.optional_int64(first + 6),
        row.int64(first + 7)};
}

TimeLogSummary time_log_at(const sql::Row& row, int first) {
    auto ended_at = row.optional_text(first + 2);
    const bool running = !ended_at;
    return TimeLogSummary{row.int64(first),     row.text(first + 1), std::move(ended_at),
                          row.int64(first + 3), row.text(first + 4), running};
}

// Runs `sql` (no parameters) and hands each row's owner id (column 0) and row to `add`.
template <typename Add>
Unit for_each_row(sql::Connection& conn, std::string_view sql, Add add) {
    auto stmt = TRY(sql::Statement::prepare(conn, sql));
    while (TRY(stmt.step())) {
        const auto row = stmt.row();
        TRY(add(row.int64(0), row));
    }
    return {};
}

template <typename T>
std::vector<T> take(std::unordered_map<std::int64_t, std::vector<T>>& groups, std::int64_t id) {
    const auto it = groups.find(id);
    if (it == groups.end()) return {};
    return std::move(it->second);
}

constexpr std::string_view kAllTasksSql =
    "SELECT t.id, t.project_id, t.parent_id, t.context_project_id, t.position, t.display_id, t.title, "
    "t.description_markdown, t.journal_markdown, t.artifact_markdown, t.description_panel_hidden, "
    "t.execution_panel_hidden, t.description_toc_hidden, t.artifact_toc_hidden, t.state, t.starred, t.priority, "
    "t.deadline, t.worktree_name, t.worktree_path, t.worktree_merged_at, t.omp_session_id, t.created_at, "
    "t.updated_at FROM todos t JOIN projects p ON p.id = t.project_id ORDER BY t.id ASC";

void warn_left_out(std::int64_t id, std::string_view display_id, std::string_view label) {
    std::string line = "warning: task ";
    line += display_id;
    line += " (id " + std::to_string(id) + ") left out: its state \"";
    line += text::lossy_utf8(label);
    line += "\" is not known to this version\n";
    std::fputs(line.c_str(), stderr);
}

// A related task's row (subtask, dependency, link) that has a state this build does not know
// belongs to a task already left out; it is skipped rather than failing the whole read.
bool known_state(const sql::Row& row, int column) { return TodoState::from_label(row.text(column)).has_value(); }

// The task's own columns; `artifact_markdown` holds the stored copy until the file is read.
// Nothing for a task whose state is unknown (warned about once).
std::optional<TodoSummary> task_row(const sql::Row& row) {
    TodoSummary s;
    auto state = TodoState::from_label(row.text(14));
    if (!state) {
        warn_left_out(row.int64(0), row.text(5), row.text(14));
        return std::nullopt;
    }
    s.state = *state;
    s.id = row.int64(0);
    s.project_id = row.int64(1);
    s.parent_id = row.optional_int64(2);
    s.context_project_id = row.optional_int64(3);
    s.position = row.int64(4);
    s.display_id = row.text(5);
    s.title = row.text(6);
    s.description_markdown = row.text(7);
    s.journal_markdown = row.text(8);
    s.artifact_markdown = row.text(9);
    s.description_panel_hidden = row.boolean(10);
    s.execution_panel_hidden = row.boolean(11);
    s.description_toc_hidden = row.boolean(12);
    s.artifact_toc_hidden = row.boolean(13);
    s.starred = row.boolean(15);
    s.priority = row.text(16);
    s.deadline = row.optional_text(17);
    s.worktree_name = row.optional_text(18);
    s.worktree_path = row.optional_text(19);
    s.worktree_merged_at = row.optional_text(20);
    s.omp_session_id = row.optional_text(21);
    s.created_at = row.text(22);
    s.updated_at = row.text(23);
    return s;
}

struct TreeLinks {
    std::optional<std::int64_t> parent_id;
    std::optional<std::int64_t> context_project_id;
};

// The nearest context project up the parent chain, over tasks known to the map only.
std::optional<std::int64_t> effective_context(const std::unordered_map<std::int64_t, TreeLinks>& tree,
                                              std::int64_t todo_id) {
    std::unordered_set<std::int64_t> visited{todo_id};
    std::int64_t current = todo_id;
    while (true) {
        const auto it = tree.find(current);
        if (it == tree.end()) return std::nullopt;
        if (it->second.context_project_id) return it->second.context_project_id;
        const auto parent = it->second.parent_id;
        if (!parent || !visited.insert(*parent).second) return std::nullopt;
        current = *parent;
    }
}

// The names in each project's artifact folder, listed once per project: most tasks have no
// artifact file, and trying to open each one costs a system call per task.
class ArtifactFiles {
public:
    // `file` is the task's artifact path, inside its project's folder.
    bool contains(std::int64_t project_id, const std::filesystem::path& file) {
        auto [it, listed_now] = names_.try_emplace(project_id);
        if (listed_now) {
            // A folder that is missing or unreadable holds no artifacts.
            std::error_code ec;
            std::filesystem::directory_iterator entries(file.parent_path(), ec);
            for (; !ec && entries != std::filesystem::directory_iterator(); entries.increment(ec))
                it->second.insert(entries->path().filename().native());
        }
        return it->second.contains(file.filename().native());
    }

private:
    std::unordered_map<std::int64_t, std::unordered_set<std::string>> names_;
};

}  // namespace

Result<std::vector<std::string>> tags_for_todo(sql::Connection& conn, std::int64_t todo_id) {
    return sql::query_all(conn, "SELECT name FROM todo_tags WHERE todo_id = ?1 ORDER BY name", sql::first_text,
                          todo_id);
}

// The rules of core::time applied to every task from one read of each table: a snapshot of many
// tasks must not cost a query per task.
Result<std::vector<TodoSummary>> todo_summaries(sql::Connection& conn, const std::filesystem::path& data_dir) {
    const Instant now = now_instant();

    std::vector<TodoSummary> summaries;
    {
        auto stmt = TRY(sql::Statement::prepare(conn, kAllTasksSql));
        while (TRY(stmt.step())) {
            if (auto summary = task_row(stmt.row())) summaries.push_back(std::move(*summary));
        }
    }
    std::unordered_map<std::int64_t, TreeLinks> tree;
    tree.reserve(summaries.size());
    for (const auto& s : summaries) tree.emplace(s.id, TreeLinks{s.parent_id, s.context_project_id});

    struct ProviderSessions {
        std::optional<std::string> omp, codex, claude;
    };
    std::unordered_map<std::int64_t, ProviderSessions> providers;
    TRY(for_each_row(conn,
                     "SELECT todo_id, provider, session_id FROM todo_provider_state "
                     "WHERE provider IN ('omp', 'codex', 'claude')",
                     [&](std::int64_t id, const sql::Row& row) -> Unit {
                         auto& sessions = providers[id];
                         const std::string provider = row.text(1);
                         auto& slot = provider == "omp"     ? sessions.omp
                                      : provider == "codex" ? sessions.codex
                                                            : sessions.claude;
                         slot = row.optional_text(2);
                         return {};
                     }));

    std::unordered_map<std::int64_t, std::vector<TimeLogSummary>> time_logs;
    std::unordered_map<std::int64_t, std::int64_t> own_seconds;
    TRY(for_each_row(conn,
                     "SELECT todo_id, id, started_at, ended_at, duration_seconds, source FROM time_logs "
                     "ORDER BY todo_id, started_at DESC, id DESC",
                     [&](std::int64_t id, const sql::Row& row) -> Unit {
                         auto log = time_log_at(row, 1);
                         own_seconds[id] +=
                             time::time_log_seconds(log.started_at, view_of(log.ended_at), log.duration_seconds, now);
                         time_logs[id].push_back(std::move(log));
                         return {};
                     }));
    for (auto& [id, seconds] : own_seconds) seconds = std::max<std::int64_t>(0, seconds);
    const auto own_time = [&](std::int64_t id) {
        const auto it = own_seconds.find(id);
        return it == own_seconds.end() ? std::int64_t{0} : it->second;
    };

    std::unordered_map<std::int64_t, std::vector<TodoDependencySummary>> dependencies;
    TRY(for_each_row(conn,
                     "SELECT d.todo_id, t.id, t.display_id, t.title, t.state FROM dependencies d "
                     "JOIN todos t ON t.id = d.depends_on_todo_id ORDER BY d.todo_id, t.display_id ASC",
                     [&](std::int64_t id, const sql::Row& row) -> Unit {
                         if (!known_state(row, 4)) return {};
                         auto record = dependency_at(row, 1);
                         if (!record) return fail(std::move(record).error());
                         dependencies[id].push_back(std::move(*record));
                         return {};
                     }));

    std::unordered_map<std::int64_t, std::vector<std::string>> tags;
    TRY(for_each_row(conn, "SELECT todo_id, name FROM todo_tags ORDER BY todo_id, name",
                     [&](std::int64_t id, const sql::Row& row) -> Unit {
                         tags[id].push_back(row.text(1));
                         return {};
                     }));

    std::unordered_map<std::int64_t, std::vector<SubtaskSummary>> subtasks;
    TRY(for_each_row(conn,
                     "SELECT parent_id, id, display_id, title, state FROM todos WHERE parent_id IS NOT NULL "
                     "ORDER BY parent_id, position ASC, seq ASC",
                     [&](std::int64_t id, const sql::Row& row) -> Unit {
                         if (!known_state(row, 4)) return {};
                         auto record = subtask_at(row, 1);
                         if (!record) return fail(std::move(record).error());
                         subtasks[id].push_back(std::move(*record));
                         return {};
                     }));

    std::unordered_map<std::int64_t, std::vector<LinkedTaskSummary>> linked;
    TRY(for_each_row(conn,
                     "SELECT l.target_parent_todo_id, t.id, t.display_id, t.title, t.state, t.project_id, "
                     "l.target_project_id, l.target_parent_todo_id, l.position FROM todo_links l "
                     "JOIN todos t ON t.id = l.source_todo_id WHERE l.target_parent_todo_id IS NOT NULL "
                     "ORDER BY l.target_parent_todo_id, l.position ASC, l.id ASC",
                     [&](std::int64_t id, const sql::Row& row) -> Unit {
                         if (!known_state(row, 4)) return {};
                         auto record = linked_task_at(row, 1);
                         if (!record) return fail(std::move(record).error());
                         linked[id].push_back(std::move(*record));
                         return {};
                     }));

    // The newest event of each task and its newest state change, from one pass over the
    // events, newest first: the first row seen for a task is the one with the highest id.
    std::unordered_map<std::int64_t, std::string> newest_event_at;
    std::unordered_map<std::int64_t, std::string> state_changed_at;
    TRY(for_each_row(conn, "SELECT todo_id, event_type = 'state_changed', created_at FROM events ORDER BY id DESC",
                     [&](std::int64_t id, const sql::Row& row) -> Unit {
                         if (!newest_event_at.contains(id)) newest_event_at.emplace(id, row.text(2));
                         if (row.boolean(1) && !state_changed_at.contains(id)) state_changed_at.emplace(id, row.text(2));
                         return {};
                     }));

    // Rolled-up time over parent edges only; each task counts once, so a cycle in a damaged
    // file ends. Children come from the subtask rows, which hold every task with a parent.
    const auto rolled_up = [&](std::int64_t root) {
        std::unordered_set<std::int64_t> visited{root};
        std::vector<std::int64_t> pending{root};
        std::int64_t total = 0;
        while (!pending.empty()) {
            const std::int64_t current = pending.back();
            pending.pop_back();
            total += own_time(current);
            const auto it = subtasks.find(current);
            if (it == subtasks.end()) continue;
            for (const auto& child : it->second)
                if (visited.insert(child.id).second) pending.push_back(child.id);
        }
        return total;
    };

    std::unordered_map<std::int64_t, std::string> directories;
    const auto effective_directory = [&](std::int64_t project_id) -> Result<std::string> {
        if (const auto it = directories.find(project_id); it != directories.end()) return it->second;
        auto dir = TRY(project_links::effective_project_dir_and_notes(conn, project_id)).working_directory;
        directories.emplace(project_id, dir);
        return dir;
    };

    ArtifactFiles artifact_files;

    // Roll-ups read the subtask lists, so those move into the summaries only at the end.
    for (auto& s : summaries) {
        const std::int64_t id = s.id;
        if (const auto it = providers.find(id); it != providers.end()) {
            if (it->second.omp) s.omp_session_id = it->second.omp;
            s.codex_session_id = it->second.codex;
            s.claude_session_id = it->second.claude;
        }
        s.own_time_seconds = own_time(id);
        s.dependencies = take(dependencies, id);
        const auto newest = newest_event_at.find(id);
        s.stale = time::is_stale_at(s.state, newest != newest_event_at.end() ? newest->second : s.updated_at, now);

        const auto artifact_path = actions::todo_artifact_path(data_dir, s.project_id, s.display_id);
        if (artifact_path) {
            if (artifact_files.contains(s.project_id, *artifact_path)) {
                if (auto text = actions::read_artifact_text(*artifact_path)) s.artifact_markdown = std::move(*text);
            }
            s.artifact_markdown_path = actions::home_aliased_path(*artifact_path);
        }

        s.effective_context_project_id = effective_context(tree, id);
        const auto directory = TRY(effective_directory(s.effective_context_project_id.value_or(s.project_id)));
        s.active_working_directory = s.worktree_path ? *s.worktree_path : directory;
        s.tags = take(tags, id);
        s.rolled_up_time_seconds = rolled_up(id);
        if (const auto it = state_changed_at.find(id); it != state_changed_at.end())
            s.state_age_label = time::state_age_label_at(it->second, now);
        if (!s.dependencies.empty()) s.dependency = s.dependencies.front();
        s.linked_tasks = take(linked, id);
        s.time_logs = take(time_logs, id);
    }
    for (auto& s : summaries) s.subtasks = take(subtasks, s.id);
    return summaries;
}

}  // namespace core::read_models
