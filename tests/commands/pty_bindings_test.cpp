/*
 * Starts a shell in a pseudo-terminal, types a line into it through the text-input interface, and
 * waits for its exit event to show up in a fake application handle that keeps what was emitted.
 */
#include "commands/pty_bindings.h"

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <thread>

#include "support/app_handle_fake.h"

namespace {

using namespace std::chrono_literals;

bool emitted_containing(commands::FakeAppHandle& app, std::string_view event, std::string_view text) {
    // 1500 rounds with a 20 ms sleep give the event about 30 seconds to arrive before the search
    // gives up.
    for (int i = 0; i < 1500; ++i) {
        for (const auto& e : app.emitted()) {
            if (e.event == event && e.payload.find(text) != std::string::npos) return true;
        }
        std::this_thread::sleep_for(20ms);
    }
    return false;
}

// A message typed for a running agent reaches the terminal's program, and the terminal's
// events reach the windows through the application handle.
TEST(PtyBindings, TypedTextReachesTheProgramAndEventsTheWindows) {
    pty::PtyState state;
    auto app = std::make_shared<commands::FakeAppHandle>();
    pty::PtySpawnSpec launch;
    launch.program = "sh";
    // The shell blocks in read until a newline comes, so exit code 4 follows the typed line.
    launch.args = {"-c", "read line; exit 4"};
    launch.cwd = "/";
    auto id = commands::spawn_terminal(state, app, launch);
    ASSERT_TRUE(id) << id.error();

    commands::PtyTextInput input(state);
    commands::TerminalTextInput& terminals = input;
    ASSERT_TRUE(terminals.write_text(*id, "reply\n"));
    EXPECT_TRUE(emitted_containing(*app, "pty:exit:" + std::to_string(*id), "\"exitCode\":4"));
    EXPECT_EQ(terminals.write_text(999, "x").error(), "unknown pty session: 999");
}

}  // namespace
