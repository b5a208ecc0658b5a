/*
 * Turns the JSON arguments of the settings commands into records, with one static table of rows
 * for each record type. An object is matched by key and an array by row position, so both the key
 * texts and the row order belong to the interface. The application settings mix required and
 * defaulted rows, while the layout commands have required rows only.
 */
#include "commands/models/settings_records.h"

#include "commands/models/defaults.h"

namespace commands::models {

const RecordReader<UpdateAppSettingsCommand>& UpdateAppSettingsCommand::reader() {
    using R = UpdateAppSettingsCommand;
    // Eleven of the sixteen rows are required, so this is a whole set of settings and not a patch.
    // The five defaulted rows may be left out, but null is refused for them, since accepts_null()
    // is true only for a default of none. The text functions are stored as pointers and run when a
    // key is absent, not when the table is built. In array form the defaulted rows keep their
    // places, so mcpEnabled is the third element.
    static constexpr Field<R> kFields[] = {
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
        field<&R::markdown_editor_font_family>(
            "markdownEditorFontFamily", defaulted(DefaultValue::text_from(&default_markdown_editor_font_family))),
        field<&R::markdown_editor_font_size>("markdownEditorFontSize",
                                             defaulted(DefaultValue::text_from(&default_markdown_editor_font_size))),
        field<&R::markdown_editor_max_image_height>(
            "markdownEditorMaxImageHeight",
            defaulted(DefaultValue::text_from(&default_markdown_editor_max_image_height))),
    };
    static const RecordReader<R> table("UpdateAppSettingsCommand", kFields);
    return table;
}

// Layout settings.

const RecordReader<SetTaskListWidthCommand>& SetTaskListWidthCommand::reader() {
    using R = SetTaskListWidthCommand;
    static constexpr Field<R> kFields[] = {
        field<&R::width>("width", kRequired),
    };
    static const RecordReader<R> table("SetTaskListWidthCommand", kFields);
    return table;
}

const RecordReader<SetTaskDetailDescriptionWidthCommand>& SetTaskDetailDescriptionWidthCommand::reader() {
    using R = SetTaskDetailDescriptionWidthCommand;
    // The row is the same as for SetTaskListWidthCommand, so {"width": 320} fits both and only the
    // chosen command tells which width is meant.
    static constexpr Field<R> kFields[] = {
        field<&R::width>("width", kRequired),
    };
    static const RecordReader<R> table("SetTaskDetailDescriptionWidthCommand", kFields);
    return table;
}

const RecordReader<SetMarkdownTocWidthCommand>& SetMarkdownTocWidthCommand::reader() {
    using R = SetMarkdownTocWidthCommand;
    // The two rows differ in kind, so an array with width before target is refused instead of
    // being misread.
    static constexpr Field<R> kFields[] = {
        field<&R::target>("target", kRequired),
        field<&R::width>("width", kRequired),
    };
    static const RecordReader<R> table("SetMarkdownTocWidthCommand", kFields);
    return table;
}

const RecordReader<SetMarkdownTocHiddenCommand>& SetMarkdownTocHiddenCommand::reader() {
    using R = SetMarkdownTocHiddenCommand;
    // The flag is the wanted state and not a toggle. As it is required, {} is refused rather than
    // read as false.
    static constexpr Field<R> kFields[] = {
        field<&R::hidden>("hidden", kRequired),
    };
    static const RecordReader<R> table("SetMarkdownTocHiddenCommand", kFields);
    return table;
}

const RecordReader<SetTaskDetailsRailHiddenCommand>& SetTaskDetailsRailHiddenCommand::reader() {
    using R = SetTaskDetailsRailHiddenCommand;
    static constexpr Field<R> kFields[] = {
        field<&R::hidden>("hidden", kRequired),
    };
    static const RecordReader<R> table("SetTaskDetailsRailHiddenCommand", kFields);
    return table;
}

const RecordReader<SetMarkdownEditorModeCommand>& SetMarkdownEditorModeCommand::reader() {
    using R = SetMarkdownEditorModeCommand;
    static constexpr Field<R> kFields[] = {
        field<&R::mode>("mode", kRequired),
    };
    static const RecordReader<R> table("SetMarkdownEditorModeCommand", kFields);
    return table;
}
}  // namespace commands::models
