/*
 * Answers which project a project or task really draws its values from, and keeps the order of a
 * parent's children. Both walks climb one row per query and end at a deciding row, a missing link,
 * a repeated id or the step limit. `project_by_id_locked` builds on the project walk to replace
 * the stored folder with the effective one.
 */
#include "core/projects/project_links.h"

#include <unordered_set>

#include "core/tasks/todo_rows.h"

namespace core::project_links {
namespace {

// Deeper chains than this stop where they are; no store operation builds them.
constexpr int kMaxInheritSteps = 100;

}  // namespace

// If project 7 inherits from 3 and 3 does not inherit, the walk stops at 3 and returns its folder
// and notes, with 3 as owner.
Result<EffectiveProjectDir> effective_project_dir_and_notes(sql::Connection& conn, std::int64_t project_id) {
    std::int64_t current = project_id;
    // The start counts as visited, so a cycle leading back to it ends the walk as well.
    std::unordered_set<std::int64_t> visited{current};
    for (int step = 1; step <= kMaxInheritSteps; ++step) {
        const auto inherits = TRY(
            sql::query_optional(conn, "SELECT inherit_parent FROM projects WHERE id = ?1", sql::first_int64, current));
        // A missing row also stops here; the final query then reports it.
        if (!inherits || *inherits == 0) break;
        // Edges of kind 'link' are skipped, since they pass on neither folder nor notes.
        const auto parent = TRY(sql::query_optional(
            conn,
            "SELECT parent_project_id FROM project_links WHERE child_project_id = ?1 AND kind = 'subproject' "
            "LIMIT 1",
            sql::first_int64, current));
        // `insert` tests and records in one call. Without a new parent to climb to, the current
        // project counts as the owner even though its flag is set.
        if (!parent || !visited.insert(*parent).second) break;
        current = *parent;
    }
    return sql::query_one(
        conn, "SELECT working_directory, notes_markdown, id FROM projects WHERE id = ?1",
        [](const sql::Row& row) {
            return EffectiveProjectDir{row.text(0), row.text(1), row.int64(2)};
        },
        current);
}

// If task 9 has no context project and its parent 5 has context project 2, the result is 2.
Result<std::int64_t> todo_effective_project_id(sql::Connection& conn, std::int64_t todo_id) {
    std::int64_t current = todo_id;
    std::unordered_set<std::int64_t> visited{current};
    for (int step = 0; step < kMaxInheritSteps; ++step) {
        struct Links {
            std::optional<std::int64_t> context_project_id;
            std::optional<std::int64_t> parent_id;
        };
        const auto links = TRY(sql::query_optional(
            conn, "SELECT context_project_id, parent_id FROM todos WHERE id = ?1",
            [](const sql::Row& row) {
                return Links{row.optional_int64(0), row.optional_int64(1)};
            },
            current));
        if (!links) break;
        // Checked before climbing, so a task's own context project wins over that of its
        // ancestors.
        if (links->context_project_id) return *links->context_project_id;
        if (!links->parent_id || !visited.insert(*links->parent_id).second) break;
        current = *links->parent_id;
    }
    // Asks for the starting task, not the ancestor where the walk ended.
    return todo_rows::query_todo(conn, "SELECT project_id FROM todos WHERE id = ?1", sql::first_int64, todo_id);
}

Result<std::int64_t> next_project_link_position(sql::Connection& conn, std::int64_t parent_project_id) {
    // MAX over no rows is NULL, which COALESCE turns into 0; positions 0, 1 and 4 give 5.
    return sql::query_one(conn, "SELECT COALESCE(MAX(position) + 1, 0) FROM project_links WHERE parent_project_id = ?1",
                          sql::first_int64, parent_project_id);
}

Result<std::vector<std::int64_t>> ordered_project_link_child_ids(sql::Connection& conn,
                                                                 std::int64_t parent_project_id) {
    // The id breaks ties, so equal positions still give one fixed order to renumber from.
    return sql::query_all(conn,
                          "SELECT child_project_id FROM project_links WHERE parent_project_id = ?1 "
                          "ORDER BY position ASC, child_project_id ASC",
                          sql::first_int64, parent_project_id);
}

Result<Project> project_by_id_locked(sql::Connection& conn, std::int64_t project_id) {
    auto project = TRY(sql::query_one(
        conn,
        "SELECT id, name, client, working_directory, display_id_prefix, actions_directory, "
        "project_folder_open_app, main_branch, ai_default_include_project_notes, ai_default_provider, "
        "terminal_wsl_enabled FROM projects WHERE id = ?1",
        [](const sql::Row& row) {
            // Filled by position: the SELECT columns and the fields of `Project` must keep the
            // same order.
            return Project{row.int64(0), row.text(1), row.text(2),    row.text(3),          row.text(4),    row.text(5),
                           row.text(6),  row.text(7), row.boolean(8), row.optional_text(9), row.boolean(10)};
        },
        project_id));
    // For a project that does not inherit, the walk stops at once and yields the same folder.
    project.working_directory = TRY(effective_project_dir_and_notes(conn, project_id)).working_directory;
    return project;
}

}  // namespace core::project_links
