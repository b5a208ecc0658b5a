#include "commands/models/settings_records.h"

#include "commands/models/defaults.h"

namespace commands::models {

const RecordReader<UpdateAppSettingsCommand>& UpdateAppSettingsCommand::reader() {
    using R = UpdateAppSettingsCommand;
    static const RecordReader<R> table("UpdateAppSettingsCommand", {
        field<&R::app_context_markdown>("appContextMarkdown", defaulted(DefaultValue::empty_text())),
        field<&R::folder_open_app>("folderOpenApp", defaulted(DefaultValue::text_from(&default_folder_open_app))),
        field<&R::mcp_enabled>("mcpEnabled", kRequired),
        field<&R::theme>("theme", kRequired),
        field<&R::claude_path>("claudePath", kRequired),
        field<&R::codex_path>("codexPath", kRequired),
        field<&R::task_titler>("taskTitler", kRequired),
        field<&R::deep_link_fallback>("deepLinkFallback", kRequired),
        field<&R::home_project_id>("homeProjectId", kRequired),
        field<&R::project_accent_border_width>("projectAccentBorderWidth", kRequired),
        field<&R::slowdown_profiler_enabled>("slowdownProfilerEnabled", kRequired),
        field<&R::terminal_tmux_enabled>("terminalTmuxEnabled", kRequired),
        field<&R::external_terminal_openers>("externalTerminalOpeners", kRequired),
        field<&R::markdown_editor_font_family>("markdownEditorFontFamily", defaulted(DefaultValue::text_from(&default_markdown_editor_font_family))),
        field<&R::markdown_editor_font_size>("markdownEditorFontSize", defaulted(DefaultValue::text_from(&default_markdown_editor_font_size))),
        field<&R::markdown_editor_max_image_height>("markdownEditorMaxImageHeight", defaulted(DefaultValue::text_from(&default_markdown_editor_max_image_height))),
    });
    return table;
}

// Layout settings.

const RecordReader<SetTaskListWidthCommand>& SetTaskListWidthCommand::reader() {
    using R = SetTaskListWidthCommand;
    static const RecordReader<R> table("SetTaskListWidthCommand", {
        field<&R::width>("width", kRequired),
    });
    return table;
}

const RecordReader<SetTaskDetailDescriptionWidthCommand>& SetTaskDetailDescriptionWidthCommand::reader() {
    using R = SetTaskDetailDescriptionWidthCommand;
    static const RecordReader<R> table("SetTaskDetailDescriptionWidthCommand", {
        field<&R::width>("width", kRequired),
    });
    return table;
}

const RecordReader<SetMarkdownTocWidthCommand>& SetMarkdownTocWidthCommand::reader() {
    using R = SetMarkdownTocWidthCommand;
    static const RecordReader<R> table("SetMarkdownTocWidthCommand", {
        field<&R::target>("target", kRequired),
        field<&R::width>("width", kRequired),
    });
    return table;
}

const RecordReader<SetMarkdownTocHiddenCommand>& SetMarkdownTocHiddenCommand::reader() {
    using R = SetMarkdownTocHiddenCommand;
    static const RecordReader<R> table("SetMarkdownTocHiddenCommand", {
        field<&R::hidden>("hidden", kRequired),
    });
    return table;
}

const RecordReader<SetTaskDetailsRailHiddenCommand>& SetTaskDetailsRailHiddenCommand::reader() {
    using R = SetTaskDetailsRailHiddenCommand;
    static const RecordReader<R> table("SetTaskDetailsRailHiddenCommand", {
        field<&R::hidden>("hidden", kRequired),
    });
    return table;
}

const RecordReader<SetMarkdownEditorModeCommand>& SetMarkdownEditorModeCommand::reader() {
    using R = SetMarkdownEditorModeCommand;
    static const RecordReader<R> table("SetMarkdownEditorModeCommand", {
        field<&R::mode>("mode", kRequired),
    });
    return table;
}
}  // namespace commands::models
