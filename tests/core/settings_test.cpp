/*
 * Runs the application settings through the store's public calls and compares what comes back with
 * what a second read or plain SQL finds in the app_settings table. The row does not exist until a
 * first read or an accepted setter creates it, and several tests lean on that by counting rows.
 * Setters return the whole summary, so a test can check the field it set, a neighbour it must not
 * touch and the stored copy. Most tables open a new store for each case; where one store serves
 * several cases, each case overwrites the fields it checks.
 */
#include "core/projects/settings.h"

#include <functional>

#include <gtest/gtest.h>

#include "core/db.h"
#include "core/projects/terminal_openers.h"
#include "core/seeded_store.h"

namespace {

using core::AppSettingsSummary;

// A form that update_app_settings accepts as it stands. The stray spaces and capitals are
// deliberate, since the trimming test expects them gone, and the refusal test spoils one field at
// a time, so the message names the one thing wrong.
core::AppSettingsUpdate valid_form() {
    core::AppSettingsUpdate form;
    form.mcp_enabled = false;
    form.theme = " Dark ";
    form.claude_path = "  /opt/claude ";
    form.codex_path = "codex";
    form.task_titler = "LOCAL-FALLBACK";
    form.deep_link_fallback = false;
    form.home_project_id = 3;
    form.project_accent_border_width = 6;
    form.slowdown_profiler_enabled = false;
    form.terminal_tmux_enabled = true;
    form.external_terminal_openers = " xterm -e {commandFile} ";
    form.folder_open_app = " zed ";
    form.app_context_markdown = "  # Context\n";
    form.markdown_editor_font_family = " serif ";
    // A blank font size is accepted and stored as an empty string, unlike the blank paths, openers
    // and open app, which are refused.
    form.markdown_editor_font_size = " ";
    form.markdown_editor_max_image_height = "320px";
    return form;
}

TEST(Settings, FirstReadCreatesTheRowWithItsDefaultsAndAToken) {
    seeded_store::Store store;
    // Opening the store does not make the row. The read below does, so this count has to come
    // first.
    EXPECT_EQ(store.int_of("SELECT COUNT(*) FROM app_settings"), 0);
    const auto first = store.db().app_settings();
    ASSERT_TRUE(first) << first.error().message();
    AppSettingsSummary want;
    want.app_context_markdown = "";
    want.folder_open_app = "code";
    want.mcp_enabled = true;
    want.mcp_port = 8787;
    // The token is made anew for each store and cannot be predicted, so it is copied from the
    // answer to let the whole summary be compared at once. Its length is checked separately below.
    want.mcp_token = first->mcp_token;
    want.theme = "system";
    want.claude_path = "claude";
    want.codex_path = "codex";
    want.task_titler = "codex-spark";
    want.deep_link_fallback = true;
    want.home_project_id = 0;
    want.task_details_rail_hidden = false;
    want.task_list_width = 300;
    want.task_detail_description_width = 420;
    want.markdown_editor_mode = "rich";
    want.markdown_editor_font_family = "sans-serif";
    want.markdown_editor_font_size = "12px";
    want.markdown_editor_max_image_height = "none";
    want.markdown_toc_hidden = false;
    want.markdown_description_toc_width = 180;
    want.markdown_artifact_toc_width = 180;
    want.project_accent_border_width = 4;
    want.slowdown_profiler_enabled = true;
    want.terminal_tmux_enabled = false;
    // The terminal applications of this platform, first of them GNOME's.
    want.external_terminal_openers = std::string(core::kDefaultExternalTerminalOpeners);
    // These two look at the constant itself. The comparison of summaries would hold whatever text
    // the constant carried, because want is filled from it.
    EXPECT_TRUE(want.external_terminal_openers.starts_with("gnome-terminal --title={title} "));
    EXPECT_EQ(want.external_terminal_openers.find("open -"), std::string::npos);
    EXPECT_EQ(*first, want);
    EXPECT_EQ(first->mcp_token.size(), 36u);
    // SQLite answers 1 when the two columns are equal, so the new row carries one and the same
    // time in both.
    EXPECT_EQ(store.text_of("SELECT created_at = updated_at FROM app_settings"), "1");

    // A second read must give back the stored token. If reading made a new one each time, a client
    // holding the first would be locked out.
    EXPECT_EQ(store.db().app_settings()->mcp_token, first->mcp_token);
    const auto regenerated = store.db().regenerate_mcp_token();
    ASSERT_TRUE(regenerated);
    EXPECT_NE(regenerated->mcp_token, first->mcp_token);
    EXPECT_EQ(regenerated->mcp_token.size(), 36u);
    EXPECT_EQ(store.db().app_settings()->mcp_token, regenerated->mcp_token);
}

TEST(Settings, ABlankTokenIsReplacedOnTheNextRead) {
    seeded_store::Store store;
    ASSERT_TRUE(store.db().app_settings());
    // Three spaces stand for a token that is present but blank. The update time is set to a marker
    // that no clock would produce, so the last check can tell that the replacement was written to
    // the row and not just put into the returned summary.
    store.exec("UPDATE app_settings SET mcp_token = '   ', updated_at = 'old' WHERE id = 1;");
    const auto read = store.db().app_settings();
    ASSERT_TRUE(read);
    EXPECT_EQ(read->mcp_token.size(), 36u);
    EXPECT_NE(store.text_of("SELECT updated_at FROM app_settings"), "old");
}

TEST(Settings, SettersClampTheirWidths) {
    using Setter = std::function<base::Result<AppSettingsSummary>(core::AppDb&)>;
    // The getter is kept apart from the setter so that a case can look at a field other than the
    // one it set, as the artifact case does when it reads the description width and expects the
    // default of 180.
    struct Case {
        const char* name;
        Setter set;
        std::function<std::int64_t(const AppSettingsSummary&)> get;
        std::int64_t want;
    };
    const auto list_width = [](const AppSettingsSummary& s) { return s.task_list_width; };
    const auto detail_width = [](const AppSettingsSummary& s) { return s.task_detail_description_width; };
    const auto artifact_toc = [](const AppSettingsSummary& s) { return s.markdown_artifact_toc_width; };
    const auto description_toc = [](const AppSettingsSummary& s) { return s.markdown_description_toc_width; };
    // Values outside a range are moved to its nearest end and not refused. A list width of 100
    // becomes 260, 999 becomes 520, and 400 or the bound 520 itself stays. The detail width ends
    // at 320 and 760. A contents width of 50 rises to 120 and one of 900 falls to 360.
    const Case cases[] = {
        {"list 100", [](core::AppDb& db) { return db.set_task_list_width(100); }, list_width, 260},
        {"list 999", [](core::AppDb& db) { return db.set_task_list_width(999); }, list_width, 520},
        {"list 400", [](core::AppDb& db) { return db.set_task_list_width(400); }, list_width, 400},
        {"list -7", [](core::AppDb& db) { return db.set_task_list_width(-7); }, list_width, 260},
        {"list 520", [](core::AppDb& db) { return db.set_task_list_width(520); }, list_width, 520},
        {"detail 1000", [](core::AppDb& db) { return db.set_task_detail_description_width(1000); }, detail_width, 760},
        {"detail 10", [](core::AppDb& db) { return db.set_task_detail_description_width(10); }, detail_width, 320},
        {"artifact toc 50", [](core::AppDb& db) { return db.set_markdown_toc_width("artifact", 50); }, artifact_toc,
         120},
        {"artifact toc 50 leaves description",
         [](core::AppDb& db) { return db.set_markdown_toc_width("artifact", 50); }, description_toc, 180},
        {"description toc 900", [](core::AppDb& db) { return db.set_markdown_toc_width("description", 900); },
         description_toc, 360},
    };
    for (const auto& c : cases) {
        // A new store for each case means the setter meets a table with no row, so it must create
        // the defaults before it changes its own field.
        seeded_store::Store store;
        const auto got = c.set(store.db());
        ASSERT_TRUE(got) << c.name << ": " << got.error().message();
        EXPECT_EQ(c.get(*got), c.want) << c.name;
        // The returned summary could be right while the row is not, so the value is read again
        // from the store.
        EXPECT_EQ(c.get(*store.db().app_settings()), c.want) << c.name;
    }
}

TEST(Settings, RefusalsWriteNothingAndCreateNoRow) {
    using Setter = std::function<base::Result<AppSettingsSummary>(core::AppDb&)>;
    // The message is both the expected text and the label of the case when a check fails.
    struct Case {
        Setter set;
        std::string message;
    };
    // The cases below hold these forms by reference, so they must be declared before the table and
    // live as long as it does.
    auto empty_codex = valid_form();
    empty_codex.codex_path = "  ";
    auto bad_theme = valid_form();
    // The refusal quotes this as "solarized", which shows that the name is lowercased before it is
    // looked up.
    bad_theme.theme = "Solarized";
    auto empty_openers = valid_form();
    empty_openers.external_terminal_openers = "";
    auto empty_open_app = valid_form();
    // A lone tab counts as blank, as spaces do.
    empty_open_app.folder_open_app = "\t";
    auto empty_claude = valid_form();
    empty_claude.claude_path = "";
    auto bad_titler = valid_form();
    bad_titler.task_titler = "gpt";
    // The port cases sit one step outside each end of the range. The contents target is matched
    // exactly, so a capital or a leading space is refused and the space survives into the message.
    // The editor mode is more lenient and accepts " RAW " in a later test.
    const Case cases[] = {
        {[](core::AppDb& db) { return db.set_mcp_port(0); }, "MCP port must be between 1 and 65535: 0"},
        {[](core::AppDb& db) { return db.set_mcp_port(65536); }, "MCP port must be between 1 and 65535: 65536"},
        {[](core::AppDb& db) { return db.set_markdown_toc_width("Artifact", 200); },
         "unknown markdown TOC width target: Artifact"},
        {[](core::AppDb& db) { return db.set_markdown_toc_width(" artifact", 200); },
         "unknown markdown TOC width target:  artifact"},
        {[](core::AppDb& db) { return db.set_markdown_editor_mode("wysiwyg"); },
         "unknown markdown editor mode: wysiwyg"},
        {[&](core::AppDb& db) { return db.update_app_settings(empty_codex); }, "Codex path is required"},
        {[&](core::AppDb& db) { return db.update_app_settings(empty_claude); }, "Claude path is required"},
        {[&](core::AppDb& db) { return db.update_app_settings(bad_theme); }, "unknown theme: solarized"},
        {[&](core::AppDb& db) { return db.update_app_settings(bad_titler); }, "unknown task titler: gpt"},
        {[&](core::AppDb& db) { return db.update_app_settings(empty_openers); },
         "External terminal openers is required"},
        {[&](core::AppDb& db) { return db.update_app_settings(empty_open_app); }, "folder open app is required"},
    };
    for (const auto& c : cases) {
        seeded_store::Store store;
        const auto got = c.set(store.db());
        ASSERT_FALSE(got) << c.message;
        EXPECT_TRUE(got.error().is_invalid_input());
        EXPECT_EQ(got.error().message(), c.message);
        // The refusal must come before the row is created. A setter that first read the settings
        // and then checked its input would leave a row of defaults behind, and this count would be
        // 1.
        EXPECT_EQ(store.int_of("SELECT COUNT(*) FROM app_settings"), 0) << c.message;
    }
}

TEST(Settings, UpdateTrimsNormalisesAndClamps) {
    seeded_store::Store store;
    // A width away from its default of 300 is stored first, so that an update which reset the
    // fields absent from the form would be noticed.
    const auto before = store.db().set_task_list_width(400);
    ASSERT_TRUE(before);
    const auto after = store.db().update_app_settings(valid_form());
    ASSERT_TRUE(after) << after.error().message();
    EXPECT_FALSE(after->mcp_enabled);
    EXPECT_EQ(after->theme, "dark");
    EXPECT_EQ(after->claude_path, "/opt/claude");
    EXPECT_EQ(after->task_titler, "local-fallback");
    EXPECT_FALSE(after->deep_link_fallback);
    EXPECT_EQ(after->home_project_id, 3);
    EXPECT_EQ(after->project_accent_border_width, 6);
    EXPECT_TRUE(after->terminal_tmux_enabled);
    EXPECT_FALSE(after->slowdown_profiler_enabled);
    EXPECT_EQ(after->external_terminal_openers, "xterm -e {commandFile}");
    EXPECT_EQ(after->folder_open_app, "zed");
    EXPECT_EQ(after->app_context_markdown, "# Context");
    EXPECT_EQ(after->markdown_editor_font_family, "serif");
    // Trimming leaves nothing of the single space, and the empty result is kept. It does not fall
    // back to the default of 12px.
    EXPECT_EQ(after->markdown_editor_font_size, "");
    EXPECT_EQ(after->markdown_editor_max_image_height, "320px");
    // What the form does not carry stays.
    EXPECT_EQ(after->mcp_token, before->mcp_token);
    EXPECT_EQ(after->task_list_width, 400);
    EXPECT_EQ(after->mcp_port, 8787);

    struct Case {
        std::int64_t border;
        std::int64_t home;
        std::int64_t want_border;
        std::int64_t want_home;
    };
    // The border width is held between 1 and 12 and a negative home project becomes 0. The pair 40
    // and 9 gives 12 and 9, while 12 with 1 and 1 with 2 sit on the bounds and pass unchanged.
    const Case cases[] = {{0, -3, 1, 0}, {-5, 0, 1, 0}, {40, 9, 12, 9}, {12, 1, 12, 1}, {1, 2, 1, 2}};
    for (const auto& c : cases) {
        auto form = valid_form();
        form.project_accent_border_width = c.border;
        form.home_project_id = c.home;
        // One store serves all these cases. Each form carries both fields, so nothing from an
        // earlier case can show through.
        const auto got = store.db().update_app_settings(form);
        ASSERT_TRUE(got);
        EXPECT_EQ(got->project_accent_border_width, c.want_border) << c.border;
        EXPECT_EQ(got->home_project_id, c.want_home) << c.home;
    }
}

TEST(Settings, FlagsPortAndModeSetters) {
    seeded_store::Store store;
    auto& db = store.db();
    // Both ends of the port range are accepted. Their neighbours 0 and 65536 are in the refusal
    // test.
    EXPECT_EQ(db.set_mcp_port(65535)->mcp_port, 65535);
    EXPECT_EQ(db.set_mcp_port(1)->mcp_port, 1);
    EXPECT_TRUE(db.set_markdown_toc_hidden(true)->markdown_toc_hidden);
    EXPECT_TRUE(db.set_task_details_rail_hidden(true)->task_details_rail_hidden);
    EXPECT_EQ(db.set_markdown_editor_mode(" RAW ")->markdown_editor_mode, "raw");
    // Reading afresh after the later setters shows that they did not put the contents flag back.
    const auto now = db.app_settings();
    EXPECT_TRUE(now->markdown_toc_hidden);
    EXPECT_FALSE(db.set_task_details_rail_hidden(false)->task_details_rail_hidden);
}

TEST(Settings, NumericFontSizeReadsWithPixels) {
    test_support::TempDir dir;
    const auto path = dir / "kestrovan.sqlite3";
    {
        // Another writer's file whose font size column takes numbers as numbers.
        auto conn = store_support::raw_connection(path);
        // The font size column is declared without a type, so SQLite keeps 14 as a number. In a
        // TEXT column it would be turned into '14' and the numeric cases below could not arise.
        // The table also has just five columns, and opening the store and reading the settings
        // must still succeed.
        store_support::exec(
            conn,
            "CREATE TABLE app_settings (id INTEGER PRIMARY KEY CHECK (id = 1), mcp_token TEXT NOT NULL, "
            "markdown_editor_font_size, created_at TEXT NOT NULL, updated_at TEXT NOT NULL);"
            "INSERT INTO app_settings (id, mcp_token, markdown_editor_font_size, created_at, "
            "updated_at) VALUES (1, 'tok', 14, 't', 't');");
    }
    auto db = core::AppDb::open_path(path);
    ASSERT_TRUE(db) << db.error().message();
    struct Case {
        const char* value;
        const char* want;
    };
    // The values are pasted in as SQL literals, so the inner quotes decide the type. The number 14
    // reads as "14px", while the text '14' is passed on without a unit.
    const Case cases[] = {{"14", "14px"}, {"13.5", "13.5px"}, {"'1.5rem'", "1.5rem"}, {"'14'", "14"}};
    for (const auto& c : cases) {
        {
            // The inner block lets go of the connection before app_settings is called on the same
            // store.
            auto lock = db->lock_conn();
            store_support::exec(lock.conn(),
                                std::string("UPDATE app_settings SET markdown_editor_font_size = ") + c.value);
        }
        const auto got = db->app_settings();
        ASSERT_TRUE(got) << got.error().message();
        EXPECT_EQ(got->markdown_editor_font_size, c.want) << c.value;
        // This token is far shorter than a generated one yet stays, because a token is replaced
        // when it is blank and not for its length.
        EXPECT_EQ(got->mcp_token, "tok");
    }
}

TEST(Settings, JsonFormsListAllTwentyFiveKeys) {
    seeded_store::Store store;
    const auto settings = store.db().app_settings();
    ASSERT_TRUE(settings);
    const auto ordered = core::ipc_json(*settings);
    std::vector<std::string> keys;
    // Walking the tree keeps its own order, so the comparison below fails for a key out of place
    // as well as for one added or dropped.
    for (auto it = ordered.begin(); it != ordered.end(); ++it) keys.push_back(it.key());
    const std::vector<std::string> want = {
        "appContextMarkdown",
        "folderOpenApp",
        "mcpEnabled",
        "mcpPort",
        "mcpToken",
        "theme",
        "claudePath",
        "codexPath",
        "taskTitler",
        "deepLinkFallback",
        "homeProjectId",
        "taskDetailsRailHidden",
        "taskListWidth",
        "taskDetailDescriptionWidth",
        "markdownEditorMode",
        "markdownEditorFontFamily",
        "markdownEditorFontSize",
        "markdownEditorMaxImageHeight",
        "markdownTocHidden",
        "markdownDescriptionTocWidth",
        "markdownArtifactTocWidth",
        "projectAccentBorderWidth",
        "slowdownProfilerEnabled",
        "terminalTmuxEnabled",
        "externalTerminalOpeners",
    };
    EXPECT_EQ(keys, want);
    const auto text = core::ipc_text(*settings);
    // The text form must match the printed tree byte for byte, so whichever form a caller takes,
    // the output is the same.
    EXPECT_EQ(text, base::dump_compact(ordered));
    EXPECT_TRUE(
        text.starts_with(R"({"appContextMarkdown":"","folderOpenApp":"code","mcpEnabled":true,"mcpPort":8787,)"))
        << text;
    EXPECT_EQ(core::json_value(*settings), base::Json::parse(text));
    // This key comes first both in field order and in alphabetical order, so the check holds for
    // either.
    EXPECT_EQ(core::json_value(*settings).begin().key(), "appContextMarkdown");
}

}  // namespace
