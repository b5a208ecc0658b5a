#pragma once

#include <memory>

#include "commands/app_handle.h"
#include "commands/command_error.h"
#include "commands/mcp_settings.h"
#include "commands/models/settings_records.h"
#include "core/db.h"
#include "core/projects/settings.h"

// The application settings row: the settings form and the layout values the windows keep.
// Every command answers the whole row after its change and sends one "settings:changed".
namespace commands {

CommandResult<core::AppSettingsSummary> update_app_settings_in_db(core::AppDb& db,
                                                                  const models::UpdateAppSettingsCommand& input);
CommandResult<core::AppSettingsSummary> load_app_settings_from_db(core::AppDb& db);
CommandResult<core::AppSettingsSummary> regenerate_mcp_token_in_db(core::AppDb& db);
CommandResult<core::AppSettingsSummary> set_task_list_width_in_db(core::AppDb& db, const models::SetTaskListWidthCommand& input);
CommandResult<core::AppSettingsSummary> set_markdown_toc_width_in_db(core::AppDb& db, const models::SetMarkdownTocWidthCommand& input);
CommandResult<core::AppSettingsSummary> set_markdown_toc_hidden_in_db(core::AppDb& db, const models::SetMarkdownTocHiddenCommand& input);
CommandResult<core::AppSettingsSummary> set_markdown_editor_mode_in_db(core::AppDb& db, const models::SetMarkdownEditorModeCommand& input);
CommandResult<core::AppSettingsSummary> set_task_details_rail_hidden_in_db(core::AppDb& db, const models::SetTaskDetailsRailHiddenCommand& input);
CommandResult<core::AppSettingsSummary> set_task_detail_description_width_in_db(core::AppDb& db, const models::SetTaskDetailDescriptionWidthCommand& input);

// Saves the form, then re-applies the MCP settings; a failure there fails the command though
// the form stays saved. Answers the settings in force (with a moved MCP port, if it moved).
CommandResult<core::AppSettingsSummary> update_app_settings(const std::shared_ptr<AppHandle>& app, core::AppDb& db,
                                                            McpSettingsApplier& mcp,
                                                            const models::UpdateAppSettingsCommand& input);
// The running MCP server reads the token per request, so nothing is re-applied.
CommandResult<core::AppSettingsSummary> regenerate_mcp_token(AppHandle& app, core::AppDb& db);
CommandResult<core::AppSettingsSummary> set_task_list_width(AppHandle& app, core::AppDb& db,
                                                            const models::SetTaskListWidthCommand& input);
CommandResult<core::AppSettingsSummary> set_markdown_toc_width(AppHandle& app, core::AppDb& db,
                                                               const models::SetMarkdownTocWidthCommand& input);
CommandResult<core::AppSettingsSummary> set_markdown_toc_hidden(AppHandle& app, core::AppDb& db,
                                                                const models::SetMarkdownTocHiddenCommand& input);
CommandResult<core::AppSettingsSummary> set_markdown_editor_mode(AppHandle& app, core::AppDb& db,
                                                                 const models::SetMarkdownEditorModeCommand& input);
CommandResult<core::AppSettingsSummary> set_task_details_rail_hidden(
    AppHandle& app, core::AppDb& db, const models::SetTaskDetailsRailHiddenCommand& input);
CommandResult<core::AppSettingsSummary> set_task_detail_description_width(
    AppHandle& app, core::AppDb& db, const models::SetTaskDetailDescriptionWidthCommand& input);

}  // namespace commands
