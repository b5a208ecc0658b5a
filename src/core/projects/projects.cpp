/*
 * Carries out the project operations of the store: creating, linking, ordering and updating
 * projects. Methods check what they can from the input alone, take the store lock once, and then
 * run their lookups and writes on that connection, inside a transaction where several statements
 * must agree. The `project_links` helpers do not lock, so they are called with the lock already
 * held. Two facts must stay in step throughout: a project's `inherit_parent` flag and its
 * "subproject" edge, which together decide whose folder and notes it shows. The children of a
 * parent are kept in order by `position`, which unlinking and reordering rewrite from 0.
 */
#include <algorithm>

#include "core/db.h"
#include "core/worktrees/git_names.h"
#include "core/tasks/graph.h"
#include "core/projects/project_links.h"
#include "core/store/base_types.h"
#include "base/text.h"
#include "base/timestamp.h"
#include "core/store/validation.h"

namespace core {
namespace {

std::string not_found(std::int64_t project_id) { return "project not found: " + std::to_string(project_id); }

// Only a missing row gives false; a database error is passed on by TRY.
Result<bool> project_exists(sql::Connection& conn, std::int64_t project_id) {
    return TRY(sql::query_optional(conn, "SELECT 1 FROM projects WHERE id = ?1", sql::first_int64, project_id))
        .has_value();
}

// A statement that must change the project's row; no changed row is "project not found".
template <typename... Args>
Unit update_project_row(sql::Connection& conn, std::int64_t project_id, std::string_view sql, const Args&... args) {
    // SQLite counts the rows an UPDATE matches even if their values stay the same, so 0 means the
    // id was not found. `project_id` only feeds the message; the statement needs the id among
    // `args` too.
    if (TRY(sql::execute(conn, sql, args...)) == 0) return invalid_input(not_found(project_id));
    return {};
}

// Positions 0, 1, 2, ... in the given order.
Unit renumber_children(sql::Connection& conn, std::int64_t parent_project_id, const std::vector<std::int64_t>& ids) {
    // For ids 8, 5, 9 the positions become 0, 1, 2, whatever gaps or duplicates were there before.
    for (std::size_t i = 0; i < ids.size(); ++i)
        TRY(sql::execute(
            conn, "UPDATE project_links SET position = ?1 WHERE parent_project_id = ?2 AND child_project_id = ?3",
            static_cast<std::int64_t>(i), parent_project_id, ids[i]));
    return {};
}

// Empty when no edge joins the two in this direction; otherwise the kind, which this file writes
// as 'subproject' or 'link'.
Result<std::optional<std::string>> link_kind(sql::Connection& conn, std::int64_t parent_project_id,
                                             std::int64_t child_project_id) {
    return sql::query_optional(conn,
                               "SELECT kind FROM project_links WHERE parent_project_id = ?1 AND child_project_id = ?2",
                               sql::first_text, parent_project_id, child_project_id);
}

// False for a project that is shown elsewhere only through 'link' edges.
Result<bool> has_subproject_parent(sql::Connection& conn, std::int64_t project_id) {
    return TRY(sql::query_optional(conn,
                                   "SELECT 1 FROM project_links WHERE child_project_id = ?1 AND kind = 'subproject' "
                                   "LIMIT 1",
                                   sql::first_int64, project_id))
        .has_value();
}

}  // namespace

Result<Project> ProjectStore::get_project(std::int64_t project_id) {
    // Taken here because `project_by_id_locked` expects its caller to hold it.
    auto lock = db().lock_conn();
    return project_links::project_by_id_locked(lock.conn(), project_id);
}

Result<Project> ProjectStore::create_project(const NewProject& input) {
    // Inheritance climbs a parent edge, so the flag would have nothing to follow without one.
    if (input.inherit_parent && !input.parent_project_id)
        return invalid_input("inherit_parent requires a parent project");
    auto lock = db().lock_conn();
    return sql::in_transaction(lock.conn(), [&](sql::Connection& conn) -> Result<Project> {
        // Checked under the same lock as the inserts, so the parent found here is still there when
        // the edge is written.
        if (input.parent_project_id && !TRY(project_exists(conn, *input.parent_project_id)))
            return invalid_input("parent project not found: " + std::to_string(*input.parent_project_id));
        // One timestamp serves the project and its edge, so their creation times are equal.
        const std::string now = now_string();
        // ?5 is bound once and fills the created, updated and last-used times.
        TRY(sql::execute(conn,
                         "INSERT INTO projects (name, working_directory, display_id_prefix, actions_directory, "
                         "project_folder_open_app, created_at, updated_at, last_used_at, status, inherit_parent) "
                         "VALUES (?1, ?2, ?3, ?4, 'cursor', ?5, ?5, ?5, 'Active', ?6)",
                         input.name, input.working_directory, input.display_id_prefix, input.actions_directory, now,
                         input.inherit_parent));
        // Read before the edge is inserted, since a further insert can change the connection's
        // last rowid.
        const std::int64_t id = conn.last_insert_rowid();
        if (input.parent_project_id) {
            // Puts the new child after its siblings: with positions 0 and 1 taken, it gets 2.
            const auto position = TRY(project_links::next_project_link_position(conn, *input.parent_project_id));
            TRY(sql::execute(conn,
                             "INSERT INTO project_links (parent_project_id, child_project_id, kind, created_at, "
                             "position) VALUES (?1, ?2, 'subproject', ?3, ?4)",
                             *input.parent_project_id, id, now, position));
        }
        // Read back inside the transaction, so an inheriting child already shows its parent's folder.
        return project_links::project_by_id_locked(conn, id);
    });
}

// Adds a 'link' edge, which shows the child under another parent but passes on no folder or notes.
// The child's own row is not touched.
Unit ProjectStore::link_project(std::int64_t parent_project_id, std::int64_t child_project_id) {
    if (parent_project_id == child_project_id) return invalid_input("cannot link a project to itself");
    auto lock = db().lock_conn();
    return sql::in_transaction(lock.conn(), [&](sql::Connection& conn) -> Unit {
        if (!TRY(project_exists(conn, parent_project_id)))
            return invalid_input("parent project not found: " + std::to_string(parent_project_id));
        if (!TRY(project_exists(conn, child_project_id)))
            return invalid_input("child project not found: " + std::to_string(child_project_id));
        // An edge of either kind blocks a second one between the same parent and child.
        if (TRY(link_kind(conn, parent_project_id, child_project_id)))
            return invalid_input("project link already exists");
        // Looks at the child only; a parent that is itself a subproject may still receive links.
        if (TRY(has_subproject_parent(conn, child_project_id)))
            return invalid_input("child is already a subproject and cannot be linked elsewhere");
        // The search runs from child to parent, the reverse of the new edge: a path that way would
        // become a loop. With 2 a subproject of 1, linking 1 under 2 is refused.
        if (TRY(graph::subproject_path(conn, child_project_id, parent_project_id)))
            return invalid_input("would create a project cycle");
        const auto position = TRY(project_links::next_project_link_position(conn, parent_project_id));
        TRY(sql::execute(conn,
                         "INSERT INTO project_links (parent_project_id, child_project_id, kind, created_at, position) "
                         "VALUES (?1, ?2, 'link', ?3, ?4)",
                         parent_project_id, child_project_id, now_string(), position));
        return {};
    });
}

// Removes one edge and closes the gap it leaves. The child's row changes only when the edge is a
// "subproject" one and the child inherits over it; otherwise the edge alone goes.
Unit ProjectStore::unlink_project(std::int64_t parent_project_id, std::int64_t child_project_id) {
    auto lock = db().lock_conn();
    return sql::in_transaction(lock.conn(), [&](sql::Connection& conn) -> Unit {
        const auto kind = TRY(link_kind(conn, parent_project_id, child_project_id));
        if (!kind) return invalid_input("project link not found");
        if (*kind == "subproject") {
            const auto inherits = TRY(sql::query_optional(conn, "SELECT inherit_parent FROM projects WHERE id = ?1",
                                                          sql::first_int64, child_project_id));
            // A child that does not inherit already has its own folder and notes, so nothing has
            // to be copied.
            if (inherits && *inherits == 1) {
                // Taken while the edge still exists: the child keeps the folder it used, and the
                // notes it showed stay with the project that owns them.
                const auto effective = TRY(project_links::effective_project_dir_and_notes(conn, child_project_id));
                // Folder and flag change in one statement. If the child used "/work/a" from its
                // parent, that path is now stored in its own row, and its notes start empty.
                TRY(sql::execute(conn,
                                 "UPDATE projects SET working_directory = ?1, inherit_parent = 0, notes_markdown = '', "
                                 "notes_updated_at = NULL, updated_at = ?2 WHERE id = ?3",
                                 effective.working_directory, now_string(), child_project_id));
            }
        }
        TRY(sql::execute(conn, "DELETE FROM project_links WHERE parent_project_id = ?1 AND child_project_id = ?2",
                         parent_project_id, child_project_id));
        // Listed after the delete, so the removed child is not numbered: positions 0, 1, 2 without
        // the middle one become 0, 1.
        const auto remaining = TRY(project_links::ordered_project_link_child_ids(conn, parent_project_id));
        return renumber_children(conn, parent_project_id, remaining);
    });
}

// Moves one child to `new_index` by rebuilding the whole list and renumbering it. The index is the
// child's place in the finished order.
Unit ProjectStore::reorder_project_link(std::int64_t parent_project_id, std::int64_t child_project_id,
                                 std::int64_t new_index) {
    // Must precede the cast to `std::size_t` below, where a negative index would turn into a huge
    // one and land at the end.
    if (new_index < 0) return invalid_input("new index must be non-negative");
    auto lock = db().lock_conn();
    return sql::in_transaction(lock.conn(), [&](sql::Connection& conn) -> Unit {
        if (!TRY(link_kind(conn, parent_project_id, child_project_id))) return invalid_input("project link not found");
        auto ids = TRY(project_links::ordered_project_link_child_ids(conn, parent_project_id));
        // Taken out first, so the index counts among the other children. Moving 4 to index 1 in 4,
        // 5, 6 leaves 5, 6 and then gives 5, 4, 6.
        std::erase(ids, child_project_id);
        // An index past the end means last: 99 in the same list gives 5, 6, 4.
        const auto at = std::min<std::size_t>(static_cast<std::size_t>(new_index), ids.size());
        ids.insert(ids.begin() + static_cast<std::ptrdiff_t>(at), child_project_id);
        return renumber_children(conn, parent_project_id, ids);
    });
}

// Sets `last_used_at` alone; `updated_at` stays, because opening a project is not an edit. One
// statement needs no explicit transaction.
Unit ProjectStore::record_project_use(std::int64_t project_id) {
    if (project_id <= 0) return invalid_input("project id is required");
    auto lock = db().lock_conn();
    return update_project_row(lock.conn(), project_id, "UPDATE projects SET last_used_at = ?1 WHERE id = ?2",
                              now_string(), project_id);
}

Unit ProjectStore::update_project_notes(std::int64_t project_id, std::string_view notes_markdown) {
    auto lock = db().lock_conn();
    return sql::in_transaction(lock.conn(), [&](sql::Connection& conn) -> Unit {
        // If 7 inherits from 3, the text goes into row 3, so 3 and the projects inheriting from it
        // show it too. A missing project already fails in this lookup, with the no-rows error.
        const auto owner = TRY(project_links::effective_project_dir_and_notes(conn, project_id)).owner_project_id;
        return update_project_row(conn, owner,
                                  "UPDATE projects SET notes_markdown = ?1, notes_updated_at = ?2, updated_at = ?2 "
                                  "WHERE id = ?3",
                                  notes_markdown, now_string(), owner);
    });
}

Unit ProjectStore::update_project_status(std::int64_t project_id, std::string_view status) {
    // Validated before the lock; the returned label is what gets stored.
    const auto label = TRY(validation::project_status_label(status));
    auto lock = db().lock_conn();
    return sql::in_transaction(lock.conn(), [&](sql::Connection& conn) -> Unit {
        return update_project_row(conn, project_id, "UPDATE projects SET status = ?1, updated_at = ?2 WHERE id = ?3",
                                  label, now_string(), project_id);
    });
}

// Saves the settings form. The stored flag and the requested one together decide the folder: keep
// the form's own, take over the inherited one, or leave it to the parent. The form checks run
// first, so a bad field is reported before the database is touched.
Unit ProjectStore::update_project_settings(const ProjectSettingsUpdate& input) {
    const auto name = TRY(validation::required_text("project name", input.name));
    const std::string client(text::trim(input.client));
    const auto prefix = TRY(validation::display_id_prefix(input.display_id_prefix));
    const auto actions_directory = TRY(validation::required_text("actions directory", input.actions_directory));
    const auto open_app = TRY(validation::required_text("project folder open app", input.project_folder_open_app));
    const auto main_branch = TRY(worktrees::git_branch_ref("main branch", input.main_branch));
    auto lock = db().lock_conn();
    return sql::in_transaction(lock.conn(), [&](sql::Connection& conn) -> Unit {
        // Two projects with one prefix would make every later task creation in either fail on
        // the unique display id, so the settings refuse what creation refuses.
        const auto others = TRY(sql::query_one(conn,
                                               "SELECT COUNT(*) FROM projects "
                                               "WHERE UPPER(display_id_prefix) = UPPER(?1) AND id != ?2",
                                               sql::first_int64, prefix, input.project_id));
        // The project's own row is left out of the count, so saving with an unchanged prefix
        // works. Case is ignored: "ab" collides with another project's "AB".
        if (others > 0) return invalid_input("display id prefix already exists: " + prefix);

        const auto stored = TRY(sql::query_optional(conn, "SELECT inherit_parent FROM projects WHERE id = ?1",
                                                    sql::first_int64, input.project_id));
        // A missing project counts as not inheriting here; if no check below refuses first, the
        // final update reports it as not found.
        const bool inherits = stored.value_or(0) != 0;
        std::string working_directory;
        bool clear_notes = false;
        // Independent before and after: the form's folder is used and must pass the check.
        if (!inherits && !input.inherit_parent) {
            working_directory = TRY(validation::required_text("working directory", input.working_directory));
        } else if (inherits && !input.inherit_parent) {
            // Inheritance ends: the form's folder is ignored in favour of the one the project was
            // using, as in `unlink_project`. The edge itself remains. The notes shown so far
            // belong to the owner, so the project starts with empty ones.
            const auto effective = TRY(project_links::effective_project_dir_and_notes(conn, input.project_id));
            working_directory = TRY(validation::required_text("working directory", effective.working_directory));
            clear_notes = true;
        } else if (!inherits && input.inherit_parent) {
            // Inheritance begins: there must be an edge to climb. `working_directory` stays empty,
            // as reads take the folder from the owner while the flag is set. The project's own
            // notes are kept in its row.
            if (!TRY(has_subproject_parent(conn, input.project_id)))
                return invalid_input("inherit_parent requires a subproject edge");
        } else {
            // Still inheriting: the form's folder is stored unchecked, because the effective
            // lookup does not use it while the project inherits.
            working_directory = input.working_directory;
        }
        // Flag and folder are written together, so no reader finds one without the other. ?10
        // drives both CASE expressions: the notes and their timestamp are cleared or kept as a
        // pair.
        return update_project_row(
            conn, input.project_id,
            "UPDATE projects SET name = ?1, client = ?2, working_directory = ?3, display_id_prefix = ?4, "
            "actions_directory = ?5, project_folder_open_app = ?6, main_branch = ?7, terminal_wsl_enabled = ?8, "
            "inherit_parent = ?9, notes_markdown = CASE WHEN ?10 THEN '' ELSE notes_markdown END, "
            "notes_updated_at = CASE WHEN ?10 THEN NULL ELSE notes_updated_at END, updated_at = ?11 WHERE id = ?12",
            name, client, working_directory, prefix, actions_directory, open_app, main_branch,
            input.terminal_wsl_enabled, input.inherit_parent, clear_notes, now_string(), input.project_id);
    });
}

// Stores the default for including project notes, which the general settings update leaves alone,
// along with the description mode.
Unit ProjectStore::update_project_prompt_settings(const ProjectPromptSettingsUpdate& input) {
    const auto mode = TRY(validation::task_description_mode_label(input.ai_task_description_mode));
    auto lock = db().lock_conn();
    return sql::in_transaction(lock.conn(), [&](sql::Connection& conn) -> Unit {
        return update_project_row(conn, input.project_id,
                                  "UPDATE projects SET ai_task_description_mode = ?1, "
                                  "ai_default_include_project_notes = ?2, updated_at = ?3 WHERE id = ?4",
                                  mode, input.ai_default_include_project_notes, now_string(), input.project_id);
    });
}

Unit ProjectStore::update_project_background_image(std::int64_t project_id, std::string_view path) {
    // A blank path is stored as an empty string. The path is not checked against the file system.
    const std::string trimmed(text::trim(path));
    auto lock = db().lock_conn();
    return sql::in_transaction(lock.conn(), [&](sql::Connection& conn) -> Unit {
        return update_project_row(conn, project_id,
                                  "UPDATE projects SET background_image_path = ?1, updated_at = ?2 WHERE id = ?3",
                                  trimmed, now_string(), project_id);
    });
}

// Counts across all projects, including the one a caller may be editing, whereas
// `update_project_settings` leaves that one out. A prefix that fails validation is returned as an
// error, not as false.
Result<bool> ProjectStore::display_id_prefix_exists(std::string_view prefix) {
    const auto normalized = TRY(validation::display_id_prefix(prefix));
    auto lock = db().lock_conn();
    const auto count =
        TRY(sql::query_one(lock.conn(), "SELECT COUNT(*) FROM projects WHERE UPPER(display_id_prefix) = UPPER(?1)",
                           sql::first_int64, normalized));
    return count >= 1;
}

}  // namespace core
