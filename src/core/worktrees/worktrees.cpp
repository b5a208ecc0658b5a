/*
 * Gives tasks their own git worktrees and keeps the task rows and their events in step with them.
 * Creating and deleting go in three stages: read the store under its lock, run git with the lock
 * released, then lock again and write the row and its event in one transaction. The store can
 * change during the middle stage, so the last one tests what it finds. Functions ending in
 * `_locked` work on the connection of a caller that holds the lock; those given an AppDb must be
 * called without it.
 */
#include "core/worktrees/worktrees.h"

#include <optional>

#include "core/db.h"
#include "core/store/events.h"
#include "core/worktrees/git_names.h"
#include "core/worktrees/home_paths.h"
#include "core/projects/project_links.h"
#include "core/store/base_types.h"
#include "base/timestamp.h"
#include "core/worktrees/worktree_git.h"
#include "core/tasks/todo_rows.h"

namespace core {
namespace worktrees {
namespace {

Actor system_actor() { return Actor::system(kSystemActorName); }

// The effective project of a task and that project's effective working directory, as stored.
struct TaskProject {
    std::int64_t project_id = 0;
    std::string working_directory;
};

// Two lookups in a row: the task leads to its effective project, and that project's id to the
// directory. An error in either is passed on.
Result<TaskProject> task_project_locked(sql::Connection& conn, std::int64_t todo_id) {
    const auto project_id = TRY(project_links::todo_effective_project_id(conn, todo_id));
    auto dir = TRY(project_links::effective_project_dir_and_notes(conn, project_id));
    return TaskProject{project_id, std::move(dir.working_directory)};
}

// What creating a worktree needs of the store, read in one hold of the mutex.
struct EnableFacts {
    // None when the task has no worktree yet, the only case in which one may be created.
    std::optional<std::string> existing_name;
    std::string main_branch;
    std::string working_directory;
};

Result<EnableFacts> enable_facts(AppDb& db, std::int64_t todo_id) {
    // Held until the return, so the three reads see the same state, and released before the caller
    // starts git.
    auto locked = db.lock_conn();
    auto& conn = locked.conn();
    auto existing = TRY(todo_rows::query_todo(
        conn, "SELECT id, worktree_name FROM todos WHERE id = ?1",
        [](const sql::Row& row) { return row.optional_text(1); }, todo_id));
    auto project = TRY(task_project_locked(conn, todo_id));
    // Read by the effective project's id from the line above, so branch and directory belong to
    // the same project.
    auto main_branch = TRY(
        sql::query_one(conn, "SELECT main_branch FROM projects WHERE id = ?1", sql::first_text, project.project_id));
    return EnableFacts{std::move(existing), std::move(main_branch), std::move(project.working_directory)};
}

}  // namespace

Result<TodoWorktreeTarget> todo_worktree_target_locked(sql::Connection& conn, std::int64_t todo_id) {
    TodoWorktreeTarget target;
    std::optional<std::string> name;
    std::optional<std::string> path;
    // The row callback fills `target` and the two optionals directly; its `true` is only a value
    // for the query to return.
    TRY(todo_rows::query_todo(
        conn, "SELECT id, display_id, title, worktree_name, worktree_path FROM todos WHERE id = ?1",
        [&](const sql::Row& row) {
            target.todo_id = row.int64(0);
            target.display_id = row.text(1);
            target.title = row.text(2);
            name = row.optional_text(3);
            path = row.optional_text(4);
            return true;
        },
        todo_id));
    auto project = TRY(task_project_locked(conn, todo_id));
    target.project_id = project.project_id;
    target.working_directory = std::move(project.working_directory);
    TRY(sql::query_one(
        conn, "SELECT name, main_branch, terminal_wsl_enabled FROM projects WHERE id = ?1",
        [&](const sql::Row& row) {
            target.project_name = row.text(0);
            target.main_branch = row.text(1);
            target.terminal_wsl_enabled = row.boolean(2);
            return true;
        },
        target.project_id));
    // Tested after both queries, so a failed task or project lookup is reported ahead of a missing
    // worktree. Past these two lines name and path are both set, and callers can use them without
    // a test.
    if (!name) return invalid_input("todo does not have a worktree");
    if (!path) return invalid_input("todo does not have a worktree path");
    target.worktree_name = std::move(*name);
    target.worktree_path = std::move(*path);
    return target;
}

Result<std::string> todo_working_directory_locked(sql::Connection& conn, std::int64_t todo_id) {
    auto worktree_path =
        TRY(todo_rows::query_todo(conn, "SELECT worktree_path FROM todos WHERE id = ?1", sql::first_optional_text,
                                  todo_id));
    // A stored worktree path wins; the project's directory is looked up only for a task without
    // one.
    if (worktree_path) return std::move(*worktree_path);
    return TRY(task_project_locked(conn, todo_id)).working_directory;
}

Result<std::set<std::string>> worktree_names_in_use_locked(sql::Connection& conn) {
    // Not limited to one project, so projects whose folders share a parent do not get the same
    // name suggested once it is recorded.
    const auto names =
        TRY(sql::query_all(conn, "SELECT worktree_name FROM todos WHERE worktree_name IS NOT NULL", sql::first_text));
    return std::set<std::string>(names.begin(), names.end());
}

Result<TodoWorktreeSummary> enable_todo_worktree(AppDb& db, platform::ProcessRunner& runner, std::int64_t todo_id,
                                                 std::string_view worktree_name) {
    // Checked before the store or the disk is touched. From here on the trimmed name is used, so
    // git, the row and the summary agree.
    const std::string name = TRY(worktree_branch_name(worktree_name));
    const EnableFacts facts = TRY(enable_facts(db, todo_id));
    // Refuses early, before git creates anything. It cannot replace the condition in the UPDATE
    // below, because the lock is already released.
    if (facts.existing_name) return invalid_input("todo already has a worktree");
    // The project's stored branch is free text until this check; its trimmed form goes to git and
    // into the summary.
    const std::string main_branch = TRY(git_branch_ref("main branch", facts.main_branch));
    const WorktreePlacement placement = TRY(plan_worktree_placement(facts.working_directory, name));

    // Runs without the lock because git has no time-out here and a large checkout can take long;
    // other users of the store go on meanwhile.
    TRY(git_worktree_add(runner, placement.project_dir, name, placement.worktree_path, main_branch));

    // `name` appears twice because the branch is named after the worktree. The path is the
    // expanded one: for a project in "~/src/app" and the name "T-7", /home/dev/src/T-7 is stored,
    // not "~/src/T-7".
    TodoWorktreeSummary summary{todo_id, name, placement.worktree_path.string(), name, main_branch};
    auto locked = db.lock_conn();
    // One transaction for the row and the event, so that neither is recorded without the other.
    const Unit recorded = sql::in_transaction(locked.conn(), [&](sql::Connection& conn) -> Unit {
        const std::string now = now_string();
        // The task may have got a worktree (or been deleted) while git ran without the lock.
        const auto changed = TRY(sql::execute(conn,
                                              "UPDATE todos SET worktree_name = ?1, worktree_path = ?2, "
                                              "worktree_created_at = ?3, updated_at = ?3 "
                                              "WHERE id = ?4 AND worktree_name IS NULL",
                                              summary.worktree_name, summary.worktree_path, now, todo_id));
        // Returns before the event is inserted, so a refused update leaves no "created" entry
        // behind.
        if (changed == 0) return invalid_input("todo already has a worktree");
        // The event's before side is an empty object and its after side holds the new values;
        // deleting records the reverse.
        const Json after = {{"worktree_name", summary.worktree_name},
                            {"worktree_path", summary.worktree_path},
                            {"branch", summary.branch},
                            {"main_branch", summary.main_branch}};
        return insert_event_tx(conn, todo_id, event_types::kWorktreeCreated, system_actor(), std::nullopt,
                               Json::object(), after, std::nullopt, std::nullopt);
    });
    if (!recorded) return fail(recorded.error());
    return summary;
}

Unit delete_todo_worktree(AppDb& db, platform::ProcessRunner& runner, std::int64_t todo_id) {
    // This call takes and releases the lock itself. The copy it returns supplies git's paths now
    // and the event's before side later, when the columns are already cleared.
    const TodoWorktreeTarget target = TRY(db.todo_worktree_target(todo_id));
    // git goes first: if it fails, the row still names the worktree and the deletion can be tried
    // again. Stored paths may begin with "~/", which git does not expand itself.
    TRY(git_worktree_remove(runner, actions::expand_home_alias(target.working_directory),
                            actions::expand_home_alias(target.worktree_path)));

    auto locked = db.lock_conn();
    return sql::in_transaction(locked.conn(), [&](sql::Connection& conn) -> Unit {
        // The merge time is cleared with the rest, so a later worktree of the same task does not
        // start out as merged.
        const auto changed = TRY(sql::execute(conn,
                                              "UPDATE todos SET worktree_name = NULL, worktree_path = NULL, "
                                              "worktree_created_at = NULL, worktree_merged_at = NULL, "
                                              "updated_at = ?1 WHERE id = ?2",
                                              now_string(), todo_id));
        // No changed row means the task was deleted while git ran; the error then ends the
        // transaction before the event is written.
        TRY(todo_rows::require_changed(changed, todo_id));
        const Json before = {{"worktree_name", target.worktree_name}, {"worktree_path", target.worktree_path}};
        return insert_event_tx(conn, todo_id, event_types::kWorktreeDeleted, system_actor(), std::nullopt, before,
                               Json::object(), std::nullopt, std::nullopt);
    });
}

Result<std::string> suggest_todo_worktree_name(AppDb& db, platform::ProcessRunner& runner, std::int64_t todo_id) {
    std::string display_id;
    TaskProject project;
    std::set<std::string> names_in_use;
    {
        // The inner block ends the lock before git is asked for the branches. The results are
        // declared outside it because they are needed afterwards.
        auto locked = db.lock_conn();
        auto& conn = locked.conn();
        display_id =
            TRY(todo_rows::query_todo(conn, "SELECT display_id FROM todos WHERE id = ?1", sql::first_text, todo_id));
        project = TRY(task_project_locked(conn, todo_id));
        names_in_use = TRY(worktree_names_in_use_locked(conn));
    }
    // A branch kept from an earlier worktree makes `worktree add -b` fail, so its name is taken
    // too. git runs without the lock; when it cannot list the branches (no repository yet, no
    // git) the suggestion goes without them and creating the worktree reports the problem.
    if (auto branches = git_branch_names(runner, actions::expand_home_alias(project.working_directory)))
        names_in_use.merge(*branches);
    // If the task "T-7" has no worktree but a branch T-7 remains, the suggestion is "T-7-1". It is
    // not reserved, so creation checks the name and path again.
    return suggest_worktree_name(display_id, project.working_directory, names_in_use);
}

Result<TodoWorktreeStatus> todo_worktree_status(AppDb& db, platform::ProcessRunner& runner, std::int64_t todo_id) {
    // A task without a worktree is an error here, so `dirty` is only reported for one that has a
    // stored path.
    const TodoWorktreeTarget target = TRY(db.todo_worktree_target(todo_id));
    // Runs after the lock is released. A failing git, for instance when the folder is gone, comes
    // back as an error and not as "not dirty".
    const bool dirty = TRY(git_worktree_dirty(runner, actions::expand_home_alias(target.worktree_path)));
    return TodoWorktreeStatus{todo_id, dirty};
}

}  // namespace worktrees

Result<std::string> WorktreeStore::suggest_todo_worktree_name(std::int64_t todo_id) {
    // This and the next three methods take no lock, since the functions they call lock the store
    // around git themselves. Those functions receive the runner as an argument and so work with
    // another one too.
    return worktrees::suggest_todo_worktree_name(db(), platform::system_process_runner(), todo_id);
}

Result<TodoWorktreeSummary> WorktreeStore::enable_todo_worktree(std::int64_t todo_id, std::string_view worktree_name) {
    return worktrees::enable_todo_worktree(db(), platform::system_process_runner(), todo_id, worktree_name);
}

Unit WorktreeStore::delete_todo_worktree(std::int64_t todo_id) {
    return worktrees::delete_todo_worktree(db(), platform::system_process_runner(), todo_id);
}

Result<TodoWorktreeStatus> WorktreeStore::todo_worktree_status(std::int64_t todo_id) {
    return worktrees::todo_worktree_status(db(), platform::system_process_runner(), todo_id);
}

Result<TodoWorktreeTarget> WorktreeStore::todo_worktree_target(std::int64_t todo_id) {
    // The lock lasts until the target is built and ends with the return. Deleting and the status
    // query depend on that, as they run git right after this call.
    auto locked = db().lock_conn();
    return worktrees::todo_worktree_target_locked(locked.conn(), todo_id);
}

Result<std::string> WorktreeStore::todo_working_directory(std::int64_t todo_id) {
    // One hold covers the worktree path and the fallback to the project directory, so both come
    // from the same state of the store.
    auto locked = db().lock_conn();
    return worktrees::todo_working_directory_locked(locked.conn(), todo_id);
}

}  // namespace core
