#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/worktrees/actions.h"
#include "core/sessions/agent_sessions.h"
#include "core/store/base_types.h"
#include "base/error.h"
#include "core/store/models.h"
#include "core/projects/project_links.h"
#include "core/read/read_models.h"
#include "core/projects/settings.h"
#include "core/read/snapshot.h"
#include "core/store/sqlite.h"
#include "core/tasks/time_tracking.h"
#include "core/tasks/todo_fields.h"
#include "core/worktrees/worktrees.h"

namespace core {

class AppDb;

// Projects, their links and settings, and the application settings row.
// Part of `AppDb`: every method takes the store lock once for its whole run.
class ProjectStore {
public:
    // Projects and project links
    Result<Project> get_project(std::int64_t project_id);
    // Creates the project "Active" and most recently used, under its parent when one is given.
    Result<Project> create_project(const NewProject& input);
    // Shows an existing project under a further parent; refuses cycles and subprojects.
    Unit link_project(std::int64_t parent_project_id, std::int64_t child_project_id);
    // Removing a "subproject" edge ends inheritance: the child keeps the folder it used.
    Unit unlink_project(std::int64_t parent_project_id, std::int64_t child_project_id);
    Unit reorder_project_link(std::int64_t parent_project_id, std::int64_t child_project_id, std::int64_t new_index);
    Unit record_project_use(std::int64_t project_id);
    // Lands on the project that owns the notes the project shows.
    Unit update_project_notes(std::int64_t project_id, std::string_view notes_markdown);
    Unit update_project_status(std::int64_t project_id, std::string_view status);
    Unit update_project_settings(const ProjectSettingsUpdate& input);
    Unit update_project_prompt_settings(const ProjectPromptSettingsUpdate& input);
    Unit update_project_background_image(std::int64_t project_id, std::string_view path);
    // Compared without regard to ASCII case, after normalising the prefix.
    Result<bool> display_id_prefix_exists(std::string_view prefix);

    // Settings
    // Every settings operation first creates the row (with a fresh MCP token) when missing and
    // returns the settings as they are after its write.
    Result<AppSettingsSummary> app_settings();
    Result<AppSettingsSummary> update_app_settings(const AppSettingsUpdate& input);
    Result<AppSettingsSummary> set_mcp_port(std::int64_t port);
    Result<AppSettingsSummary> regenerate_mcp_token();
    Result<AppSettingsSummary> set_task_list_width(std::int64_t width);
    // `target` is "description" or "artifact".
    Result<AppSettingsSummary> set_markdown_toc_width(std::string_view target, std::int64_t width);
    Result<AppSettingsSummary> set_markdown_toc_hidden(bool hidden);
    Result<AppSettingsSummary> set_markdown_editor_mode(std::string_view mode);
    Result<AppSettingsSummary> set_task_details_rail_hidden(bool hidden);
    Result<AppSettingsSummary> set_task_detail_description_width(std::int64_t width);

protected:
    ProjectStore() = default;
    ~ProjectStore() = default;

private:
    AppDb& db();
};

}  // namespace core
