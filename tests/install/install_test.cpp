/*
 * Runs the install and uninstall scripts as child processes and checks what they put on disk and
 * take away again. Each command goes through run(), which returns its output and exit code for the
 * test to judge. The first test depends on its order: the desktop entry and the program are
 * checked while they are installed, and only then does the uninstall run and the remaining files
 * get listed. The second test checks that an unsuitable prefix is refused and not created.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "platform/process.h"
#include "support/temp_dir.h"

// `make install` and `make uninstall` do what these scripts do; here they install this build
// into a temporary prefix, as a user would into ~/.local.
namespace {

namespace fs = std::filesystem;

// The id names the entry and icon files and also appears inside the entry, so a change here must
// be matched by what the scripts install.
constexpr const char* kAppId = "com.drelmonte.kestrovantasks";

platform::ProcessOutput run(std::vector<std::string> argv, std::vector<std::pair<std::string, std::optional<std::string>>> env = {}) {
    platform::ProcessOptions options;
    options.argv = std::move(argv);
    options.env = std::move(env);
    options.timeout = std::chrono::minutes(2);
    auto output = platform::run_process(options);
    // EXPECT is used because ASSERT cannot leave a function that returns a value. If the command
    // could not run, the failure is recorded and an empty output is returned.
    EXPECT_TRUE(output) << (output ? "" : output.error().message());
    return output ? *output : platform::ProcessOutput{};
}

std::string script(const char* name) {
    return std::string(KESTROVAN_SOURCE_DIR) + "/scripts/" + name;
}

using test_support::read_file;

std::vector<fs::path> installed_files(const fs::path& prefix) {
    std::vector<fs::path> files;
    // The iterator throws if prefix is missing, so the uninstall has to leave that folder in
    // place. Empty folders are not listed.
    for (const auto& entry : fs::recursive_directory_iterator(prefix)) {
        if (entry.is_regular_file()) files.push_back(fs::relative(entry.path(), prefix));
    }
    return files;
}

TEST(Install, PutsTheProgramsModuleEntryAndIconsUnderThePrefixAndTakesThemAway) {
    test_support::TempDir home;
    const fs::path prefix = home / "local";
    const auto installed = run({"bash", script("install.sh"), KESTROVAN_BINARY_DIR, prefix.string()});
    ASSERT_TRUE(installed.exit.success()) << installed.stdout_text << installed.stderr_text;

    const std::string id = kAppId;
    const std::string entry_name = id + ".desktop";
    const std::vector<std::string> files = {
        "bin/kestrovan_tasks",
        "bin/plovendale_server",
        "lib/kestrovan-tasks/libkestrovan_shell.so",
        "share/applications/" + entry_name,
        "share/icons/hicolor/32x32/apps/" + id + ".png",
        "share/icons/hicolor/128x128/apps/" + id + ".png",
        "share/icons/hicolor/256x256/apps/" + id + ".png",
        "share/icons/hicolor/scalable/apps/" + id + ".svg",
    };
    for (const auto& file : files) EXPECT_TRUE(fs::is_regular_file(prefix / file)) << file;

    // The entry passes the desktop's own check and starts the installed program.
    const auto entry = prefix / "share/applications" / entry_name;
    // Needs desktop-file-validate on the machine; without it, run() records a failure.
    const auto validated = run({"desktop-file-validate", entry.string()});
    EXPECT_TRUE(validated.exit.success()) << validated.stdout_text << validated.stderr_text;
    const auto text = read_file(entry);
    // The line breaks on both sides make this match a whole line, so extra arguments after the
    // path would fail the test.
    EXPECT_NE(text.find("\nExec=\"" + (prefix / "bin/kestrovan_tasks").string() + "\"\n"), std::string::npos) << text;
    EXPECT_NE(text.find("\nIcon=" + std::string(kAppId) + "\n"), std::string::npos) << text;
    EXPECT_NE(text.find("\nStartupWMClass=" + std::string(kAppId) + "\n"), std::string::npos) << text;
    EXPECT_NE(text.find("\nCategories=Development;ProjectManagement;\n"), std::string::npos) << text;

    // The installed program finds its shell module in lib/: without a display the window cannot
    // open, but the module loads and says so in its own words.
    const auto started = run({(prefix / "bin/kestrovan_tasks").string()},
                             {{"DISPLAY", std::nullopt}, {"WAYLAND_DISPLAY", std::nullopt},
                              {"XDG_DATA_HOME", (home / "data").string()}, {"ASAN_OPTIONS", "detect_leaks=0"}});
    // A missing display and a missing module both end in failure, so the exit code cannot tell
    // them apart and the error text has to.
    EXPECT_FALSE(started.exit.success());
    EXPECT_EQ(started.stderr_text.find("cannot load the desktop shell"), std::string::npos) << started.stderr_text;

    const auto removed = run({"bash", script("uninstall.sh"), prefix.string()});
    ASSERT_TRUE(removed.exit.success()) << removed.stdout_text << removed.stderr_text;
    std::vector<fs::path> left;
    for (const auto& file : installed_files(prefix)) {
        // The desktop's own caches, which its tools keep up to date, are not ours.
        if (file.filename() != "mimeinfo.cache" && file.filename() != "icon-theme.cache") left.push_back(file);
    }
    // The message is built only when the check fails, so front() is not called on an empty list.
    EXPECT_TRUE(left.empty()) << left.front();
    // Checked separately, because an empty folder would not show in the list above.
    EXPECT_FALSE(fs::exists(prefix / "lib/kestrovan-tasks"));
}

TEST(Install, RefusesAPrefixTheDesktopEntryCouldNotName) {
    test_support::TempDir home;
    // A percent sign starts a field code in the Exec line of a desktop entry, so a path such as
    // "50%" cannot stand there as it is.
    const auto refused = run({"bash", script("install.sh"), KESTROVAN_BINARY_DIR, (home / "50%").string()});
    EXPECT_EQ(refused.exit.code, 2);
    EXPECT_NE(refused.stderr_text.find("must not contain"), std::string::npos) << refused.stderr_text;
    EXPECT_FALSE(fs::exists(home / "50%"));
}

}  // namespace
