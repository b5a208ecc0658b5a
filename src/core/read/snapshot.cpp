// The application snapshot: the plain read (every part read afresh) and the pieces it shares
// with the snapshot cache. Each piece runs under the store lock its caller holds and only
// reads; `ReadStore::app_snapshot` gives the records, `ReadStore::snapshot_answer` the texts
// kept by the cache.

#include "core/read/snapshot.h"

#include <unordered_map>
#include <unordered_set>

#include "core/db.h"
#include "core/read/snapshot_cache.h"
#include "core/tasks/graph.h"
#include "core/tasks/time.h"

namespace core {
namespace {

// The LEFT JOIN keeps a project without tasks as one row with a null `t.state`; `NULL NOT IN
// (...)` is null, so the CASE falls to ELSE and counts 0. A project with one Done, one Archived
// and two other tasks counts 2. The column order is a contract with `project_from_row`, which
// reads by position.
constexpr std::string_view kProjectsSql =
    "SELECT p.id, p.name, p.client, p.working_directory, p.display_id_prefix, p.actions_directory, "
    "p.project_folder_open_app, p.main_branch, p.terminal_wsl_enabled, p.background_image_path, p.notes_markdown, "
    "p.ai_default_include_project_notes, p.ai_task_description_mode, p.ai_default_provider, "
    "COALESCE(SUM(CASE WHEN t.state NOT IN ('Done', 'Archived') THEN 1 ELSE 0 END), 0), p.status, "
    "p.inherit_parent "
    "FROM projects p LEFT JOIN todos t ON t.project_id = p.id GROUP BY p.id "
    "ORDER BY COALESCE(p.last_used_at, p.updated_at, p.created_at) DESC, p.id ASC";

// The same columns, the count left 0: the cache counts from its own task rows.
constexpr std::string_view kProjectRowsSql =
    "SELECT p.id, p.name, p.client, p.working_directory, p.display_id_prefix, p.actions_directory, "
    "p.project_folder_open_app, p.main_branch, p.terminal_wsl_enabled, p.background_image_path, p.notes_markdown, "
    "p.ai_default_include_project_notes, p.ai_task_description_mode, p.ai_default_provider, 0, p.status, "
    "p.inherit_parent FROM projects p";

// Keep this ORDER BY the same as in `kProjectsSql`: `effective_project_id` falls back to the first
// id, and `build_locked` takes its order from that query while `ReadStore::selected_project_id`
// takes it from this one. If they differed, the two could report different default projects.
constexpr std::string_view kProjectOrderSql =
    "SELECT p.id FROM projects p ORDER BY COALESCE(p.last_used_at, p.updated_at, p.created_at) DESC, p.id ASC";

// Every edge at once, in each parent's order; grouped per parent in memory.
constexpr std::string_view kEdgesSql =
    "SELECT parent_project_id, child_project_id, kind FROM project_links "
    "ORDER BY parent_project_id, position ASC, child_project_id ASC";

// Shared by `kProjectsSql` and `kProjectRowsSql`, so a column added or moved in one must change in
// the other and in these indexes. The folder and notes read here are the stored ones;
// `with_edges_and_folders` replaces them afterwards.
ProjectSummary project_from_row(const sql::Row& row) {
    ProjectSummary p;
    p.id = row.int64(0);
    p.name = row.text(1);
    p.client = row.text(2);
    p.working_directory = row.text(3);
    p.display_id_prefix = row.text(4);
    p.actions_directory = row.text(5);
    p.project_folder_open_app = row.text(6);
    p.main_branch = row.text(7);
    p.terminal_wsl_enabled = row.boolean(8);
    p.background_image_path = row.text(9);
    p.notes_markdown = row.text(10);
    p.ai_default_include_project_notes = row.boolean(11);
    p.ai_task_description_mode = row.text(12);
    p.ai_default_provider = row.optional_text(13);
    p.active_todo_count = row.int64(14);
    p.status = row.text(15);
    p.inherit_parent = row.boolean(16);
    return p;
}

// A failed parse is swallowed on purpose of the result type: one bad payload costs only its own
// field, and the rest of the history still loads.
Json parsed_or_empty(const std::string& text) {
    auto parsed = parse_json(text);
    return parsed ? std::move(*parsed) : Json::object();
}

// Reads by position, so both event queries must select the same nine columns in this order. The
// row id becomes a text id with a prefix: row 42 gives "M-42".
EventSummary event_from_row(const sql::Row& row) {
    return EventSummary{"M-" + std::to_string(row.int64(0)),
                        row.text(1),
                        row.text(2),
                        row.text(3),
                        parsed_or_empty(row.text(4)),
                        parsed_or_empty(row.text(5)),
                        row.optional_text(6),
                        row.optional_text(7),
                        row.text(8)};
}

}  // namespace

namespace {

// Completes records from either project query. The edges come from one query, but the effective
// folder and notes take one call per project, so the cost grows with the number of projects. The
// first failure ends the whole read; no partly completed list is returned.
Result<std::vector<ProjectSummary>> with_edges_and_folders(sql::Connection& conn, std::vector<ProjectSummary> projects) {
    std::unordered_map<std::int64_t, std::vector<ProjectLinkSummary>> edges;
    // The rows are gathered in the map as a side effect; the 0 is only there because `query_all`
    // collects a value from each callback. Appending in row order keeps each parent's children in
    // the order the SQL sorted them.
    TRY(sql::query_all(conn, kEdgesSql, [&](const sql::Row& row) {
        edges[row.int64(0)].push_back(ProjectLinkSummary{row.int64(1), row.text(2)});
        return 0;
    }));
    for (auto& project : projects) {
        auto effective = TRY(project_links::effective_project_dir_and_notes(conn, project.id));
        project.working_directory = std::move(effective.working_directory);
        project.notes_markdown = std::move(effective.notes_markdown);
        // The list can be moved out because each project id occurs once in `projects`. A project
        // without an entry in the map keeps the subprojects it came with.
        if (auto it = edges.find(project.id); it != edges.end()) project.subprojects = std::move(it->second);
    }
    return projects;
}

}  // namespace

Result<std::vector<ProjectSummary>> snapshot::project_summaries_locked(sql::Connection& conn) {
    return with_edges_and_folders(conn, TRY(sql::query_all(conn, kProjectsSql, project_from_row)));
}

Result<std::vector<ProjectSummary>> snapshot::project_rows_locked(sql::Connection& conn) {
    return with_edges_and_folders(conn, TRY(sql::query_all(conn, kProjectRowsSql, project_from_row)));
}

Result<std::vector<std::int64_t>> snapshot::project_order_locked(sql::Connection& conn) {
    return sql::query_all(conn, kProjectOrderSql, sql::first_int64);
}

// Picks by precedence: an explicit 0, a requested project that exists, the project of the
// requested task, the first project in order, then 0. With the order {7, 3}, a request for 9 and a
// task in project 3 give 3; the same request without a task gives 7.
std::int64_t snapshot::effective_project_id(std::optional<std::int64_t> requested_project,
                                            std::optional<std::int64_t> project_of_requested_task,
                                            std::span<const std::int64_t> project_order) {
    if (requested_project) {
        // Checked before the search because 0 is a choice, not an id: it must win over the
        // requested task's project.
        if (*requested_project == 0) return 0;
        // An id that is not in the list is not an error; it falls through to the choices below.
        for (const auto id : project_order)
            if (id == *requested_project) return id;
    }
    // This id is returned as given, without a look into `project_order`.
    if (project_of_requested_task) return *project_of_requested_task;
    if (!project_order.empty()) return project_order.front();
    return 0;
}

Result<std::unordered_set<std::int64_t>> snapshot::child_projects_locked(sql::Connection& conn,
                                                                         std::int64_t project_id) {
    std::unordered_set<std::int64_t> children;
    // With 0 the caller already accepts every task, so the query would add nothing.
    if (project_id == 0) return children;
    // The link's kind is not part of the filter, and the set folds repeated child ids into one.
    for (const auto id : TRY(sql::query_all(conn, "SELECT child_project_id FROM project_links WHERE parent_project_id = ?1",
                                            sql::first_int64, project_id)))
        children.insert(id);
    return children;
}

// Newest is decided by the highest id, not by `created_at`, so events with equal times still have
// a fixed order. A task without events gives an empty list.
Result<std::vector<EventSummary>> snapshot::todo_history_locked(sql::Connection& conn, std::int64_t todo_id) {
    return sql::query_all(conn,
                          "SELECT id, event_type, actor_type, actor_name, before_json, after_json, message, link, "
                          "created_at FROM events WHERE todo_id = ?1 ORDER BY id DESC LIMIT ?2",
                          event_from_row, todo_id, kHistoryLimit);
}

// One statement is prepared and run again for each id. The result follows the order of `ids`, and
// a repeated id gives a repeated record.
Result<std::vector<EventSummary>> snapshot::events_by_id_locked(sql::Connection& conn,
                                                               std::span<const std::int64_t> ids) {
    std::vector<EventSummary> events;
    events.reserve(ids.size());
    auto stmt = TRY(sql::Statement::prepare(conn,
                                            "SELECT id, event_type, actor_type, actor_name, before_json, after_json, "
                                            "message, link, created_at FROM events WHERE id = ?1"));
    for (const auto id : ids) {
        TRY(stmt.bind_all(id));
        // An id without a row is skipped, so the result can be shorter than `ids` and must not be
        // matched to it by position.
        if (TRY(stmt.step())) events.push_back(event_from_row(stmt.row()));
        // SQLite refuses new bindings on a statement that has been stepped and not reset, so the
        // next id depends on this. It comes after the row is read because a reset ends the current
        // row.
        TRY(stmt.reset());
    }
    return events;
}

// The inner join leaves out an open log whose task has no row. If several logs are open, the LIMIT
// keeps just one; if none is, the result is an empty optional, not an error.
Result<std::optional<RunningTimerSummary>> snapshot::running_timer_locked(sql::Connection& conn, Instant now) {
    return sql::query_optional(
        conn,
        "SELECT l.todo_id, t.project_id, t.display_id, t.title, l.started_at, l.duration_seconds "
        "FROM time_logs l JOIN todos t ON t.id = l.todo_id WHERE l.ended_at IS NULL ORDER BY l.id DESC LIMIT 1",
        [now](const sql::Row& row) {
            // The elapsed time is worked out from the start. Only when that gives no value does
            // the stored `duration_seconds` stand in, so an unusable start time does not fail the
            // snapshot.
            const auto elapsed = time::seconds_between_now(row.text(4), now);
            return RunningTimerSummary{row.int64(0), row.int64(1), row.text(2), row.text(3),
                                       elapsed.value_or(row.int64(5))};
        });
}

// The order of the steps matters: the projects settle the selected project, that decides which
// tasks are candidates, and the chosen task decides whose history is read. The caller's lock spans
// all of them, and one `now` is passed to the timed reads so that their values agree with each
// other.
Result<AppSnapshot> snapshot::build_locked(sql::Connection& conn, const std::filesystem::path& data_dir,
                                           std::optional<std::int64_t> selected_project_id,
                                           std::optional<std::int64_t> selected_todo_id, Instant now) {
    AppSnapshot out;
    out.projects = TRY(project_summaries_locked(conn));

    std::optional<std::int64_t> project_of_task;
    if (selected_todo_id) project_of_task = TRY(graph::project_id_for_todo_conn(conn, *selected_todo_id));
    // The order is taken from the records just read, which saves running `project_order_locked`
    // again.
    std::vector<std::int64_t> order;
    order.reserve(out.projects.size());
    for (const auto& p : out.projects) order.push_back(p.id);
    out.selected_project_id = effective_project_id(selected_project_id, project_of_task, order);

    // Tasks of all projects are loaded and stay in the answer; the project choice below affects
    // only which task is selected.
    out.todos = TRY(read_models::todo_summaries(conn, data_dir, now));

    // Candidates: the selected project's own tasks and those of its direct children of either
    // kind; a task only mounted there through a task link is not one.
    const auto child_projects = TRY(child_projects_locked(conn, out.selected_project_id));
    const auto candidate = [&](const TodoSummary& t) {
        return out.selected_project_id == 0 || t.project_id == out.selected_project_id ||
               child_projects.contains(t.project_id);
    };
    TodoSummary* selected = nullptr;
    TodoSummary* first_review = nullptr;
    TodoSummary* first = nullptr;
    // One pass finds all three choices, each the first in list order. A requested task outside the
    // candidates is passed over: with project 3 selected and a task of unrelated project 9
    // requested, the selection comes from project 3 and its children.
    for (auto& t : out.todos) {
        if (!candidate(t)) continue;
        if (selected_todo_id && t.id == *selected_todo_id) selected = &t;
        if (!first_review && t.state.is_review()) first_review = &t;
        if (!first) first = &t;
    }
    if (!selected) selected = first_review ? first_review : first;
    // Without any candidate, `selected_todo_id` stays as it was constructed and no history is
    // read. Otherwise history is loaded for this one task only.
    if (selected) {
        out.selected_todo_id = selected->id;
        selected->events = TRY(todo_history_locked(conn, selected->id));
    }

    out.running_timer = TRY(running_timer_locked(conn, now));
    out.sessions = TRY(read_models::agent_session_summaries(conn, 0, now));
    out.execution_terminals = TRY(read_models::execution_terminal_summaries(conn));
    out.messages = TRY(read_models::snapshot_message_summaries(conn));
    out.kestrovan_binary_path = current_binary_path();
    return out;
}

Result<AppSnapshot> ReadStore::app_snapshot(std::optional<std::int64_t> selected_project_id,
                                            std::optional<std::int64_t> selected_todo_id) {
    auto locked = db().read_conn();
    return snapshot::build_locked(locked.conn(), db().data_dir(), selected_project_id, selected_todo_id,
                                  now_instant());
}

// The cache is reached through the object `lock_conn` returns, so that lock must be held until the
// answer is made. A caller can pass `as_of` to fix the time; otherwise the clock is read after the
// lock is taken, so time spent waiting does not make it stale.
Result<SnapshotAnswer> ReadStore::snapshot_answer(std::optional<std::int64_t> selected_project_id,
                                                  std::optional<std::int64_t> selected_todo_id,
                                                  std::optional<Instant> as_of) {
    auto locked = db().lock_conn();
    return locked.snapshot_cache().answer(locked.conn(), selected_project_id, selected_todo_id,
                                          as_of.value_or(now_instant()));
}

Result<std::vector<ProjectSummary>> ReadStore::project_summaries() {
    auto locked = db().read_conn();
    return snapshot::project_summaries_locked(locked.conn());
}

// Applies the same choice as `build_locked` without loading tasks or sessions. Both the task
// lookup and the order are read under one lock, so they describe the same state.
Result<std::int64_t> ReadStore::selected_project_id(std::optional<std::int64_t> selected_project_id,
                                                    std::optional<std::int64_t> selected_todo_id) {
    auto locked = db().read_conn();
    auto& conn = locked.conn();
    std::optional<std::int64_t> project_of_task;
    if (selected_todo_id) project_of_task = TRY(graph::project_id_for_todo_conn(conn, *selected_todo_id));
    const auto order = TRY(snapshot::project_order_locked(conn));
    return snapshot::effective_project_id(selected_project_id, project_of_task, order);
}

// Returned by value, so the caller's copy stays usable after the lock is released.
SnapshotCache::Work ReadStore::snapshot_work() {
    auto locked = db().lock_conn();
    return locked.snapshot_cache().last_work();
}

}  // namespace core
