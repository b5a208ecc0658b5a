#pragma once

#include <cstdint>
#include <string>

#include "core/store/base_types.h"
#include "base/error.h"
#include "base/json.h"
#include "core/store/sqlite.h"

namespace core {

// The application settings row as every reader sees it.
struct AppSettingsSummary {
    std::string app_context_markdown;
    std::string folder_open_app;
    bool mcp_enabled = false;
    std::int64_t mcp_port = 0;
    std::string mcp_token;
    std::string theme;
    std::string claude_path;
    std::string codex_path;
    std::string task_titler;
    bool deep_link_fallback = false;
    std::int64_t home_project_id = 0;
    bool task_details_rail_hidden = false;
    std::int64_t task_list_width = 0;
    std::int64_t task_detail_description_width = 0;
    std::string markdown_editor_mode;
    std::string markdown_editor_font_family;
    std::string markdown_editor_font_size;
    std::string markdown_editor_max_image_height;
    bool markdown_toc_hidden = false;
    std::int64_t markdown_description_toc_width = 0;
    std::int64_t markdown_artifact_toc_width = 0;
    std::int64_t project_accent_border_width = 0;
    bool slowdown_profiler_enabled = false;
    bool terminal_tmux_enabled = false;
    std::string external_terminal_openers;

    bool operator==(const AppSettingsSummary&) const = default;
};

// The settings screen's form. The store checks, trims and clamps it; the port, the token, the
// widths, the editor mode and the panel flags have setters of their own.
struct AppSettingsUpdate {
    bool mcp_enabled = false;
    std::string theme;
    std::string claude_path;
    std::string codex_path;
    std::string task_titler;
    bool deep_link_fallback = false;
    std::int64_t home_project_id = 0;
    std::int64_t project_accent_border_width = 0;
    bool slowdown_profiler_enabled = false;
    bool terminal_tmux_enabled = false;
    std::string external_terminal_openers;
    std::string folder_open_app;
    std::string app_context_markdown;
    std::string markdown_editor_font_family;
    std::string markdown_editor_font_size;
    std::string markdown_editor_max_image_height;
};

// Written like the read records: keys in field order, or sorted as a dynamic value.
OrderedJson ipc_json(const AppSettingsSummary& settings);
std::string ipc_text(const AppSettingsSummary& settings);
Json json_value(const AppSettingsSummary& settings);

namespace settings {

// Creates the row on first use with a fresh MCP token, and gives a row whose token is blank a
// new one; a usable token is never changed here.
Unit ensure_app_settings_locked(sql::Connection& conn);
Result<AppSettingsSummary> app_settings_locked(sql::Connection& conn);

}  // namespace settings
}  // namespace core
