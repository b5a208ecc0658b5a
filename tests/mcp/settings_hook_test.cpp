/*
 * Saves the settings form through the same command the window uses and checks that the save itself
 * stops and restarts the MCP server. One Host supplies the app handle, the store and the server
 * state, so each save can be judged by its answer, by the running port and by the events it emits.
 * The switch goes off first, which frees the server to be started again on a port that is already
 * held.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "commands/settings_commands.h"
#include "mcp/server.h"
#include "mcp_host.h"

namespace {

using mcp_test::Host;

// The settings form as the window would send it back unchanged but for the switch.
commands::models::UpdateAppSettingsCommand form_of(const core::AppSettingsSummary& s, bool mcp_enabled) {
    // The port is not copied here, so a test that wants another one sets it through the store.
    commands::models::UpdateAppSettingsCommand form;
    form.app_context_markdown = s.app_context_markdown;
    form.folder_open_app = s.folder_open_app;
    form.mcp_enabled = mcp_enabled;
    form.theme = s.theme;
    form.claude_path = s.claude_path;
    form.codex_path = s.codex_path;
    form.task_titler = s.task_titler;
    form.deep_link_fallback = s.deep_link_fallback;
    form.home_project_id = s.home_project_id;
    form.project_accent_border_width = s.project_accent_border_width;
    form.slowdown_profiler_enabled = s.slowdown_profiler_enabled;
    form.terminal_tmux_enabled = s.terminal_tmux_enabled;
    form.external_terminal_openers = s.external_terminal_openers;
    form.markdown_editor_font_family = s.markdown_editor_font_family;
    form.markdown_editor_font_size = s.markdown_editor_font_size;
    form.markdown_editor_max_image_height = s.markdown_editor_max_image_height;
    return form;
}

std::vector<std::string> event_names(const commands::FakeAppHandle& app) {
    std::vector<std::string> names;
    for (const auto& e : app.emitted()) names.push_back(e.event);
    return names;
}

TEST(SettingsHookTest, SavingTheFormStopsAndRestartsTheServer) {
    Host host;
    host.start();

    const auto off = commands::update_app_settings(host.app_ptr(), host.store(), host.state(),
                                                   form_of(host.store().app_settings().value(), false));
    ASSERT_TRUE(off.has_value()) << off.error();
    EXPECT_FALSE(off->mcp_enabled);
    EXPECT_FALSE(host.state().running_port().has_value());
    host.wait_until_thread_ends();
    EXPECT_EQ(event_names(host.app()), std::vector<std::string>{"settings:changed"});
    // Cleared so that the later list holds the events of the second save alone.
    host.app().clear_emitted();

    // Switched on again while another program holds the stored port: the server moves and
    // the form's answer shows where.
    auto held = net::bind_loopback_listener(0);
    ASSERT_TRUE(held.has_value());
    const std::uint16_t taken = net::local_port(held->get()).value();
    ASSERT_TRUE(host.store().set_mcp_port(taken).has_value());
    const auto on = commands::update_app_settings(host.app_ptr(), host.store(), host.state(),
                                                  form_of(host.store().app_settings().value(), true));
    ASSERT_TRUE(on.has_value()) << on.error();
    EXPECT_NE(on->mcp_port, taken);
    EXPECT_EQ(host.state().running_port(), static_cast<std::uint16_t>(on->mcp_port));
    // The move to another port emits the first two events while the server starts. The last one is
    // the save's own, the same single event that switching off gave.
    EXPECT_EQ(event_names(host.app()),
              (std::vector<std::string>{"settings:changed", "notifications:show", "settings:changed"}));
    EXPECT_EQ(host.post(R"({"id":1,"method":"ping"})").status, 200);
}

}  // namespace
