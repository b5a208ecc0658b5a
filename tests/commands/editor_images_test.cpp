/*
 * Checks how a pasted picture becomes a file: its type is chosen from the MIME type or file name,
 * its base64 text is decoded, and the bytes are stored in a folder picked by scope. The two pure
 * steps have tables of their own. The fixture then runs the whole save against a store with two
 * projects, and looks at the file on disk, the returned paths and the error texts. Refusals must
 * leave the data folder without an attachments directory.
 */
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "commands/editor_images.h"
#include "commands/todo_attachments.h"
#include "base/base64.h"
#include "data_folder_store.h"
#include "support/temp_dir.h"

namespace {

using data_folder_store::read_file;

TEST(ImageExtension, TakesTheMimeTypeFirstThenTheFileName) {
    struct Case {
        std::string mime;
        std::string name;
        std::string want;  // "!" + error text for a refusal
    };
    const std::vector<Case> cases = {
        {"  IMAGE/PNG ", "whatever.gif", "png"},
        {"image/jpeg", "", "jpg"},
        {"image/jpg", "", "jpg"},
        {"image/webp", "", "webp"},
        {"image/gif", "", "gif"},
        {"", "photo.JPEG", "jpg"},
        {"", "dir.v2/photo.Png", "png"},
        {"image/svg+xml", "drawing.png", "png"},
        {"", "picture.bmp", "!unsupported image type: "},
        {"", ".png", "!unsupported image type: "},
        {"", "noextension", "!unsupported image type: "},
        {" image/tiff ", "scan.tif", "!unsupported image type:  image/tiff "},
        {"", std::string("bad\xff.png"), "!unsupported image type: "},
    };
    for (const auto& c : cases) {
        auto got = commands::image_extension(c.mime, c.name);
        if (c.want.starts_with("!")) {
            ASSERT_FALSE(got) << c.mime << " " << c.name;
            EXPECT_EQ(got.error(), c.want.substr(1));
        } else {
            ASSERT_TRUE(got) << c.mime << " " << c.name << ": " << got.error();
            EXPECT_EQ(*got, c.want);
        }
    }
}

// Outer white space is trimmed, and for a data URL the part after the first comma is decoded. Two
// commas therefore leave " aGk=,x", which fails on the second one. Empty text decodes to empty
// bytes without an error here; refusing an empty picture is left to the save.
TEST(ImageData, DecodesStrictBase64AndTheTailOfADataUrl) {
    struct Case {
        std::string text;
        std::optional<std::string> want;
    };
    const std::vector<Case> cases = {
        {"aGVsbG8=", "hello"},
        {"  aGVsbG8=\n", "hello"},
        {"data:image/png;base64,aGVsbG8=", "hello"},
        {"data:image/png;base64, aGk=,x", std::nullopt},  // only the first comma splits
        {"", ""},
        {"aGVsbG8", std::nullopt},    // missing padding
        {"aGVs bG8=", std::nullopt},  // white space inside
        {"aGk-", std::nullopt},       // URL-safe alphabet
        {"aGl=", std::nullopt},       // non-zero trailing bits
        {"aG==aGk=", std::nullopt},   // padding in the middle
    };
    for (const auto& c : cases) {
        auto got = commands::decode_image_data(c.text);
        if (c.want) {
            ASSERT_TRUE(got) << c.text << ": " << got.error();
            EXPECT_EQ(*got, *c.want);
        } else {
            ASSERT_FALSE(got) << c.text;
            EXPECT_TRUE(got.error().starts_with("image data is not valid base64: ")) << got.error();
            // Some reason must follow the prefix, but its wording is left open.
            EXPECT_GT(got.error().size(), std::string("image data is not valid base64: ").size()) << c.text;
        }
    }
}

// Two projects with one task each, so that a test can name a task that exists but belongs to the
// other project.
class SaveEditorImage : public data_folder_store::Fixture {
protected:
    void SetUp() override {
        // Has to run first: the inserts below need the open store.
        Fixture::SetUp();
        project_ = add_project("App", "APP", "/tmp/app");
        other_project_ = add_project("Other", "OTH", "/tmp/other");
        todo_ = add_todo(project_, "Task");
        other_todo_ = add_todo(other_project_, "Elsewhere");
    }

    // Builds a command for `project_` that is valid when the scope and task are, so a test can
    // spoil a single field and know what caused the refusal.
    commands::models::SaveEditorImageCommand image(std::string scope, std::optional<std::int64_t> todo_id,
                                                   std::string bytes = "png bytes") {
        commands::models::SaveEditorImageCommand input;
        input.project_id = project_;
        input.todo_id = todo_id;
        input.scope = std::move(scope);
        input.file_name = "shot.png";
        input.mime_type = "image/png";
        input.base64_data = base::base64::encode(bytes);
        return input;
    }

    std::int64_t project_ = 0;
    std::int64_t other_project_ = 0;
    core::Todo todo_;
    core::Todo other_todo_;
};

// The task's display id, not its row id, names the folder. Descriptions and messages share one
// folder, while artifacts get a branch of their own under `artifacts`.
TEST_F(SaveEditorImage, WritesIntoTheFolderOfItsScope) {
    const auto base = data_dir() / "attachments" / ("project-" + std::to_string(project_));
    struct Case {
        std::string scope;
        std::optional<std::int64_t> todo_id;
        std::filesystem::path want_folder;
    };
    const std::vector<Case> cases = {
        {"project-notes", std::nullopt, base / "project-notes"},
        {"project-notes", other_todo_.id, base / "project-notes"},  // the task is not read
        {"todo-description", todo_.id, base / todo_.display_id},
        {"message", todo_.id, base / todo_.display_id},
        {"todo-artifact", todo_.id, base / "artifacts" / todo_.display_id},
    };
    for (const auto& c : cases) {
        auto saved = commands::save_editor_image(app(), db(), image(c.scope, c.todo_id));
        ASSERT_TRUE(saved) << c.scope << ": " << saved.error();
        const std::filesystem::path file(saved->absolute_path);
        EXPECT_EQ(file.parent_path(), c.want_folder) << c.scope;
        EXPECT_EQ(file.extension(), ".png");
        // The stored name is not the caller's: "shot" has 4 characters and the stem must have 36.
        EXPECT_EQ(file.stem().string().size(), 36u);
        EXPECT_EQ(read_file(file), "png bytes");
    }
    // The directory helpers must name the same folders that the save has just written to.
    EXPECT_EQ(commands::todo_attachment_directory(data_dir(), project_, todo_.display_id), base / todo_.display_id);
    EXPECT_EQ(commands::todo_artifact_attachment_directory(data_dir(), project_, todo_.display_id),
              base / "artifacts" / todo_.display_id);
}

TEST_F(SaveEditorImage, TwoSavesOfOnePictureAreTwoFilesAndTheMarkdownPathIsHomeRelative) {
    // With HOME set to the data folder, the saved file lies below home and its Markdown path can
    // start with "~/".
    test_support::ScopedEnv home("HOME", data_dir().string());
    auto first = commands::save_editor_image(app(), db(), image("project-notes", std::nullopt));
    auto second = commands::save_editor_image(app(), db(), image("project-notes", std::nullopt));
    ASSERT_TRUE(first && second);
    EXPECT_NE(first->absolute_path, second->absolute_path);
    EXPECT_EQ(first->markdown_path,
              "~/" + std::filesystem::path(first->absolute_path).lexically_relative(data_dir()).string());
    // Compares bytes, so the key order counts. The paths are inserted unescaped, which holds while
    // they contain no quote or backslash.
    EXPECT_EQ(base::dump_compact(first->to_json()),
              "{\"absolutePath\":\"" + first->absolute_path + "\",\"markdownPath\":\"" + first->markdown_path + "\"}");

    // Without HOME there is nothing to shorten, so the Markdown path equals the absolute one.
    test_support::ScopedEnv no_home("HOME", std::nullopt);
    auto third = commands::save_editor_image(app(), db(), image("project-notes", std::nullopt));
    ASSERT_TRUE(third);
    EXPECT_EQ(third->markdown_path, third->absolute_path);
}

// The limit counts decoded bytes: the base64 text of the accepted picture is about a third longer
// than the limit and still passes. One more byte tips it over.
TEST_F(SaveEditorImage, AcceptsExactlyTwentyMebibytesAndNoMore) {
    const std::string at_limit(commands::kMaxImageBytes, 'a');
    auto accepted = commands::save_editor_image(app(), db(), image("project-notes", std::nullopt, at_limit));
    ASSERT_TRUE(accepted) << accepted.error();
    EXPECT_EQ(std::filesystem::file_size(accepted->absolute_path), commands::kMaxImageBytes);

    auto refused = commands::save_editor_image(app(), db(), image("project-notes", std::nullopt, at_limit + "b"));
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error(), "image is larger than 20 MB");
}

TEST_F(SaveEditorImage, RefusesBadInputBeforeWritingAnything) {
    struct Case {
        std::string name;
        commands::models::SaveEditorImageCommand input;
        std::string want_error;
    };
    auto missing_project = image("project-notes", std::nullopt);
    missing_project.project_id = 999;
    auto bad_type = image("project-notes", std::nullopt);
    // The MIME type has to be cleared as well, or image/png would win over the .bmp name.
    bad_type.mime_type = "";
    bad_type.file_name = "x.bmp";
    auto empty = image("project-notes", std::nullopt);
    // A data URL with nothing after the comma is valid base64 of no bytes, so the error must come
    // from the check for emptiness.
    empty.base64_data = "data:image/png;base64,";
    auto not_base64 = image("project-notes", std::nullopt);
    not_base64.base64_data = "@@@@";
    auto foreign = image("todo-description", other_todo_.id);
    // Scopes are matched exactly: "Message" is refused although "message" is known, unlike MIME
    // types, where case does not matter.
    const std::vector<Case> cases = {
        {"bad type", bad_type, "unsupported image type: "},
        {"empty", empty, "image data is empty"},
        {"capital scope", image("Message", todo_.id), "unknown attachment scope: Message"},
        {"no task", image("todo-artifact", std::nullopt), "todoId is required for todo attachments"},
        {"foreign task", foreign, "todo does not belong to project"},
    };
    for (const auto& c : cases) {
        auto got = commands::save_editor_image(app(), db(), c.input);
        ASSERT_FALSE(got) << c.name;
        EXPECT_EQ(got.error(), c.want_error) << c.name;
    }
    // An unknown project and an unknown task must be refused; the wording is not fixed here.
    EXPECT_FALSE(commands::save_editor_image(app(), db(), missing_project));
    EXPECT_FALSE(commands::save_editor_image(app(), db(), image("message", 4242)));
    auto invalid = commands::save_editor_image(app(), db(), not_base64);
    ASSERT_FALSE(invalid);
    EXPECT_TRUE(invalid.error().starts_with("image data is not valid base64: "));
    // Checked after the refusals above and before anything valid is saved, so a folder found here
    // would come from a refused command.
    EXPECT_FALSE(std::filesystem::exists(data_dir() / "attachments"));

    // Set last because it makes the handle's folder lookup fail. The command itself is valid, so
    // the handle's own text must come through unchanged.
    app().fail_data_dir_with = "no folder";
    EXPECT_EQ(commands::save_editor_image(app(), db(), image("project-notes", std::nullopt)).error(), "no folder");
}

TEST_F(SaveEditorImage, ReportsAFolderThatCannotBeCreated) {
    // A plain file takes the name of the directory, so the folders below it cannot be created.
    data_folder_store::write_file(data_dir() / "attachments", "in the way");
    auto got = commands::save_editor_image(app(), db(), image("project-notes", std::nullopt));
    ASSERT_FALSE(got);
    const auto folder = data_dir() / "attachments" / ("project-" + std::to_string(project_)) / "project-notes";
    EXPECT_TRUE(got.error().starts_with("cannot create attachment directory " + folder.string() + ": ")) << got.error();
}

}  // namespace
