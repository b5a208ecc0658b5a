/*
 * Checks how a task's markdown artifact is kept in step between a file on disk and the task's row.
 * The file's place is derived from the data folder, project id and display id, and an id that
 * could lead elsewhere is refused. Saving writes file, row and event; ensuring creates a missing
 * file from the row's text; summaries prefer the file and fall back to the row. The last test goes
 * the other way, from project and display id back to the task.
 */
#include "core/tasks/artifacts.h"

#include <fstream>

#include <gtest/gtest.h>

#include "core/db.h"
#include "core/read/read_models.h"
#include "core/seeded_store.h"
#include "support/temp_dir.h"

namespace {

namespace fs = std::filesystem;
using seeded_store::project_sql;
using seeded_store::todo_sql;

using test_support::read_file;

class Artifacts : public ::testing::Test {
protected:
    // Task 12 starts with no saved text, while task 13 has text in its row but no file yet, the
    // case that ensuring a file must handle.
    void SetUp() override {
        store.exec(project_sql(3, "T", "/w") + project_sql(4, "U", "/u"));
        store.exec(todo_sql(12, 3, "Doing"));
        store.exec(todo_sql(13, 3, "Doing", ", artifact_markdown", ", 'saved before'"));
    }
    // Spells out the expected layout by hand instead of calling the code under test, so a change
    // of layout makes the tests fail.
    fs::path artifact(std::int64_t project, const std::string& display_id) {
        return store.dir() / "artifacts" / ("project-" + std::to_string(project)) / (display_id + ".md");
    }

    seeded_store::Store store;
    // Must stay below store, because members are built in order and this one reads store.dir().
    // With HOME set to that folder, paths in events and summaries are expected to start with "~".
    test_support::ScopedEnv home{"HOME", store.dir().string()};
    const core::Actor person{"human", "Ann"};
};

TEST(ArtifactPath, JoinsTheFolderProjectAndDisplayId) {
    EXPECT_EQ(core::actions::todo_artifact_path("/data", 3, "T-12").value(),
              fs::path("/data/artifacts/project-3/T-12.md"));
    // An empty folder gives a relative path. The double hyphen is the prefix's own followed by the
    // minus sign of -1.
    EXPECT_EQ(core::actions::todo_artifact_path("", -1, "AB-1").value(), fs::path("artifacts/project--1/AB-1.md"));
    // A stored value must never lead outside the artifacts folder.
    const std::vector<std::string> bad_ids = {"../T-1", "a/b", "..", "T..1", "a\\b", std::string("a\0b", 3)};
    // "T..1" has no separator and is still refused, so two dots are rejected anywhere in the id.
    // The last id needs its explicit length of 3, or the string would end at the zero byte and be
    // a plain "a".
    for (const auto& bad : bad_ids) {
        const auto got = core::actions::todo_artifact_path("/data", 3, bad);
        ASSERT_FALSE(got) << bad;
        EXPECT_TRUE(got.error().is_invalid_input());
    }
}

TEST_F(Artifacts, SaveWritesTheFileTheRowAndOneEvent) {
    const std::string text = "# Notes\n";
    // Pins the byte count that the event's "length":8 below relies on.
    ASSERT_EQ(text.size(), 8u);
    ASSERT_TRUE(store.db().update_todo_artifact(12, text, person));
    EXPECT_EQ(read_file(artifact(3, "T-12")), text);
    EXPECT_EQ(store.text_of("SELECT artifact_markdown FROM todos WHERE id = 12"), text);
    // SQLite yields 1 for a true comparison, so the row's two times must be identical.
    EXPECT_EQ(store.text_of("SELECT artifact_updated_at = updated_at FROM todos WHERE id = 12"), "1");
    // Joining with NULL makes the whole SQL string NULL, so the two columns that may be empty go
    // through IFNULL.
    EXPECT_EQ(store.text_of("SELECT event_type || '|' || actor_type || '|' || actor_name || '|' || before_json || '|' "
                            "|| after_json || '|' || IFNULL(conversation_id, 'null') || IFNULL(message, 'null') FROM "
                            "events"),
              "artifact_changed|human|Ann|{\"length\":0}|{\"length\":8,\"path\":\"~/artifacts/project-3/T-12.md\"}|"
              "nullnull");

    // Lengths count bytes; the text is written exactly, without trimming.
    ASSERT_TRUE(store.db().update_todo_artifact(12, " \xC3\xA9x", person));
    // One byte for the space, two for the accented letter and one for "x" give the length 4
    // checked next; the before length 8 is the first save's text.
    EXPECT_EQ(read_file(artifact(3, "T-12")), " \xC3\xA9x");
    EXPECT_EQ(store.text_of("SELECT before_json || after_json FROM events ORDER BY id DESC LIMIT 1"),
              "{\"length\":8}{\"length\":4,\"path\":\"~/artifacts/project-3/T-12.md\"}");
}

TEST_F(Artifacts, SaveFailuresLeaveRowAndLogUnchanged) {
    const auto missing = store.db().update_todo_artifact(99, "x", person);
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error().message(), "task 99 not found");

    // A file where the project folder should be makes the folder creation fail.
    fs::create_directories(store.dir() / "artifacts");
    // The temporary stream closes at the end of the statement, so the file exists before the save
    // tries to make a folder of that name.
    std::ofstream(store.dir() / "artifacts" / "project-3") << "in the way";
    const auto blocked = store.db().update_todo_artifact(13, "new", person);
    ASSERT_FALSE(blocked);
    EXPECT_TRUE(blocked.error().is_io());
    // The row must keep its old text when the file cannot be written, otherwise it would claim a
    // save that failed.
    EXPECT_EQ(store.text_of("SELECT artifact_markdown FROM todos WHERE id = 13"), "saved before");
    EXPECT_EQ(store.int_of("SELECT COUNT(*) FROM events"), 0);

    // With this id the path would be artifacts/project-3/../X-1.md, which is artifacts/X-1.md, the
    // place checked below. The blocking file is still there, so an invalid-input error instead of
    // an I/O one shows that the id is checked first.
    store.exec("UPDATE todos SET display_id = '../X-1' WHERE id = 12;");
    const auto escaping = store.db().update_todo_artifact(12, "x", person);
    ASSERT_FALSE(escaping);
    EXPECT_TRUE(escaping.error().is_invalid_input());
    EXPECT_FALSE(fs::exists(store.dir() / "artifacts" / "X-1.md"));
    EXPECT_FALSE(store.db().ensure_todo_artifact_file(12));
}

TEST_F(Artifacts, EnsureCreatesAMissingFileFromTheSavedTextAndNeverRewrites) {
    struct Case {
        std::int64_t todo_id;
        std::string display_id;
        std::string want;
    };
    // A new file starts from the stored text, so opening it does not hide what was saved.
    const Case cases[] = {{12, "T-12", ""}, {13, "T-13", "saved before"}};
    for (const auto& c : cases) {
        const auto path = store.db().ensure_todo_artifact_file(c.todo_id);
        ASSERT_TRUE(path) << path.error().message();
        EXPECT_EQ(*path, artifact(3, c.display_id));
        EXPECT_EQ(read_file(*path), c.want);
    }
    // Opening the stream empties the file first, so its content now differs from the row; ensuring
    // it again must leave the outside edit alone.
    std::ofstream(artifact(3, "T-13")) << "edited outside";
    ASSERT_TRUE(store.db().ensure_todo_artifact_file(13));
    EXPECT_EQ(read_file(artifact(3, "T-13")), "edited outside");
    // No side file is left behind.
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(artifact(3, "T-13").parent_path()))
        names.push_back(entry.path().filename().string());
    // Directory iteration has no set order, so the names are sorted before comparing.
    std::ranges::sort(names);
    EXPECT_EQ(names, (std::vector<std::string>{"T-12.md", "T-13.md"}));

    // After a move the path names the new project's folder; the old file stays.
    store.exec("UPDATE todos SET project_id = 4 WHERE id = 13;");
    const auto moved = store.db().ensure_todo_artifact_file(13);
    ASSERT_TRUE(moved);
    EXPECT_EQ(*moved, artifact(4, "T-13"));
    EXPECT_TRUE(fs::exists(artifact(3, "T-13")));

    EXPECT_EQ(store.db().ensure_todo_artifact_file(99).error().message(), "task 99 not found");
}

TEST_F(Artifacts, SummaryReadsTheSavedFile) {
    ASSERT_TRUE(store.db().update_todo_artifact(12, "from the file", person));
    // Row and file now differ, so the text returned tells which of them was read.
    store.exec("UPDATE todos SET artifact_markdown = 'row' WHERE id = 12;");
    // The lock is held while the connection is in use and released on return. Each call reads
    // afresh, so changes made between calls show up.
    auto read = [&] {
        auto lock = store.db().lock_conn();
        return core::read_models::todo_summaries(lock.conn(), store.dir()).value();
    };
    EXPECT_EQ(read()[0].artifact_markdown, "from the file");
    fs::remove(artifact(3, "T-12"));
    EXPECT_EQ(read()[0].artifact_markdown, "row");
    // The path is named even though the file was just removed: it tells where the file belongs,
    // not that it exists.
    EXPECT_EQ(read()[0].artifact_markdown_path, "~/artifacts/project-3/T-12.md");

    // A display id that cannot name a file reads the row and names no path.
    store.exec("UPDATE todos SET display_id = 'a/b' WHERE id = 12;");
    EXPECT_EQ(read()[0].artifact_markdown, "row");
    EXPECT_EQ(read()[0].artifact_markdown_path, "");
}

TEST_F(Artifacts, TodoIdForArtifactMatchesExactly) {
    struct Case {
        std::int64_t project;
        std::string display_id;
        std::optional<std::int64_t> want;
    };
    // The misses differ from the match in one respect each: letter case, project, or a leading
    // space. None of them is normalized away.
    const Case cases[] = {
        {3, "T-12", 12},
        {3, "t-12", std::nullopt},
        {4, "T-12", std::nullopt},
        {3, " T-12", std::nullopt},
    };
    for (const auto& c : cases)
        EXPECT_EQ(store.db().todo_id_for_artifact(c.project, c.display_id).value(), c.want) << c.display_id;

    // A store that cannot answer says so rather than "no such task".
    store.exec("DROP TABLE todos;");
    const auto failed = store.db().todo_id_for_artifact(3, "T-12");
    ASSERT_FALSE(failed);
    EXPECT_NE(failed.error().message().find("todos"), std::string::npos) << failed.error().message();
}

}  // namespace
