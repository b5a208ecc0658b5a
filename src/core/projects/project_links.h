#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/store/base_types.h"
#include "base/error.h"
#include "core/store/sqlite.h"

namespace core {

// One project as the store's operations use it; never written as JSON. The working directory
// is the effective one (inherited over a "subproject" edge when the project inherits).
struct Project {
    std::int64_t id = 0;
    std::string name;
    std::string client;
    std::string working_directory;
    std::string display_id_prefix;
    std::string actions_directory;
    std::string project_folder_open_app;
    std::string main_branch;
    bool ai_default_include_project_notes = false;
    std::optional<std::string> ai_default_provider;
    bool terminal_wsl_enabled = false;

    bool operator==(const Project&) const = default;
};

// The input of project creation, stored as received.
struct NewProject {
    std::string name;
    std::string working_directory;
    std::string display_id_prefix;
    std::string actions_directory;
    std::optional<std::int64_t> parent_project_id;
    bool inherit_parent = false;
};

// The project settings form. The store checks and normalises every value; the two AI fields
// travel with the form but the settings update does not store them.
struct ProjectSettingsUpdate {
    std::int64_t project_id = 0;
    std::string name;
    std::string client;
    std::string working_directory;
    std::string display_id_prefix;
    std::string actions_directory;
    std::string project_folder_open_app;
    std::string main_branch;
    bool terminal_wsl_enabled = false;
    bool ai_default_include_project_notes = false;
    std::optional<std::string> ai_default_provider;
    bool inherit_parent = false;
};

struct ProjectPromptSettingsUpdate {
    std::int64_t project_id = 0;
    std::string ai_task_description_mode;
    bool ai_default_include_project_notes = false;
};

// The working directory and notes a project shows, and the project that owns both.
struct EffectiveProjectDir {
    std::string working_directory;
    std::string notes_markdown;
    std::int64_t owner_project_id = 0;

    bool operator==(const EffectiveProjectDir&) const = default;
};

// Shared routines; they run on the caller's connection or transaction and never lock.
namespace project_links {

// An inheriting project walks up its "subproject" edges (at most 100 steps, never through a
// project twice) to the first that does not inherit. A missing owner is the no-rows error.
Result<EffectiveProjectDir> effective_project_dir_and_notes(sql::Connection& conn, std::int64_t project_id);

// The nearest context project up the task's parent chain, else the task's own project; a missing
// task is `todo_not_found`.
Result<std::int64_t> todo_effective_project_id(sql::Connection& conn, std::int64_t todo_id);

// One past the largest position among the parent's edges; 0 without children.
Result<std::int64_t> next_project_link_position(sql::Connection& conn, std::int64_t parent_project_id);

// Children by position, then by id.
Result<std::vector<std::int64_t>> ordered_project_link_child_ids(sql::Connection& conn, std::int64_t parent_project_id);

// A missing project is the no-rows error.
Result<Project> project_by_id_locked(sql::Connection& conn, std::int64_t project_id);

}  // namespace project_links
}  // namespace core
