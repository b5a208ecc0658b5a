/*
 * Keeps the application settings in a single table row, id 1: one function creates or repairs that
 * row, another reads it into a summary, and a field list turns the summary into JSON. The ensure
 * step has to come before the read, because the read asks for exactly one row and creates nothing.
 * Two orders matter here: JSON keys follow the field list, while the reader's column numbers
 * follow its SELECT. A new setting therefore needs a place in the list, the INSERT defaults, the
 * SELECT and the row mapping.
 */
#include "core/projects/settings.h"

#include "core/projects/terminal_openers.h"
#include "core/read/record_fields.h"
#include "core/store/base_types.h"
#include "base/text.h"
#include "base/timestamp.h"
#include "base/uuid.h"

namespace core::record_fields {

template <>
struct Fields<AppSettingsSummary> {
    using R = AppSettingsSummary;
    // Each entry ties a JSON key to a member by pointer, so this order can differ from the SELECT
    // order further down without mixing values up. A member left out here would still be read from
    // the table but be missing from the JSON.
    static constexpr auto list = std::make_tuple(
        field("appContextMarkdown", &R::app_context_markdown), field("folderOpenApp", &R::folder_open_app),
        field("mcpEnabled", &R::mcp_enabled), field("mcpPort", &R::mcp_port), field("mcpToken", &R::mcp_token),
        field("theme", &R::theme), field("claudePath", &R::claude_path), field("codexPath", &R::codex_path),
        field("taskTitler", &R::task_titler), field("deepLinkFallback", &R::deep_link_fallback),
        field("homeProjectId", &R::home_project_id), field("taskDetailsRailHidden", &R::task_details_rail_hidden),
        field("taskListWidth", &R::task_list_width),
        field("taskDetailDescriptionWidth", &R::task_detail_description_width),
        field("markdownEditorMode", &R::markdown_editor_mode),
        field("markdownEditorFontFamily", &R::markdown_editor_font_family),
        field("markdownEditorFontSize", &R::markdown_editor_font_size),
        field("markdownEditorMaxImageHeight", &R::markdown_editor_max_image_height),
        field("markdownTocHidden", &R::markdown_toc_hidden),
        field("markdownDescriptionTocWidth", &R::markdown_description_toc_width),
        field("markdownArtifactTocWidth", &R::markdown_artifact_toc_width),
        field("projectAccentBorderWidth", &R::project_accent_border_width),
        field("slowdownProfilerEnabled", &R::slowdown_profiler_enabled),
        field("terminalTmuxEnabled", &R::terminal_tmux_enabled),
        field("externalTerminalOpeners", &R::external_terminal_openers));
};

}  // namespace core::record_fields

namespace core {

OrderedJson ipc_json(const AppSettingsSummary& settings) { return record_fields::tree<OrderedJson>(settings); }
std::string ipc_text(const AppSettingsSummary& settings) { return record_fields::text_of(settings); }
Json json_value(const AppSettingsSummary& settings) { return record_fields::tree<Json>(settings); }

namespace settings {

Unit ensure_app_settings_locked(sql::Connection& conn) {
    // Nearly always the row is there with its token: one read, and no write transaction.
    const auto existing =
        TRY(sql::query_optional(conn, "SELECT mcp_token FROM app_settings WHERE id = 1", sql::first_text));
    // A missing row and a token of nothing but whitespace both fall through to the write path.
    if (existing && !text::trim(*existing).empty()) return {};
    const std::string now = now_string();
    // OR IGNORE relies on id being unique: if row 1 exists with a blank token, the insert does
    // nothing and the other settings keep their values. Parameters bind by number, not by position
    // in the text: ?1 is the token, ?2 serves both timestamps, ?3 is the opener list.
    // home_project_id is not named, so a new row takes that column's own default.
    TRY(sql::execute(
        conn,
        "INSERT OR IGNORE INTO app_settings (id, mcp_enabled, mcp_port, mcp_token, theme, claude_path, codex_path, "
        "task_titler, deep_link_fallback, task_details_rail_hidden, task_list_width, "
        "task_detail_description_width, markdown_editor_mode, markdown_editor_font_family, "
        "markdown_editor_font_size, markdown_editor_max_image_height, markdown_toc_hidden, "
        "markdown_description_toc_width, markdown_artifact_toc_width, project_accent_border_width, "
        "slowdown_profiler_enabled, terminal_tmux_enabled, external_terminal_openers, folder_open_app, "
        "app_context_markdown, created_at, updated_at) "
        "VALUES (1, 1, 8787, ?1, 'system', 'claude', 'codex', 'codex-spark', 1, 0, 300, 420, 'rich', "
        "'sans-serif', '12px', 'none', 0, 180, 180, 4, 1, 0, ?3, 'code', '', ?2, ?2)",
        new_uuid_v4(), now, kDefaultExternalTerminalOpeners));
    // Read again rather than assume the UUID above was stored, since an ignored insert discards
    // it. The token in the table is the one that counts.
    const auto token = TRY(sql::query_one(conn, "SELECT mcp_token FROM app_settings WHERE id = 1", sql::first_text));
    if (!text::trim(token).empty()) return {};
    // Reached when the row was already there with a blank token. For a row with token '  ' and
    // theme 'dark', the insert is ignored, the second read is still blank, and this gives it a
    // token while the theme stays 'dark'.
    TRY(sql::execute(conn, "UPDATE app_settings SET mcp_token = ?1, updated_at = ?2 WHERE id = 1", new_uuid_v4(), now));
    return {};
}

Result<AppSettingsSummary> app_settings_locked(sql::Connection& conn) {
    // A font size stored as a number gains its unit while reading: integer 14 becomes '14px', and
    // text such as '12px' passes through unchanged. The stored value is not rewritten.
    return sql::query_one(
        conn,
        "SELECT mcp_enabled, mcp_port, mcp_token, theme, claude_path, codex_path, task_titler, deep_link_fallback, "
        "home_project_id, task_details_rail_hidden, task_list_width, task_detail_description_width, "
        "markdown_editor_mode, markdown_editor_font_family, "
        "CASE WHEN typeof(markdown_editor_font_size) IN ('integer', 'real') "
        "THEN CAST(markdown_editor_font_size AS TEXT) || 'px' ELSE markdown_editor_font_size END, "
        "markdown_editor_max_image_height, markdown_toc_hidden, markdown_description_toc_width, "
        "markdown_artifact_toc_width, project_accent_border_width, slowdown_profiler_enabled, "
        "terminal_tmux_enabled, external_terminal_openers, folder_open_app, app_context_markdown "
        "FROM app_settings WHERE id = 1",
        [](const sql::Row& row) {
            // The numbers below are positions in the SELECT list, so a column inserted in the
            // middle shifts each one after it. Adding new columns at the end avoids renumbering.
            AppSettingsSummary s;
            s.mcp_enabled = row.boolean(0);
            s.mcp_port = row.int64(1);
            s.mcp_token = row.text(2);
            s.theme = row.text(3);
            s.claude_path = row.text(4);
            s.codex_path = row.text(5);
            s.task_titler = row.text(6);
            s.deep_link_fallback = row.boolean(7);
            s.home_project_id = row.int64(8);
            s.task_details_rail_hidden = row.boolean(9);
            s.task_list_width = row.int64(10);
            s.task_detail_description_width = row.int64(11);
            s.markdown_editor_mode = row.text(12);
            s.markdown_editor_font_family = row.text(13);
            // The whole CASE expression counts as one column, number 14.
            s.markdown_editor_font_size = row.text(14);
            s.markdown_editor_max_image_height = row.text(15);
            s.markdown_toc_hidden = row.boolean(16);
            s.markdown_description_toc_width = row.int64(17);
            s.markdown_artifact_toc_width = row.int64(18);
            s.project_accent_border_width = row.int64(19);
            s.slowdown_profiler_enabled = row.boolean(20);
            s.terminal_tmux_enabled = row.boolean(21);
            s.external_terminal_openers = row.text(22);
            s.folder_open_app = row.text(23);
            s.app_context_markdown = row.text(24);
            return s;
        });
}

}  // namespace settings
}  // namespace core
