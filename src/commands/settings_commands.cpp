/*
 * Reads and changes the application settings for the command layer, in two tiers. The functions
 * ending in _in_db only call the database and turn its result into a command result, without
 * telling anyone. Those that take the application handle call their _in_db partner first and then
 * emit a settings-changed event with a change type of their own. The full settings form takes a
 * longer path, since the MCP server has to apply the saved values before the event goes out.
 * Successful calls answer with a complete settings summary, not just the changed value.
 */
#include "commands/settings_commands.h"

#include <utility>

#include "commands/events.h"

namespace commands {

namespace {

// The database call is an argument, so it has already run when this function starts. If it failed,
// its error is returned and no event goes out. If emitting fails, the caller gets that error
// instead of the settings, although the database call succeeded.
CommandResult<core::AppSettingsSummary> announce(AppHandle& app, CommandResult<core::AppSettingsSummary> half,
                                                 std::string_view change_type) {
    auto settings = TRY(std::move(half));
    TRY(emit_settings_changed(app, change_type));
    return settings;
}

}  // namespace

// Copies the command's fields one by one into the database's own form. A field added to the
// command must be copied here too, or the database never sees it. Values are not checked or
// changed on the way. Panel widths, visibility and the editor mode are not in this form; they have
// setters of their own below.
CommandResult<core::AppSettingsSummary> update_app_settings_in_db(core::AppDb& db,
                                                                  const models::UpdateAppSettingsCommand& input) {
    core::AppSettingsUpdate form;
    form.mcp_enabled = input.mcp_enabled;
    form.theme = input.theme;
    form.claude_path = input.claude_path;
    form.codex_path = input.codex_path;
    form.task_titler = input.task_titler;
    form.deep_link_fallback = input.deep_link_fallback;
    form.home_project_id = input.home_project_id;
    form.project_accent_border_width = input.project_accent_border_width;
    form.slowdown_profiler_enabled = input.slowdown_profiler_enabled;
    form.terminal_tmux_enabled = input.terminal_tmux_enabled;
    form.external_terminal_openers = input.external_terminal_openers;
    form.folder_open_app = input.folder_open_app;
    form.app_context_markdown = input.app_context_markdown;
    form.markdown_editor_font_family = input.markdown_editor_font_family;
    form.markdown_editor_font_size = input.markdown_editor_font_size;
    form.markdown_editor_max_image_height = input.markdown_editor_max_image_height;
    return as_command_result(db.update_app_settings(form));
}

// A plain read, so it has no partner that emits an event.
CommandResult<core::AppSettingsSummary> load_app_settings_from_db(core::AppDb& db) {
    return as_command_result(db.app_settings());
}

CommandResult<core::AppSettingsSummary> regenerate_mcp_token_in_db(core::AppDb& db) {
    return as_command_result(db.regenerate_mcp_token());
}

// The width is passed on as it came, with no limits applied here. Callers should use the returned
// summary, not their input, as the state now in force.
CommandResult<core::AppSettingsSummary> set_task_list_width_in_db(core::AppDb& db, const models::SetTaskListWidthCommand& input) {
    return as_command_result(db.set_task_list_width(input.width));
}

// The target says which width is meant and goes to the database together with the value.
CommandResult<core::AppSettingsSummary> set_markdown_toc_width_in_db(core::AppDb& db, const models::SetMarkdownTocWidthCommand& input) {
    return as_command_result(db.set_markdown_toc_width(input.target, input.width));
}

CommandResult<core::AppSettingsSummary> set_markdown_toc_hidden_in_db(core::AppDb& db, const models::SetMarkdownTocHiddenCommand& input) {
    return as_command_result(db.set_markdown_toc_hidden(input.hidden));
}

CommandResult<core::AppSettingsSummary> set_markdown_editor_mode_in_db(core::AppDb& db, const models::SetMarkdownEditorModeCommand& input) {
    return as_command_result(db.set_markdown_editor_mode(input.mode));
}

CommandResult<core::AppSettingsSummary> set_task_details_rail_hidden_in_db(core::AppDb& db, const models::SetTaskDetailsRailHiddenCommand& input) {
    return as_command_result(db.set_task_details_rail_hidden(input.hidden));
}

CommandResult<core::AppSettingsSummary> set_task_detail_description_width_in_db(core::AppDb& db, const models::SetTaskDetailDescriptionWidthCommand& input) {
    return as_command_result(db.set_task_detail_description_width(input.width));
}

// Saves, applies and announces in that order, and an error at one step skips the rest. It does not
// use announce because the MCP step has to come between saving and the event. If applying fails,
// the form is already saved but no settings event is emitted from here.
CommandResult<core::AppSettingsSummary> update_app_settings(const std::shared_ptr<AppHandle>& app, core::AppDb& db,
                                                            McpSettingsApplier& mcp,
                                                            const models::UpdateAppSettingsCommand& input) {
    const auto saved = TRY(update_app_settings_in_db(db, input));
    // The server's own events (a moved port) go out before the form's.
    auto in_force = TRY(mcp.apply_settings(app, saved));
    // The answer is what the MCP server reports back, not what was saved, because applying can
    // change a value such as the port.
    TRY(emit_settings_changed(*app, settings_changes::kSettingsChanged));
    return in_force;
}

// Only emits the event; unlike the full form, it does not hand the new settings to the MCP
// applier.
CommandResult<core::AppSettingsSummary> regenerate_mcp_token(AppHandle& app, core::AppDb& db) {
    return announce(app, regenerate_mcp_token_in_db(db), settings_changes::kMcpTokenRegenerated);
}

CommandResult<core::AppSettingsSummary> set_task_list_width(AppHandle& app, core::AppDb& db,
                                                            const models::SetTaskListWidthCommand& input) {
    return announce(app, set_task_list_width_in_db(db, input), settings_changes::kTaskListWidthChanged);
}

// The event carries the change type but not the target, so it is the same whichever width changed.
CommandResult<core::AppSettingsSummary> set_markdown_toc_width(AppHandle& app, core::AppDb& db,
                                                               const models::SetMarkdownTocWidthCommand& input) {
    return announce(app, set_markdown_toc_width_in_db(db, input),
                    settings_changes::kMarkdownTocWidthChanged);
}

// Visibility has its own change type, so listeners can tell it from a new width of the same
// element.
CommandResult<core::AppSettingsSummary> set_markdown_toc_hidden(AppHandle& app, core::AppDb& db,
                                                                const models::SetMarkdownTocHiddenCommand& input) {
    return announce(app, set_markdown_toc_hidden_in_db(db, input),
                    settings_changes::kMarkdownTocVisibilityChanged);
}

CommandResult<core::AppSettingsSummary> set_markdown_editor_mode(AppHandle& app, core::AppDb& db,
                                                                 const models::SetMarkdownEditorModeCommand& input) {
    return announce(app, set_markdown_editor_mode_in_db(db, input), settings_changes::kMarkdownEditorModeChanged);
}

// The flag means hidden, although the change type speaks of visibility: true is stored as hidden
// and is not inverted on the way.
CommandResult<core::AppSettingsSummary> set_task_details_rail_hidden(
    AppHandle& app, core::AppDb& db, const models::SetTaskDetailsRailHiddenCommand& input) {
    return announce(app, set_task_details_rail_hidden_in_db(db, input),
                    settings_changes::kTaskDetailsRailVisibilityChanged);
}

CommandResult<core::AppSettingsSummary> set_task_detail_description_width(
    AppHandle& app, core::AppDb& db, const models::SetTaskDetailDescriptionWidthCommand& input) {
    return announce(app, set_task_detail_description_width_in_db(db, input),
                    settings_changes::kTaskDetailDescriptionWidthChanged);
}

}  // namespace commands
