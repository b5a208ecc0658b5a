/*
 * Starts real programs through the detached spawner and checks the folder they run in, then the
 * exact error text when they cannot start. A detached child hands back no output here, so the
 * first test has it write a file and polls for that file.
 */
#include "platform/detached_spawn.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "support/temp_dir.h"

namespace {

namespace fs = std::filesystem;

// Tries 500 times, 10 ms apart, so about five seconds, then gives an empty string, which fails the
// caller's comparison.
std::string wait_for_file(const fs::path& path) {
    for (int i = 0; i < 500; ++i) {
        std::ifstream in(path);
        std::string text;
        // The shell creates the file before pwd writes to it, so an existing but empty file means
        // "not yet".
        if (in && std::getline(in, text) && !text.empty()) return text;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return {};
}

TEST(DetachedSpawn, StartsTheProgramInTheFolderAsked) {
    test_support::TempDir dir;
    fs::create_directory(dir / "work");
    const fs::path out = dir / "out";
    ASSERT_TRUE(platform::spawn_detached({"sh", "-c", "pwd > " + out.string()}, {}, dir / "work").has_value());
    EXPECT_EQ(wait_for_file(out), (dir / "work").string());
}

TEST(DetachedSpawn, ReportsWhatKeptTheProgramFromStarting) {
    test_support::TempDir dir;
    std::ofstream(dir / "file") << "x";
    struct Case {
        const char* name;
        std::vector<std::string> argv;
        fs::path folder;
        std::string error;
    };
    // The last two cases run a program that exists, so only the folder can be what stops them.
    const Case cases[] = {
        {"no program", {}, {}, "no program to start"},
        {"unknown program", {"kestrovan-no-such-program"}, {}, "cannot run `kestrovan-no-such-program`: not found on PATH"},
        {"missing folder", {"true"}, dir / "missing", "cannot run `true`: working folder " + (dir / "missing").string() + " does not exist"},
        {"folder that is a file", {"true"}, dir / "file", "cannot run `true`: working folder " + (dir / "file").string() + " is not a folder"},
    };
    for (const auto& c : cases) {
        const auto started = platform::spawn_detached(c.argv, {}, c.folder);
        ASSERT_FALSE(started.has_value()) << c.name;
        EXPECT_EQ(started.error().message(), c.error) << c.name;
    }
}

}  // namespace
