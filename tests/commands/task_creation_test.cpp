#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "command_store.h"
#include "support/app_handle_fake.h"
#include "commands/structure_commands.h"
#include "commands/task_titles.h"

namespace {

using namespace command_store;
using commands::FakeAppHandle;
using commands::task_titles::PendingTaskTitleGeneration;
namespace models = commands::models;

// Members are initialised in declaration order: db opens inside dir, and the project seeds need
// db, so the order matters.
class TaskCreation : public ::testing::Test {
protected:
    test_support::TempDir dir;
    // The fixed HOME makes ~/code/alpha expand to /home/tester/code/alpha, the folder the pending
    // requests are expected to carry.
    test_support::ScopedEnv home{"HOME", "/home/tester"};
    core::AppDb db = open_store(dir);
    std::int64_t project = [this] {
        const auto id = seed_project(db, "alpha", "AL");
        exec(db, "UPDATE projects SET working_directory = '~/code/alpha' WHERE id = " + std::to_string(id));
        return id;
    }();
    std::int64_t other_project = seed_project(db, "beta", "BE", "2026-06-01T00:00:00Z");

    // Reading the settings first creates their row; without it the UPDATE would match nothing. The
    // name is pasted into the SQL, so it must not hold a single quote.
    void set_titler(const std::string& titler) {
        ASSERT_TRUE(db.app_settings().has_value());
        exec(db, "UPDATE app_settings SET task_titler = '" + titler + "'");
    }
};

TEST_F(TaskCreation, TitleSettlesBeforeTheTaskIsCreated) {
    struct Case {
        std::string name;
        std::string titler;
        models::CreateTodoCommand input;
        std::string want_title;
        std::optional<PendingTaskTitleGeneration> want_pending;  // todo id filled in below
    };
    const std::string description = "![shot](a.png)\n- [ ] Check the export\n";
    // A given title is trimmed and wins whatever the titler is, so even the unknown "other"
    // passes. A blank one falls back to the description: the image line is skipped and "- [ ] " is
    // dropped, leaving "Check the export". Only codex-spark then leaves a request pending.
    const std::vector<Case> cases = {
        {"given title", "codex-spark", {project, "  Fix it  ", description}, "Fix it", std::nullopt},
        {"given title, unknown titler", "other", {project, "Fix it", std::nullopt}, "Fix it", std::nullopt},
        {"blank title, codex",
         " Codex-Spark ",
         {project, "  ", description},
         "Check the export",
         PendingTaskTitleGeneration{0, "Check the export", {"/home/tester/code/alpha", description}}},
        {"blank title, no description",
         "codex-spark",
         {project, ""},
         "Untitled",
         PendingTaskTitleGeneration{0, "Untitled", {"/home/tester/code/alpha", ""}}},
        {"blank title, local titler",
         "local-fallback",
         {project, "", "# Fix login redirect"},
         "Fix login redirect",
         std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        set_titler(c.titler);
        auto created = commands::task_titles::create_todo_in_db_with_pending_title_generation(db, c.input);
        ASSERT_TRUE(created.has_value()) << created.error();
        EXPECT_EQ(created->snapshot.selected_todo_id, created->todo_id);
        EXPECT_EQ(created->snapshot.selected_project_id, project);
        const auto todo = find_todo(created->snapshot, created->todo_id);
        ASSERT_TRUE(todo.has_value());
        EXPECT_EQ(todo->title, c.want_title);
        EXPECT_EQ(todo->description_markdown, c.input.description_markdown.value_or(""));
        // The id exists only after the insert, so it is filled into a copy. Comparing the
        // optionals also proves that no request is pending where none is wanted.
        auto want = c.want_pending;
        if (want) want->todo_id = created->todo_id;
        EXPECT_EQ(created->pending, want);
    }
}

TEST_F(TaskCreation, FailuresLeaveNoTask) {
    struct Case {
        std::string name;
        std::string titler;
        models::CreateTodoCommand input;
        std::string want;  // empty: any store text
    };
    // Project 999 is not seeded. It is tried with both titlers because codex-spark also needs the
    // project's folder for its request, while local-fallback makes no request.
    const std::vector<Case> cases = {
        {"unknown titler", " Other ", {project, " "}, "unknown task titler: other"},
        {"missing project for the generator", "codex-spark", {999, ""}, ""},
        {"missing project", "local-fallback", {999, ""}, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        set_titler(c.titler);
        auto created = commands::task_titles::create_todo_in_db(db, c.input);
        ASSERT_FALSE(created.has_value());
        if (c.want.empty()) {
            EXPECT_FALSE(created.error().empty());
        } else {
            EXPECT_EQ(created.error(), c.want);
        }
        EXPECT_EQ(int_of(db, "SELECT count(*) FROM todos"), 0);
    }
}

TEST_F(TaskCreation, DesktopCreationAnnouncesTheNewTaskThenLaunchesItsGeneration) {
    set_titler("codex-spark");
    std::vector<PendingTaskTitleGeneration> launched;
    auto launch = [&](PendingTaskTitleGeneration pending) { launched.push_back(std::move(pending)); };

    const auto parent = create_todo(db, project, "Parent");
    FakeAppHandle app;
    auto snapshot = commands::create_todo(app, db, {project, "", "Write the notes", parent, 0}, launch);
    ASSERT_TRUE(snapshot.has_value()) << snapshot.error();
    const auto id = snapshot->selected_todo_id;
    EXPECT_NE(id, parent);
    EXPECT_EQ(find_todo(*snapshot, id)->parent_id, parent);
    EXPECT_EQ(app.emitted(),
              (std::vector<FakeAppHandle::Emitted>{{"todos:changed", todos_changed(id, "todo_created")}}));
    ASSERT_EQ(launched.size(), 1U);
    EXPECT_EQ(launched[0].todo_id, id);
    EXPECT_EQ(launched[0].placeholder_title, "Write the notes");

    // Nothing to generate for a titled task.
    FakeAppHandle titled;
    ASSERT_TRUE(commands::create_todo(titled, db, {project, "Named"}, launch).has_value());
    EXPECT_EQ(launched.size(), 1U);

    // A failed announcement keeps the task under its placeholder and launches nothing.
    FakeAppHandle broken;
    // The row is stored before the event is sent and the launch comes last, so an emit error stops
    // only the launch. No snapshot comes back, so the row is looked up by its title.
    broken.fail_emit_with = "no windows";
    auto failed = commands::create_todo(broken, db, {project, " ", "Placeholder stays"}, launch);
    ASSERT_FALSE(failed.has_value());
    EXPECT_EQ(failed.error(), "no windows");
    EXPECT_EQ(launched.size(), 1U);
    EXPECT_EQ(int_of(db, "SELECT count(*) FROM todos WHERE title = 'Placeholder stays'"), 1);
}

}  // namespace
