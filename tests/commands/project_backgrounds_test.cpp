/*
 * Checks how a project gets, keeps and loses its background picture. The chosen file is checked,
 * copied into the project's own attachment folder, and the copy's path is stored in the project's
 * row; clearing stores an empty path and leaves the copy on disk. The commands that take the app
 * handle also show the picker or emit a change event, while the _in_db variant does only the
 * checking, copying and storing. The tests follow the stored path back to the file to see that
 * both agree.
 */
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "commands/editor_images.h"
#include "commands/project_backgrounds.h"
#include "data_folder_store.h"

namespace {

namespace pb = commands::project_backgrounds;
using data_folder_store::read_file;
using data_folder_store::write_file;

class ProjectBackground : public data_folder_store::Fixture {
protected:
    // The base fixture is set up first, as the data folder and the project come from it. The
    // "work" folder has to exist because the picker starts there; a later test removes it to see
    // the difference.
    void SetUp() override {
        Fixture::SetUp();
        std::filesystem::create_directories(data_dir() / "work");
        project_ = add_project("App", "APP", (data_dir() / "work").string());
        picked_ = data_dir() / "picked";
        std::filesystem::create_directories(picked_);
    }

    // Built from the project's id, so copies of different projects do not share a folder.
    std::filesystem::path background_dir() {
        return data_dir() / "attachments" / ("project-" + std::to_string(project_)) / "background";
    }

    // Returns an empty string when no background is set. A failed query gives "<error>" instead,
    // so it cannot pass for a cleared background. The connection stays locked until this method
    // returns.
    std::string stored_path() {
        auto locked = db().lock_conn();
        auto value = core::sql::query_one(locked.conn(), "SELECT background_image_path FROM projects WHERE id = ?1",
                                          core::sql::first_text, project_);
        EXPECT_TRUE(value);
        return value.value_or("<error>");
    }

    // The payload is compared as text, so the order of the two keys counts as well.
    std::string event() {
        return "{\"projectId\":" + std::to_string(project_) + ",\"changeType\":\"background_image_changed\"}";
    }

    std::int64_t project_ = 0;
    std::filesystem::path picked_;
};

TEST_F(ProjectBackground, ChoosingCopiesThePictureStoresTheCopyAndKeepsEarlierCopies) {
    // The extension is in capitals on purpose: it is accepted and the copy ends in ".png". The
    // picker's answer must be set before the command runs, since the fake replies at once.
    write_file(picked_ / "Header.PNG", "first picture");
    app().picker_answer = commands::PickerChoice{picked_ / "Header.PNG", ""};
    auto first = pb::choose_project_background_image(app(), db(), {project_});
    ASSERT_TRUE(first) << first.error();
    const auto pickers = app().pickers();
    ASSERT_EQ(pickers.size(), 1u);
    const auto& request = pickers[0];
    EXPECT_EQ(request.title, "Choose Task Header Background");
    EXPECT_EQ(request.starting_directory, data_dir() / "work");
    ASSERT_EQ(request.filters.size(), 1u);
    EXPECT_EQ(request.filters[0].name, "Images");
    EXPECT_EQ(request.filters[0].extensions, (std::vector<std::string>{"png", "jpg", "jpeg", "gif", "webp"}));

    // Kept before the second picture replaces the stored path, so the end of the test can still
    // find the first copy.
    const std::filesystem::path copy(stored_path());
    EXPECT_EQ(copy.parent_path(), background_dir());
    EXPECT_EQ(copy.extension(), ".png");
    EXPECT_EQ(read_file(copy), "first picture");
    EXPECT_EQ(first->selected_project_id, project_);
    EXPECT_EQ(first->records().projects.front().background_image_path, copy.string());
    ASSERT_EQ(app().emitted().size(), 1u);
    EXPECT_EQ(app().emitted()[0].event, "projects:changed");
    EXPECT_EQ(app().emitted()[0].payload, event());

    // A symbolic link is followed to the picture it names.
    write_file(picked_ / "second.webp", "second picture");
    std::filesystem::create_symlink(picked_ / "second.webp", picked_ / "link");
    // The link's own name has no extension. The copy gets ".webp" all the same, so the type is
    // taken from the file the link leads to.
    auto second = pb::set_project_background_image_from_path_in_db(db(), data_dir(), project_, picked_ / "link");
    ASSERT_TRUE(second) << second.error();
    EXPECT_EQ(std::filesystem::path(stored_path()).extension(), ".webp");
    EXPECT_EQ(read_file(stored_path()), "second picture");
    EXPECT_TRUE(std::filesystem::exists(copy));
}

TEST_F(ProjectBackground, CancellingOrAnUnusableAnswerChangesNothing) {
    std::filesystem::remove_all(data_dir() / "work");
    // No answer was set for the picker, which stands for cancelling. That is a success with the
    // project still selected, not an error. With the project's folder gone, the picker gets no
    // starting directory.
    auto cancelled = pb::choose_project_background_image(app(), db(), {project_});
    ASSERT_TRUE(cancelled) << cancelled.error();
    EXPECT_EQ(cancelled->selected_project_id, project_);
    EXPECT_EQ(app().pickers()[0].starting_directory, std::nullopt);

    app().picker_answer = commands::PickerChoice{std::nullopt, "a remote location"};
    EXPECT_EQ(pb::choose_project_background_image(app(), db(), {project_}).error(),
              "cannot use selected image path: a remote location");
    EXPECT_TRUE(app().emitted().empty());
    EXPECT_EQ(stored_path(), "");

    // The number of pickers stays at 2, so an unknown project is refused before the user is asked
    // for a file.
    EXPECT_FALSE(pb::choose_project_background_image(app(), db(), {999}));
    EXPECT_EQ(app().pickers().size(), 2u);
}

TEST_F(ProjectBackground, RefusesWhatIsNoUsablePicture) {
    write_file(picked_ / "empty.png", "");
    write_file(picked_ / "noextension", "x");
    write_file(picked_ / "picture.bmp", "x");
    // The limit itself is allowed: this file is accepted at the end of the test, while the next
    // one, a single byte larger, is refused.
    write_file(picked_ / "at-limit.gif", std::string(commands::kMaxImageBytes, 'g'));
    write_file(picked_ / "over-limit.gif", std::string(commands::kMaxImageBytes + 1, 'g'));
    std::filesystem::create_directories(picked_ / "folder.png");
    std::filesystem::create_symlink(picked_ / "folder.png", picked_ / "dir-link.png");
    // The error names the link's target by its resolved path. The expected text is resolved too,
    // in case the temporary folder is itself reached through a link.
    const auto canonical_picked = std::filesystem::canonical(picked_);
    struct Case {
        std::filesystem::path path;
        std::string want;  // error text, or its start when it ends with ": "
    };
    const std::vector<Case> cases = {
        {picked_ / "empty.png", "selected background image is empty"},
        {picked_ / "noextension", "unsupported image type: "},
        {picked_ / "picture.bmp", "unsupported image type: "},
        {picked_ / "over-limit.gif", "selected background image is larger than 20 MB"},
        {picked_ / "dir-link.png",
         "selected background image is not a file: " + (canonical_picked / "folder.png").string()},
        {picked_ / "missing.png", "cannot read selected image " + (picked_ / "missing.png").string() + ": "},
    };
    for (const auto& c : cases) {
        auto got = pb::set_project_background_image_from_path_in_db(db(), data_dir(), project_, c.path);
        ASSERT_FALSE(got) << c.path;
        // Only the missing file is compared by its start, because the system's own reason follows.
        // "unsupported image type: " ends the same way but is the complete text, so it is compared
        // in full.
        if (c.want.ends_with(": ") && c.want != "unsupported image type: ") {
            EXPECT_TRUE(got.error().starts_with(c.want)) << got.error();
        } else {
            EXPECT_EQ(got.error(), c.want) << c.path;
        }
    }
    EXPECT_EQ(stored_path(), "");
    // The picture would be accepted, as the next call shows, so the unknown project alone causes
    // this refusal.
    EXPECT_FALSE(pb::set_project_background_image_from_path_in_db(db(), data_dir(), 999, picked_ / "at-limit.gif"));

    auto accepted =
        pb::set_project_background_image_from_path_in_db(db(), data_dir(), project_, picked_ / "at-limit.gif");
    ASSERT_TRUE(accepted) << accepted.error();
    EXPECT_EQ(std::filesystem::file_size(stored_path()), commands::kMaxImageBytes);
}

TEST_F(ProjectBackground, ClearingStoresTheEmptyPathAndAnnouncesIt) {
    write_file(picked_ / "a.jpg", "jpg");
    ASSERT_TRUE(pb::set_project_background_image_from_path_in_db(db(), data_dir(), project_, picked_ / "a.jpg"));
    // Read before clearing empties the stored path; afterwards it is the only way left to find the
    // copy.
    const auto copy = stored_path();
    for (int round = 0; round < 2; ++round) {  // the second round clears a project without a background
        auto cleared = pb::clear_project_background_image(app(), db(), {project_});
        ASSERT_TRUE(cleared) << cleared.error();
        EXPECT_EQ(stored_path(), "");
        EXPECT_EQ(cleared->records().projects.front().background_image_path, "");
    }
    EXPECT_TRUE(std::filesystem::exists(copy));
    // Both rounds announce the change, even the one with nothing to clear. Setting the picture
    // through the _in_db variant added no event.
    EXPECT_EQ(app().emitted().size(), 2u);

    app().clear_emitted();
    auto missing = pb::clear_project_background_image(app(), db(), {999});
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error(), "project not found: 999");
    EXPECT_TRUE(app().emitted().empty());

    app().fail_emit_with = "no windows";
    EXPECT_EQ(pb::clear_project_background_image(app(), db(), {project_}).error(), "no windows");
}

}  // namespace
