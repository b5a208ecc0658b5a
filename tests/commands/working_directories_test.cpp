/*
 * Checks how typed folder paths are turned into real ones: where the folder picker starts, what
 * its answer becomes, and how a folder is looked up or created. Paths lie in a temporary folder,
 * and HOME points into it where "~" has to be expanded, so the user's real home is not involved.
 * The picker is a fake app handle that records each request and returns a prepared answer.
 */
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/app_handle_fake.h"
#include "commands/working_directories.h"
#include "data_folder_store.h"
#include "support/temp_dir.h"

namespace {

namespace wd = commands::working_directories;

TEST(WorkingDirectories, PickerStartsInTheTypedFolderOrItsExistingParent) {
    test_support::TempDir dir;
    std::filesystem::create_directories(dir / "home/projects/app");
    data_folder_store::write_file(dir / "home/notes.txt", "x");
    test_support::ScopedEnv home("HOME", (dir / "home").string());
    struct Case {
        std::string typed;
        std::optional<std::filesystem::path> want;
    };
    // Spaces are trimmed before "~" is expanded. If the path is not a folder, just its direct
    // parent is tried: projects/new falls back to projects and notes.txt to home, but
    // missing/deeper gives nothing because missing does not exist either. A bare relative name
    // also gives no start.
    const std::vector<Case> cases = {
        {"", std::nullopt},
        {"   ", std::nullopt},
        {(dir / "home/projects/app").string(), dir / "home/projects/app"},
        {"  ~/projects/app  ", dir / "home/projects/app"},
        {(dir / "home/projects/new").string(), dir / "home/projects"},
        {(dir / "home/notes.txt").string(), dir / "home"},
        {(dir / "missing/deeper").string(), std::nullopt},
        {"relative-name", std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(wd::dialog_starting_directory(c.typed), c.want) << c.typed;
}

TEST(WorkingDirectories, ChoosingAsksThePickerAndAnswersThePathOrNothing) {
    test_support::TempDir dir;
    commands::FakeAppHandle app(dir.path());

    // With no prepared answer the fake behaves like a cancelled dialog. Cancelling is a success
    // without a path, so callers must test both the result and the optional inside it.
    auto cancelled = wd::choose_working_directory(app, {dir.path().string()});
    ASSERT_TRUE(cancelled);
    EXPECT_EQ(*cancelled, std::nullopt);
    // This has to stop the test when no picker was recorded, since the next lines index the list.
    ASSERT_EQ(app.pickers().size(), 1u);
    EXPECT_EQ(app.pickers()[0].title, "Choose Project Working Directory");
    EXPECT_EQ(app.pickers()[0].starting_directory, dir.path());

    // A choice holds a path and a problem text; with a path and no problem, the path is answered
    // as a string. The empty input leaves the picker without a starting folder.
    app.picker_answer = commands::PickerChoice{dir / "chosen", ""};
    auto chosen = wd::choose_working_directory(app, {""});
    ASSERT_TRUE(chosen);
    EXPECT_EQ(*chosen, (dir / "chosen").string());
    EXPECT_EQ(app.pickers()[1].starting_directory, std::nullopt);

    // No path together with a problem text is an error, unlike a cancelled dialog, and the text is
    // appended to the message.
    app.picker_answer = commands::PickerChoice{std::nullopt, "not a local folder"};
    auto unusable = wd::choose_working_directory(app, {""});
    ASSERT_FALSE(unusable);
    EXPECT_EQ(unusable.error(), "cannot use selected folder path: not a local folder");
}

TEST(WorkingDirectories, StatusAndCreationExpandHomeAndTellWhetherAFolderIsThere) {
    test_support::TempDir dir;
    test_support::ScopedEnv home("HOME", dir.path().string());
    data_folder_store::write_file(dir / "file.txt", "x");

    struct Case {
        std::string path;
        std::string want_path;
        bool want_exists;
    };
    // Existing means being a folder, so a regular file reports false. The returned path is trimmed
    // and has its home expanded, but it is not normalised: "a/.." stays in it.
    const std::vector<Case> status_cases = {
        {"~/missing", (dir / "missing").string(), false},
        {" ~/file.txt ", (dir / "file.txt").string(), false},
        {dir.path().string(), dir.path().string(), true},
        {(dir / "a/../file.txt").string(), (dir / "a/../file.txt").string(), false},
    };
    for (const auto& c : status_cases) {
        auto status = wd::working_directory_status({c.path});
        ASSERT_TRUE(status) << c.path;
        EXPECT_EQ(*status, (wd::WorkingDirectoryStatus{c.want_path, c.want_exists})) << c.path;
    }

    for (int round = 0; round < 2; ++round) {  // the second round meets the existing folder
        // Three missing levels are created in one call, and meeting the finished folder again is a
        // success with the same answer.
        auto created = wd::create_working_directory({"~/x/y/z"});
        ASSERT_TRUE(created) << created.error();
        EXPECT_EQ(*created, (wd::WorkingDirectoryStatus{(dir / "x/y/z").string(), true}));
        EXPECT_EQ(base::dump_compact(created->to_json()),
                  "{\"path\":\"" + (dir / "x/y/z").string() + "\",\"exists\":true}");
    }

    // A regular file stands where a parent folder would be needed. Only the start of the message
    // is compared, because the rest comes from the failing operation and its wording can vary.
    auto blocked = wd::create_working_directory({"~/file.txt/sub"});
    ASSERT_FALSE(blocked);
    EXPECT_TRUE(
        blocked.error().starts_with("cannot create working directory " + (dir / "file.txt/sub").string() + ": "))
        << blocked.error();

    // Empty text and mere white space, tabs included, are refused alike by both functions before
    // the file system matters.
    for (const auto* blank : {"", "  \t "}) {
        EXPECT_EQ(wd::working_directory_status({blank}).error(), "working directory is required");
        EXPECT_EQ(wd::create_working_directory({blank}).error(), "working directory is required");
    }
}

}  // namespace
