/*
 * Reads and updates the application settings, kept in the single `app_settings` row with id 1. A
 * setter first checks or clamps its input, then hands one UPDATE to `update_row`, which goes
 * through `write_settings` to lock, ensure the row, write and read back. `app_settings` takes a
 * different path: it tries a read connection first and takes the store lock only when the row or
 * its token is not there yet.
 */
#include <algorithm>

#include "core/db.h"
#include "core/projects/settings.h"
#include "core/store/base_types.h"
#include "base/text.h"
#include "base/timestamp.h"
#include "base/uuid.h"
#include "core/store/validation.h"

namespace core {
namespace {

// Ensure, write, read back, all under one lock; `write` is one autocommit statement. Inputs are
// checked before this runs, so a refusal neither writes nor creates the row.
template <typename Write>
Result<AppSettingsSummary> write_settings(AppDb& db, Write write) {
    // Held until the return, so the summary read back reflects this write and not a later one made
    // under the same lock.
    auto lock = db.lock_conn();
    // Has to come before the write: an UPDATE with no row to match changes nothing and raises no
    // error.
    TRY(settings::ensure_app_settings_locked(lock.conn()));
    TRY(write(lock.conn(), now_string()));
    return settings::app_settings_locked(lock.conn());
}

// Binds `args` in order and the timestamp last, so the SQL must number `updated_at` one past its
// own values: ?2 after one value, ?17 after sixteen.
template <typename... Args>
Result<AppSettingsSummary> update_row(AppDb& db, std::string_view sql, const Args&... args) {
    return write_settings(db, [&](sql::Connection& conn, const std::string& now) -> Unit {
        // The changed-row count is dropped, as the ensure step has already run under the same
        // lock.
        TRY(sql::execute(conn, sql, args..., now));
        return {};
    });
}

}  // namespace

Result<AppSettingsSummary> ProjectStore::app_settings() {
    // Nearly always the row is there with its token: then one read serves, beside any write.
    {
        auto reading = db().read_conn();
        auto current = settings::app_settings_locked(reading.conn());
        // A failed read is not returned; like a blank token, it falls through to the locked path.
        if (current && !text::trim(current->mcp_token).empty()) return current;
    }
    auto lock = db().lock_conn();
    // Read again under the lock, because another caller may have created the row or token since
    // the first read.
    auto current = settings::app_settings_locked(lock.conn());
    if (current && !text::trim(current->mcp_token).empty()) return current;
    TRY(settings::ensure_app_settings_locked(lock.conn()));
    return settings::app_settings_locked(lock.conn());
}

// Saves the settings form as one statement. The MCP port and token, the pane widths and the editor
// mode are not part of it and keep their values; they have setters of their own.
Result<AppSettingsSummary> ProjectStore::update_app_settings(const AppSettingsUpdate& update) {
    const auto theme = TRY(validation::theme_label(update.theme));
    const auto claude_path = TRY(validation::required_text("Claude path", update.claude_path));
    const auto codex_path = TRY(validation::required_text("Codex path", update.codex_path));
    const auto task_titler = TRY(validation::task_titler_label(update.task_titler));
    const auto openers = TRY(validation::required_text("External terminal openers", update.external_terminal_openers));
    const auto folder_open_app = TRY(validation::required_text("folder open app", update.folder_open_app));
    // Out-of-range widths are pulled to the nearest bound: 0 becomes 1 and 20 becomes 12.
    const std::int64_t border_width = std::clamp<std::int64_t>(update.project_accent_border_width, 1, 12);
    // Negative ids collapse to 0.
    const std::int64_t home_project_id = std::max<std::int64_t>(update.home_project_id, 0);
    // These four texts are only trimmed, so a blank one is stored as an empty string instead of
    // being refused.
    const std::string context(text::trim(update.app_context_markdown));
    const std::string font_family(text::trim(update.markdown_editor_font_family));
    const std::string font_size(text::trim(update.markdown_editor_font_size));
    const std::string image_height(text::trim(update.markdown_editor_max_image_height));
    // Binding is by position: the arguments must stay in the order of ?1 to ?16 when a column is
    // added or moved.
    return update_row(db(),
                      "UPDATE app_settings SET mcp_enabled = ?1, theme = ?2, claude_path = ?3, codex_path = ?4, "
                      "task_titler = ?5, deep_link_fallback = ?6, home_project_id = ?7, "
                      "project_accent_border_width = ?8, slowdown_profiler_enabled = ?9, "
                      "terminal_tmux_enabled = ?10, external_terminal_openers = ?11, folder_open_app = ?12, "
                      "app_context_markdown = ?13, markdown_editor_font_family = ?14, "
                      "markdown_editor_font_size = ?15, markdown_editor_max_image_height = ?16, updated_at = ?17 "
                      "WHERE id = 1",
                      update.mcp_enabled, theme, claude_path, codex_path, task_titler, update.deep_link_fallback,
                      home_project_id, border_width, update.slowdown_profiler_enabled, update.terminal_tmux_enabled,
                      openers, folder_open_app, context, font_family, font_size, image_height);
}

// A bad port is refused, not clamped as the widths are: 0 and 65536 both return an error before
// the lock is taken.
Result<AppSettingsSummary> ProjectStore::set_mcp_port(std::int64_t port) {
    if (port < 1 || port > 65535) return invalid_input("MCP port must be between 1 and 65535: " + std::to_string(port));
    return update_row(db(), "UPDATE app_settings SET mcp_port = ?1, updated_at = ?2 WHERE id = 1", port);
}

Result<AppSettingsSummary> ProjectStore::regenerate_mcp_token() {
    return update_row(db(), "UPDATE app_settings SET mcp_token = ?1, updated_at = ?2 WHERE id = 1", new_uuid_v4());
}

// Clamped to 260..520, so 100 is stored as 260.
Result<AppSettingsSummary> ProjectStore::set_task_list_width(std::int64_t width) {
    return update_row(db(), "UPDATE app_settings SET task_list_width = ?1, updated_at = ?2 WHERE id = 1",
                      std::clamp<std::int64_t>(width, 260, 520));
}

Result<AppSettingsSummary> ProjectStore::set_markdown_toc_width(std::string_view target, std::int64_t width) {
    // The column comes from this fixed pair, never from the input text itself.
    std::string_view sql;
    // The match is exact and case-sensitive; "Description" is refused as unknown.
    if (target == "description")
        sql = "UPDATE app_settings SET markdown_description_toc_width = ?1, updated_at = ?2 WHERE id = 1";
    else if (target == "artifact")
        sql = "UPDATE app_settings SET markdown_artifact_toc_width = ?1, updated_at = ?2 WHERE id = 1";
    else
        return invalid_input("unknown markdown TOC width target: " + std::string(target));
    // Both targets share the range 120..360: 90 becomes 120 and 400 becomes 360.
    return update_row(db(), sql, std::clamp<std::int64_t>(width, 120, 360));
}

Result<AppSettingsSummary> ProjectStore::set_markdown_toc_hidden(bool hidden) {
    return update_row(db(), "UPDATE app_settings SET markdown_toc_hidden = ?1, updated_at = ?2 WHERE id = 1", hidden);
}

Result<AppSettingsSummary> ProjectStore::set_markdown_editor_mode(std::string_view mode) {
    // The label that validation returns is stored, not the caller's text.
    const auto label = TRY(validation::markdown_editor_mode_label(mode));
    return update_row(db(), "UPDATE app_settings SET markdown_editor_mode = ?1, updated_at = ?2 WHERE id = 1", label);
}

Result<AppSettingsSummary> ProjectStore::set_task_details_rail_hidden(bool hidden) {
    return update_row(db(), "UPDATE app_settings SET task_details_rail_hidden = ?1, updated_at = ?2 WHERE id = 1",
                      hidden);
}

// Clamped to 320..760, so 1000 is stored as 760.
Result<AppSettingsSummary> ProjectStore::set_task_detail_description_width(std::int64_t width) {
    return update_row(db(), "UPDATE app_settings SET task_detail_description_width = ?1, updated_at = ?2 WHERE id = 1",
                      std::clamp<std::int64_t>(width, 320, 760));
}

}  // namespace core
