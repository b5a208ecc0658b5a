/*
 * Checks how thread names are shortened for the system and how a named thread behaves: its name is
 * visible under /proc as soon as the start returns, and an exception leaving its body becomes a
 * warning on stderr.
 */
#include "platform/threads.h"

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <future>
#include <stdexcept>
#include <string>

namespace {

// Looks through the live threads of this process, so the thread sought must still be running.
bool thread_named(const std::string& name) {
    for (const auto& entry : std::filesystem::directory_iterator("/proc/self/task")) {
        std::ifstream comm(entry.path() / "comm");
        std::string seen;
        std::getline(comm, seen);
        if (seen == name) return true;
    }
    return false;
}

TEST(ThreadNames, AreCutToWhatTheSystemKeeps) {
    struct Case {
        std::string name;
        std::string kept;
    };
    // Linux keeps 15 bytes of a name. In the fourth case 14 letters plus a two-byte character make
    // 16, so the whole character goes; in the fifth it ends at byte 15 and stays.
    const Case cases[] = {
        {"kestrovan-mcp-8787", "kestrovan-mcp-8"},
        {"short", "short"},
        {"exactly-15-byte", "exactly-15-byte"},
        // A cut inside "é" would leave half a character.
        {"abcdefghijklmn\xC3\xA9", "abcdefghijklmn"},
        {"abcdefghijklm\xC3\xA9z", "abcdefghijklm\xC3\xA9"},
    };
    for (const auto& c : cases) EXPECT_EQ(platform::system_thread_name(c.name), c.kept) << c.name;
}

TEST(NamedThreads, CarryTheirNameFromTheStartAndReportWhatEscapes) {
    std::promise<void> finish;
    auto finished = finish.get_future().share();
    // The body blocks on the future, which keeps the thread alive while its name is looked up.
    auto named = platform::start_named_thread("kestrovan-test-thread-9", [finished] { finished.wait(); });
    ASSERT_TRUE(named.has_value()) << named.error().message();
    EXPECT_TRUE(thread_named("kestrovan-test-")) << "the name is in place once the start returns";
    finish.set_value();
    named->join();

    testing::internal::CaptureStderr();
    auto throwing = platform::start_named_thread("kestrovan-thrower", [] { throw std::runtime_error("no disk"); });
    ASSERT_TRUE(throwing.has_value());
    throwing->join();
    // The warning carries the full 17-byte name, not the shortened one.
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "warning: kestrovan-thrower stopped: no disk\n");
}

}  // namespace
