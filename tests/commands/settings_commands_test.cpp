/*
 * Checks the settings commands against a store opened in a temporary folder, with the window
 * handle and the MCP applier replaced by fakes that record what reaches them. A layout setter goes
 * from command to store to one settings:changed event, while saving the form also passes through
 * the applier between the store and the event. The tests pin that order, the clamping and refusals
 * on the way in, and what stays stored when a later step fails.
 */
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "command_store.h"
#include "support/app_handle_fake.h"
#include "commands/events.h"
#include "commands/settings_commands.h"

namespace {

using namespace command_store;
using commands::CommandResult;
using commands::FakeAppHandle;
namespace models = commands::models;

// Stands in for the MCP server: records what it was given and answers as told.
class FakeMcp final : public commands::McpSettingsApplier {
public:
    // The settings are recorded before the failure check, so a call that is told to fail still
    // shows up in applied. When a port move is set, its event goes out before this returns, which
    // lets a test see the order between it and the caller's own event. The new port exists just in
    // the returned summary, since nothing is written to the store here.
    CommandResult<core::AppSettingsSummary> apply_settings(std::shared_ptr<commands::AppHandle> app,
                                                           const core::AppSettingsSummary& settings) override {
        applied.push_back(settings);
        if (fail_with) return std::unexpected(*fail_with);
        core::AppSettingsSummary in_force = settings;
        if (move_to_port) {
            in_force.mcp_port = *move_to_port;
            base::OrderedJson payload = base::OrderedJson::object();
            payload["changeType"] = "mcp_port_changed";
            (void)app->emit_to_all("settings:changed", payload);
        }
        return in_force;
    }
    std::vector<core::AppSettingsSummary> applied;
    std::optional<std::string> fail_with;
    std::optional<std::int64_t> move_to_port;
};

// The accent border width of 40 lies above what the store keeps, so a save shows it clamped to 12.
// The theme is the one field a test varies, to get the form accepted or refused.
models::UpdateAppSettingsCommand form(std::string theme = "dark") {
    models::UpdateAppSettingsCommand input;
    input.folder_open_app = "code";
    input.mcp_enabled = true;
    input.theme = std::move(theme);
    input.claude_path = "claude";
    input.codex_path = "codex";
    input.task_titler = "local-fallback";
    input.project_accent_border_width = 40;
    input.external_terminal_openers = "open -a Terminal.app {commandFile}";
    input.markdown_editor_font_family = "sans-serif";
    input.markdown_editor_font_size = "12px";
    input.markdown_editor_max_image_height = "none";
    return input;
}

class SettingsCommands : public ::testing::Test {
protected:
    // Members are built in this order and destroyed in reverse. The store lives in the folder and
    // the handle is given a pointer to the store, so the folder has to come first and the handle
    // last.
    test_support::TempDir dir;
    core::AppDb db = open_store(dir);
    std::shared_ptr<FakeAppHandle> app = std::make_shared<FakeAppHandle>(dir.path(), &db);
};

TEST_F(SettingsCommands, LayoutSettersStoreWhatTheStoreAcceptsAndAnnounceIt) {
    using Summary = core::AppSettingsSummary;
    struct Case {
        std::string change_type;
        std::function<CommandResult<Summary>(commands::AppHandle&)> run;
        std::function<void(const Summary&)> check;
    };
    // Widths are asked for outside their range and come back at its nearer end: a task list width
    // of 100 becomes 260 and 900 becomes 520. One command serves both TOC widths, with the target
    // word choosing the field. The mode is trimmed and lowercased, so "  RAW " is stored as "raw".
    const std::vector<Case> cases = {
        {"task_list_width_changed", [&](auto& a) { return commands::set_task_list_width(a, db, {100}); },
         [](const Summary& s) { EXPECT_EQ(s.task_list_width, 260); }},
        {"task_list_width_changed", [&](auto& a) { return commands::set_task_list_width(a, db, {900}); },
         [](const Summary& s) { EXPECT_EQ(s.task_list_width, 520); }},
        {"task_detail_description_width_changed",
         [&](auto& a) { return commands::set_task_detail_description_width(a, db, {0}); },
         [](const Summary& s) { EXPECT_EQ(s.task_detail_description_width, 320); }},
        {"task_detail_description_width_changed",
         [&](auto& a) { return commands::set_task_detail_description_width(a, db, {10000}); },
         [](const Summary& s) { EXPECT_EQ(s.task_detail_description_width, 760); }},
        {"markdown_toc_width_changed",
         [&](auto& a) {
             return commands::set_markdown_toc_width(a, db, {"description", 1000});
         },
         [](const Summary& s) { EXPECT_EQ(s.markdown_description_toc_width, 360); }},
        {"markdown_toc_width_changed",
         [&](auto& a) {
             return commands::set_markdown_toc_width(a, db, {"artifact", 10});
         },
         [](const Summary& s) { EXPECT_EQ(s.markdown_artifact_toc_width, 120); }},
        {"markdown_toc_visibility_changed", [&](auto& a) { return commands::set_markdown_toc_hidden(a, db, {true}); },
         [](const Summary& s) { EXPECT_TRUE(s.markdown_toc_hidden); }},
        {"markdown_editor_mode_changed", [&](auto& a) { return commands::set_markdown_editor_mode(a, db, {"  RAW "}); },
         [](const Summary& s) { EXPECT_EQ(s.markdown_editor_mode, "raw"); }},
        {"task_details_rail_visibility_changed",
         [&](auto& a) { return commands::set_task_details_rail_hidden(a, db, {true}); },
         [](const Summary& s) { EXPECT_TRUE(s.task_details_rail_hidden); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.change_type);
        // A fresh handle per row keeps the emitted list down to that row's event, so the exact
        // comparison below also catches a missing or a second one. The store, in contrast, is
        // shared by the rows.
        FakeAppHandle handle;
        auto summary = c.run(handle);
        ASSERT_TRUE(summary.has_value()) << summary.error();
        c.check(*summary);
        // Reading the store again shows that the answer matches the saved settings after clamping
        // and is no echo of the request.
        auto stored = db.app_settings();
        ASSERT_TRUE(stored.has_value());
        EXPECT_EQ(*stored, *summary);
        const std::vector<FakeAppHandle::Emitted> want = {
            {"settings:changed", R"({"changeType":")" + c.change_type + R"("})"}};
        EXPECT_EQ(handle.emitted(), want);
    }

    struct Refusal {
        std::string name;
        CommandResult<Summary> answer;
        std::string want;
    };
    FakeAppHandle refused;
    // The commands run while this list is built, so the loop just inspects their results. The
    // target word is matched exactly, case and spaces included, whereas the mode is normalised
    // first: " Markdown " is reported as "markdown".
    const std::vector<Refusal> refusals = {
        {"capital target", commands::set_markdown_toc_width(refused, db, {"Description", 200}),
         "unknown markdown TOC width target: Description"},
        {"spaced target", commands::set_markdown_toc_width_in_db(db, {" description", 200}),
         "unknown markdown TOC width target:  description"},
        {"unknown mode", commands::set_markdown_editor_mode(refused, db, {" Markdown "}),
         "unknown markdown editor mode: markdown"},
    };
    for (const auto& r : refusals) {
        ASSERT_FALSE(r.answer.has_value()) << r.name;
        EXPECT_EQ(r.answer.error(), r.want) << r.name;
    }
    EXPECT_TRUE(refused.emitted().empty());
}

TEST_F(SettingsCommands, SavingTheFormReappliesMcpAndAnnouncesAfterTheServersOwnEvents) {
    FakeMcp mcp;
    mcp.move_to_port = 49152;
    auto saved = commands::update_app_settings(app, db, mcp, form());
    ASSERT_TRUE(saved.has_value()) << saved.error();
    ASSERT_EQ(mcp.applied.size(), 1U);
    EXPECT_EQ(mcp.applied[0].theme, "dark");
    EXPECT_EQ(mcp.applied[0].project_accent_border_width, 12);  // clamped by the store
    // The form sets no port, so this value comes from what the applier returned.
    EXPECT_EQ(saved->mcp_port, 49152);
    // The applier emits inside apply_settings, and the command's own event follows once that call
    // has returned.
    const std::vector<FakeAppHandle::Emitted> want = {
        {"settings:changed", R"({"changeType":"mcp_port_changed"})"},
        {"settings:changed", R"({"changeType":"settings_changed"})"},
    };
    EXPECT_EQ(app->emitted(), want);
}

TEST_F(SettingsCommands, FailuresBeforeAndAfterTheSave) {
    FakeMcp mcp;
    // Each attempt uses a different theme, so the stored value tells which save got through. An
    // unknown theme is refused before the applier is called.
    auto refused = commands::update_app_settings(app, db, mcp, form("neon"));
    ASSERT_FALSE(refused.has_value());
    EXPECT_EQ(refused.error(), "unknown theme: neon");
    EXPECT_TRUE(mcp.applied.empty());
    EXPECT_TRUE(app->emitted().empty());

    mcp.fail_with = "invalid MCP port: 70000";
    // The save comes before the applier, so its error is returned although "light" is already
    // stored. Nothing is rolled back and nothing is announced.
    auto failed = commands::update_app_settings(app, db, mcp, form("light"));
    ASSERT_FALSE(failed.has_value());
    EXPECT_EQ(failed.error(), "invalid MCP port: 70000");
    EXPECT_EQ(db.app_settings()->theme, "light");
    EXPECT_TRUE(app->emitted().empty());

    // The applier has to succeed again, or its error would be returned before the emission is
    // reached.
    mcp.fail_with.reset();
    app->fail_emit_with = "no windows";
    auto unannounced = commands::update_app_settings(app, db, mcp, form("system"));
    ASSERT_FALSE(unannounced.has_value());
    EXPECT_EQ(unannounced.error(), "no windows");
    // A failed announcement turns the answer into an error, yet the settings stay saved, so a
    // caller cannot read an error as "nothing changed".
    EXPECT_EQ(db.app_settings()->theme, "system");
}

TEST_F(SettingsCommands, RegeneratedTokenReplacesTheOldOne) {
    const std::string before = db.app_settings()->mcp_token;
    auto regenerated = commands::regenerate_mcp_token(*app, db);
    ASSERT_TRUE(regenerated.has_value()) << regenerated.error();
    EXPECT_NE(regenerated->mcp_token, before);
    EXPECT_EQ(regenerated->mcp_token.size(), 36U);
    EXPECT_EQ(db.app_settings()->mcp_token, regenerated->mcp_token);
    // The payload names the change and nothing else, so the new token does not travel with the
    // event.
    EXPECT_EQ(app->emitted(),
              (std::vector<FakeAppHandle::Emitted>{{"settings:changed", R"({"changeType":"mcp_token_regenerated"})"}}));
}

}  // namespace
