/*
 * Value types that carry application and layout settings from JSON to the commands. Their reader()
 * tables decide which keys may be missing. No member is optional, so a command finds a value in
 * each of them and can't see whether it was sent or came from a default.
 */
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "commands/models/record_binding.h"

// Argument records of the application and layout settings commands.
namespace commands::models {

struct UpdateAppSettingsCommand {
    std::string app_context_markdown{};
    // The empty initial text is not what a missing key gives: reading then takes the result of
    // default_folder_open_app(), so a fresh record and one read from JSON can differ.
    std::string folder_open_app{};
    bool mcp_enabled = false;
    std::string theme{};
    std::string claude_path{};
    std::string codex_path{};
    std::string task_titler{};
    bool deep_link_fallback = false;
    std::int64_t home_project_id = 0;
    std::int64_t project_accent_border_width = 0;
    bool slowdown_profiler_enabled = false;
    bool terminal_tmux_enabled = false;
    std::string external_terminal_openers{};
    std::string markdown_editor_font_family{};
    // Held as text, so the JSON must carry a string such as "14" and not the number 14, and
    // arithmetic needs a conversion first.
    std::string markdown_editor_font_size{};
    std::string markdown_editor_max_image_height{};

    static const RecordReader<UpdateAppSettingsCommand>& reader();
    bool operator==(const UpdateAppSettingsCommand&) const = default;
};

// Layout settings.

struct SetTaskListWidthCommand {
    std::int64_t width = 0;

    static const RecordReader<SetTaskListWidthCommand>& reader();
    bool operator==(const SetTaskListWidthCommand&) const = default;
};

struct SetTaskDetailDescriptionWidthCommand {
    std::int64_t width = 0;

    static const RecordReader<SetTaskDetailDescriptionWidthCommand>& reader();
    bool operator==(const SetTaskDetailDescriptionWidthCommand&) const = default;
};

struct SetMarkdownTocWidthCommand {
    std::string target{};
    std::int64_t width = 0;

    static const RecordReader<SetMarkdownTocWidthCommand>& reader();
    bool operator==(const SetMarkdownTocWidthCommand&) const = default;
};

struct SetMarkdownTocHiddenCommand {
    bool hidden = false;

    static const RecordReader<SetMarkdownTocHiddenCommand>& reader();
    bool operator==(const SetMarkdownTocHiddenCommand&) const = default;
};

struct SetTaskDetailsRailHiddenCommand {
    bool hidden = false;

    static const RecordReader<SetTaskDetailsRailHiddenCommand>& reader();
    bool operator==(const SetTaskDetailsRailHiddenCommand&) const = default;
};

struct SetMarkdownEditorModeCommand {
    // Any string fits the type, so a mode that nobody knows has to be dealt with where the record
    // is used.
    std::string mode{};

    static const RecordReader<SetMarkdownEditorModeCommand>& reader();
    bool operator==(const SetMarkdownEditorModeCommand&) const = default;
};
}  // namespace commands::models
