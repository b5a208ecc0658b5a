/*
 * Connects stored projects and tasks to the action files on disk and keeps the history of action
 * runs. The file operations look up the project, derive its actions folder and leave the rest to
 * the functions in action_files. A run is recorded by record_action_run, which may add a terminal
 * row and an event for its task, and is later closed by finish_action_run_for_pty through the
 * terminal's id. The "_locked" helpers work on a connection whose lock the caller already holds.
 * Recorded runs in turn decide the order of the next listing.
 */
#include "core/worktrees/actions.h"

#include <algorithm>

#include "core/db.h"
#include "core/store/events.h"
#include "core/store/base_types.h"
#include "base/timestamp.h"

namespace core {
namespace actions {
namespace {

namespace fs = std::filesystem;

// Covers three of the five states action_run_state accepts; the other two, "starting" and
// "running", leave a new run without an end time.
bool is_ended_run_state(std::string_view state) {
    return state == "succeeded" || state == "failed" || state == "closed";
}

// The state of the terminal row a task's run gets, by the run's state.
std::string_view terminal_state_for_run(std::string_view run_state) {
    if (run_state == "failed") return "failed";
    if (run_state == "starting" || run_state == "running") return "running";
    // What remains is "succeeded" and "closed", so a terminal row does not tell these two apart.
    return "exited";
}

// The operations here all get their folder from this one place, so listing, creating and deleting
// cannot disagree about it.
fs::path actions_folder(const Project& project) {
    return project_action_directory(project.actions_directory, project.working_directory);
}

DirectoryStatus directory_status(const ActionsDirectoryStatus& status) {
    return DirectoryStatus{status.path, status.exists};
}

}  // namespace

// Grouping leaves one row per file name, so emplace never meets a key twice. Names of files
// deleted since are included too; they match no listed action and do no harm.
Result<RecentActionRuns> project_action_recent_runs_locked(sql::Connection& conn, std::int64_t project_id) {
    const auto rows = TRY(sql::query_all(
        conn,
        "SELECT action_file_name, MAX(last_activity_at) FROM action_runs WHERE project_id = ?1 "
        "GROUP BY action_file_name",
        [](const sql::Row& row) { return std::pair<std::string, std::string>(row.text(0), row.text(1)); }, project_id));
    // MAX compares the stored times as text, as sort_project_actions does later, so both depend on
    // one time format that sorts chronologically.
    RecentActionRuns recent;
    for (const auto& [name, last_activity] : rows) recent.emplace(name, last_activity);
    return recent;
}

// Expects the caller to hold the connection lock. record_action_run calls this inside its
// transaction, so a run is checked against the same list that users are shown.
Result<std::vector<ProjectActionSummary>> list_project_actions_locked(sql::Connection& conn, std::int64_t project_id) {
    const Project project = TRY(project_links::project_by_id_locked(conn, project_id));
    const auto recent_runs = TRY(project_action_recent_runs_locked(conn, project_id));
    return list_actions_in_directory(actions_folder(project), recent_runs);
}

Result<ActionRunSummary> action_run_by_id_locked(sql::Connection& conn, std::int64_t run_id) {
    return sql::query_one(
        conn,
        "SELECT id, project_id, todo_id, action_file_name, action_title, runtime, pty_id, command, "
        "working_directory, state, exit_code, started_at, ended_at FROM action_runs WHERE id = ?1",
        [](const sql::Row& row) {
            return ActionRunSummary{row.int64(0),         row.int64(1), row.optional_int64(2),  row.text(3),
                                    row.text(4),          row.text(5),  row.optional_int64(6),  row.optional_text(7),
                                    row.text(8),          row.text(9),  row.optional_int64(10), row.text(11),
                                    row.optional_text(12)};
        },
        run_id);
}

}  // namespace actions

// The action operations below read and write files without the store mutex: they take it only
// inside the store reads they call.

Result<std::vector<ProjectActionSummary>> WorktreeStore::list_project_actions(std::int64_t project_id) {
    auto locked = db().lock_conn();
    return actions::list_project_actions_locked(locked.conn(), project_id);
}

Unit WorktreeStore::create_project_action(std::int64_t project_id, std::string_view file_name, std::string_view runtime,
                                  std::string_view title, std::string_view description) {
    // The project is looked up first, so an unknown project is reported before any problem with
    // the name, runtime or title.
    const Project project = TRY(db().get_project(project_id));
    return actions::create_action_file(actions::actions_folder(project), file_name, runtime, title, description);
}

Unit WorktreeStore::delete_project_action(std::int64_t project_id, std::string_view file_name) {
    // The result is dropped because the lookup in the folder checks and trims the name again.
    // Doing it here refuses a bad name, or the built-in action, before the project is read.
    TRY(actions::script_action_file_name(file_name));
    const Project project = TRY(db().get_project(project_id));
    return actions::delete_action_file(actions::actions_folder(project), file_name);
}

Result<std::filesystem::path> WorktreeStore::project_action_file_path(std::int64_t project_id, std::string_view file_name) {
    // As for deletion, a name that can never match fails without a store read.
    TRY(actions::script_action_file_name(file_name));
    const Project project = TRY(db().get_project(project_id));
    return actions::action_file_path_in_directory(actions::actions_folder(project), file_name);
}

Result<DirectoryStatus> WorktreeStore::project_actions_directory(std::int64_t project_id) {
    // Only reports: a missing folder gives exists = false and is not created.
    const Project project = TRY(db().get_project(project_id));
    return actions::directory_status(actions::actions_directory_status(actions::actions_folder(project)));
}

Result<DirectoryStatus> WorktreeStore::create_project_actions_directory(std::int64_t project_id) {
    // May be called again when the folder exists; the status returned is read after the creation.
    const Project project = TRY(db().get_project(project_id));
    const auto status = TRY(actions::create_actions_directory(actions::actions_folder(project)));
    return actions::directory_status(status);
}

// The checks and the write run in one transaction under one lock, so no other writer can
// move or delete the task (or its project) in between.
Result<ActionRunSummary> WorktreeStore::record_action_run(const NewActionRun& run) {
    auto locked = db().lock_conn();
    auto& conn = locked.conn();
    // The lambda yields just the new row's id; the full summary is read once the transaction is
    // over.
    const auto inserted = sql::in_transaction(conn, [&](sql::Connection& tx) -> Result<std::int64_t> {
        const Project project = TRY(project_links::project_by_id_locked(tx, run.project_id));
        const auto listed = TRY(actions::list_project_actions_locked(tx, run.project_id));
        // Names are compared exactly, without trimming. The built-in action is part of the list,
        // so its runs can be recorded as well, with the runtime "native".
        const auto action = std::find_if(listed.begin(), listed.end(), [&](const ProjectActionSummary& a) {
            return a.file_name == run.action_file_name;
        });
        if (action == listed.end()) return invalid_input("action not found: " + run.action_file_name);
        // A header with a malformed "arg:" line still lists the action, but it is refused here.
        if (action->validation_error) return invalid_input("action is invalid: " + run.action_file_name);
        if (run.todo_id) {
            const Todo todo = TRY(read_models::todo_by_id_locked(tx, *run.todo_id));
            // Without this check a run could be stored under one project and point to a task of
            // another.
            if (todo.project_id != run.project_id) return invalid_input("todo does not belong to action project");
        }
        const std::string state = TRY(actions::action_run_state(run.state));
        // A run for a task starts in the directory worked out for that task; other runs use the
        // project's directory.
        const std::string working_directory =
            run.todo_id ? TRY(worktrees::todo_working_directory_locked(tx, *run.todo_id)) : project.working_directory;
        const std::string now = now_string();
        // A run can be recorded when it is already over: "failed" gets the same time as start and
        // end, while "running" leaves the end NULL.
        const std::optional<std::string> ended_at =
            actions::is_ended_run_state(state) ? std::optional<std::string>(now) : std::nullopt;
        // ?11 fills four columns, so last activity, start, creation and update begin with the same
        // time. The file name, title and runtime are copied from the listed action, so the history
        // keeps them if the file later changes.
        TRY(sql::execute(tx,
                         "INSERT INTO action_runs (project_id, todo_id, action_file_name, action_title, runtime, "
                         "pty_id, command, working_directory, state, exit_code, last_activity_at, started_at, "
                         "ended_at, created_at, updated_at) "
                         "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11, ?11, ?12, ?11, ?11)",
                         run.project_id, run.todo_id, action->file_name, action->title, action->runtime, run.pty_id,
                         run.command, working_directory, state, run.exit_code, now, ended_at));
        // Taken before the terminal and event inserts below, which would change what
        // last_insert_rowid returns.
        const std::int64_t id = tx.last_insert_rowid();
        // Terminal rows and events belong to a task, so a run without one is complete at this
        // point.
        if (!run.todo_id) return id;
        // A task's run may have no terminal; it then gets the event but no terminal row.
        if (run.pty_id) {
            TRY(sql::execute(tx,
                             "INSERT INTO execution_terminals (pty_id, todo_id, label, kind, state, exit_code, "
                             "created_at, updated_at) VALUES (?1, ?2, ?3, 'terminal', ?4, ?5, ?6, ?6)",
                             *run.pty_id, *run.todo_id, "Action \u00b7 " + action->title,
                             actions::terminal_state_for_run(state), run.exit_code, now));
        }
        const Json after = {{"action_run_id", id},
                            {"action_file_name", action->file_name},
                            {"action_title", action->title},
                            {"runtime", action->runtime},
                            {"state", state}};
        TRY(insert_event_tx(tx, *run.todo_id, event_types::kActionRunStarted, Actor::system(kSystemActorName),
                            std::nullopt, Json::object(), after, std::nullopt, std::nullopt));
        return id;
    });
    if (!inserted) return fail(inserted.error());
    // Still under the lock taken at the top, so no other user of this connection can change the
    // run before it is read back.
    return actions::action_run_by_id_locked(conn, *inserted);
}

// Closes the newest running run of a terminal. Calling it again for the same exit normally finds
// nothing, because the first call moved the run out of "running".
Result<std::optional<ActionRunSummary>> WorktreeStore::finish_action_run_for_pty(std::int64_t pty_id, std::int64_t exit_code) {
    auto locked = db().lock_conn();
    auto& conn = locked.conn();
    // Only a run recorded as "running" is closed by its terminal's exit; "starting" runs stay.
    const auto run_id = TRY(sql::query_optional(
        conn, "SELECT id FROM action_runs WHERE pty_id = ?1 AND state = 'running' ORDER BY id DESC LIMIT 1",
        sql::first_int64, pty_id));
    // A terminal that belongs to no running action is a normal case, so the answer is an empty
    // optional and not an error.
    if (!run_id) return std::optional<ActionRunSummary>();
    // Only exit code 0 counts as success; 1, 130 or a negative code all give "failed", and the
    // code itself is stored beside the state.
    TRY(sql::execute(conn,
                     "UPDATE action_runs SET state = ?1, exit_code = ?2, ended_at = ?3, last_activity_at = ?3, "
                     "updated_at = ?3 WHERE id = ?4",
                     exit_code == 0 ? "succeeded" : "failed", exit_code, now_string(), *run_id));
    // The row is read again so that the caller gets the new state, exit code and end time.
    return std::optional<ActionRunSummary>(TRY(actions::action_run_by_id_locked(conn, *run_id)));
}

}  // namespace core
