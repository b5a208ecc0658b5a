/*
 * Checks where the web view's data and cache folders lie and how folders from an earlier place are
 * moved there. The first two tests set the XDG variables before asking for the folders, so the
 * paths come from the test and not from the user's account. The other two exercise the
 * single-folder move, which returns nothing when it succeeds or has nothing to do, and a message
 * when it fails.
 */
#include "shell/web_data.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "support/temp_dir.h"

namespace {

namespace fs = std::filesystem;

using test_support::read_file;

TEST(WebData, FoldersAreTheAppsOwn) {
    test_support::ScopedEnv data("XDG_DATA_HOME", "/tmp/xdg-data");
    test_support::ScopedEnv cache("XDG_CACHE_HOME", "/tmp/xdg-cache");
    const auto folders = shell::web_data_folders();
    // The data path gets a "webkit" level of its own because the app's data folder is shared with
    // the store; the cache path needs none. Only names are compared, so these folders need not
    // exist.
    EXPECT_EQ(folders.data, "/tmp/xdg-data/com.drelmonte.kestrovantasks/webkit");
    EXPECT_EQ(folders.cache, "/tmp/xdg-cache/com.drelmonte.kestrovantasks");
}

TEST(WebData, AnEarlierBuildsFoldersMoveOverOnceWithWhatTheyHold) {
    test_support::TempDir home;
    test_support::ScopedEnv data("XDG_DATA_HOME", (home / "data").string());
    test_support::ScopedEnv cache("XDG_CACHE_HOME", (home / "cache").string());
    fs::create_directories(home / "data" / "kestrovan_tasks" / "storage");
    std::ofstream(home / "data" / "kestrovan_tasks" / "storage" / "local") << "drafts";
    fs::create_directories(home / "cache" / "kestrovan_tasks");
    // The app's data folder holds the store already; the web view's part goes inside it.
    fs::create_directories(home / "data" / "com.drelmonte.kestrovantasks");

    const auto folders = shell::web_data_folders();
    EXPECT_TRUE(shell::adopt_earlier_web_data(folders).empty());
    // Reading the file through the new path shows that the contents came along, not just the
    // folder.
    EXPECT_EQ(read_file(folders.data / "storage" / "local"), "drafts");
    EXPECT_TRUE(fs::is_directory(folders.cache));
    EXPECT_FALSE(fs::exists(home / "data" / "kestrovan_tasks"));
    EXPECT_FALSE(fs::exists(home / "cache" / "kestrovan_tasks"));

    // Once the new place is in use, a folder left at the old one stays where it is.
    fs::create_directories(home / "data" / "kestrovan_tasks");
    std::ofstream(home / "data" / "kestrovan_tasks" / "stale") << "old";
    // The target now exists, so this second call must neither merge nor replace: "drafts" stays in
    // the new place and "stale" in the old one.
    EXPECT_TRUE(shell::adopt_earlier_web_data(folders).empty());
    EXPECT_EQ(read_file(folders.data / "storage" / "local"), "drafts");
    EXPECT_FALSE(fs::exists(folders.data / "stale"));
    EXPECT_EQ(read_file(home / "data" / "kestrovan_tasks" / "stale"), "old");
}

TEST(WebData, MovesOnlyAFolderOntoNothing) {
    test_support::TempDir dir;
    std::ofstream(dir / "file") << "x";
    fs::create_directory(dir / "target");
    fs::create_directory(dir / "source");
    fs::create_directory_symlink(dir / "source", dir / "link");
    // Only the last case moves anything; the existing target stays the folder it was.
    struct Case {
        const char* from;
        const char* to;
        bool folder_at_target;
    };
    // Order matters, since "source" is used twice: the try onto the existing target must leave it
    // alone, or the last case would have nothing to move. A missing source, a plain file and a
    // link to a folder are all skipped without a message. "deeper" does not exist yet, so the move
    // has to create the parent.
    for (const Case& c : {Case{"missing", "new-a", false}, Case{"file", "new-b", false}, Case{"link", "new-c", false},
                          Case{"source", "target", true}, Case{"source", "deeper/new-d", true}}) {
        SCOPED_TRACE(std::string(c.from) + " -> " + c.to);
        EXPECT_EQ(shell::move_folder_if_absent(dir / c.from, dir / c.to), std::nullopt);
        EXPECT_EQ(fs::is_directory(dir / c.to), c.folder_at_target);
    }
    EXPECT_FALSE(fs::exists(dir / "source"));
}

TEST(WebData, AFailedMoveSaysWhyAndLeavesTheFolder) {
    test_support::TempDir dir;
    fs::create_directory(dir / "source");
    std::ofstream(dir / "file") << "x";
    // A target under a file cannot be made, by anyone.
    const auto failure = shell::move_folder_if_absent(dir / "source", dir / "file" / "target");
    ASSERT_TRUE(failure.has_value());
    EXPECT_NE(failure->find("cannot move"), std::string::npos);
    // The source must survive a failed move, as it is still the only copy.
    EXPECT_TRUE(fs::is_directory(dir / "source"));
}

}  // namespace
