#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "command_store.h"
#include "support/app_handle_fake.h"
#include "commands/structure_commands.h"

namespace {

using namespace command_store;
using commands::CommandResult;
using commands::FakeAppHandle;

// Members are initialised in declaration order, and later ones use earlier ones: the projects need
// the store, the tasks need a project, and child needs the id of parent. Each test starts with
// child nested under parent, loose at the top level, and an empty second project.
class StructureCommands : public ::testing::Test {
protected:
    test_support::TempDir dir;
    core::AppDb db = open_store(dir);
    std::int64_t project = seed_project(db, "alpha", "AL");
    std::int64_t other_project = seed_project(db, "beta", "BE", "2026-06-01T00:00:00Z");
    std::int64_t parent = create_todo(db, project, "Parent");
    std::int64_t child = create_todo(db, project, "Child", parent);
    std::int64_t loose = create_todo(db, project, "Loose");
};

// Which task each command answers with and reports: the window keeps showing that task.
TEST_F(StructureCommands, DesktopCommandsSelectAndReportTheTaskTheyAreAbout) {
    // want_task is both the selected task in the answer and the task named in the event.
    struct Case {
        std::string change_type;
        std::function<CommandResult<core::SnapshotAnswer>(commands::AppHandle&)> run;
        std::int64_t want_task;
        std::function<void(const core::AppSnapshot&)> check;
    };
    // The order of the rows matters. The new subtask has to be counted while child is still under
    // parent, giving two, because a later row moves child out to the top level. The last row
    // removes the dependency that the row before it added.
    const std::vector<Case> cases = {
        {"subtask_created",
         [&](auto& app) {
             return commands::create_subtask(app, db, {parent, "  New child "});
         },
         parent,
         [&](const auto& snapshot) {
             const auto* p = find_todo(snapshot, parent);
             ASSERT_NE(p, nullptr);
             ASSERT_EQ(p->subtasks.size(), 2U);
             // The title was sent with spaces around it and is stored trimmed.
             EXPECT_EQ(p->subtasks.back().title, "New child");
             EXPECT_EQ(p->subtasks.back().state, core::TodoState::ToDo);
         }},
        {"todo_linked",
         [&](auto& app) {
             // The task to link comes first and the parent it goes under second. The answer is
             // about the parent, whose list of links has grown.
             return commands::link_todo(app, db, {loose, parent});
         },
         parent, [&](const auto& snapshot) { EXPECT_EQ(find_todo(snapshot, parent)->linked_tasks.size(), 1U); }},
        {"todo_reordered",
         [&](auto& app) {
             // With neither a target project nor a parent given, the task leaves its parent and
             // stays in its own project.
             return commands::reorder_todo(app, db, {child, std::nullopt, std::nullopt, 0});
         },
         child, [&](const auto& snapshot) { EXPECT_EQ(find_todo(snapshot, child)->parent_id, std::nullopt); }},
        {"dependency_added",
         [&](auto& app) {
             return commands::add_todo_dependency(app, db, {parent, loose});
         },
         parent, [&](const auto& snapshot) { EXPECT_EQ(find_todo(snapshot, parent)->dependencies.size(), 1U); }},
        {"dependency_removed",
         [&](auto& app) {
             return commands::remove_todo_dependency(app, db, {parent, loose});
         },
         parent, [&](const auto& snapshot) { EXPECT_TRUE(find_todo(snapshot, parent)->dependencies.empty()); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.change_type);
        // The handle is new for each row, so the exact comparison of events covers that row alone.
        FakeAppHandle app;
        auto snapshot = c.run(app);
        ASSERT_TRUE(snapshot.has_value()) << snapshot.error();
        EXPECT_EQ(snapshot->selected_todo_id, c.want_task);
        EXPECT_EQ(snapshot->selected_project_id, project);
        EXPECT_EQ(app.emitted(),
                  (std::vector<FakeAppHandle::Emitted>{{"todos:changed", todos_changed(c.want_task, c.change_type)}}));
        c.check(snapshot->records());
    }
    // A move is not recorded in the event log, though it was announced.
    for (const auto& event : events_of(db, child)) EXPECT_NE(event.event_type, "todo_reordered");
}

TEST_F(StructureCommands, RefusalsAreTheStoreTextsAndEmitNothing) {
    // These two writes set up later rows: the existing link makes "link twice" a duplicate, and
    // parent depending on loose makes the reverse dependency a cycle. They use the variants that
    // take no handle.
    ASSERT_TRUE(commands::link_todo_in_db(db, {loose, parent}).has_value());
    ASSERT_TRUE(commands::add_todo_dependency_in_db(db, {parent, loose}).has_value());
    struct Case {
        std::string name;
        std::function<CommandResult<core::SnapshotAnswer>(commands::AppHandle&)> run;
        std::string want;
    };
    const std::vector<Case> cases = {
        {"blank subtask title",
         [&](auto& app) {
             return commands::create_subtask(app, db, {parent, "  "});
         },
         "subtask title is required"},
        {"link under itself",
         [&](auto& app) {
             return commands::link_todo(app, db, {loose, loose});
         },
         "cannot link a task under itself"},
        {"link twice",
         [&](auto& app) {
             return commands::link_todo(app, db, {loose, parent});
         },
         "task is already linked under this parent"},
        {"link without ids",
         [&](auto& app) {
             // An id of 0 counts as missing and is refused as such, not looked up.
             return commands::link_todo(app, db, {0, parent});
         },
         "source and target task ids are required"},
        {"nest under itself",
         [&](auto& app) {
             return commands::reorder_todo(app, db, {parent, std::nullopt, parent, 0});
         },
         "cannot nest a task under itself"},
        {"nest under own child",
         [&](auto& app) {
             // child already sits under parent, so this move would make each the ancestor of the
             // other.
             return commands::reorder_todo(app, db, {parent, std::nullopt, child, 0});
         },
         "would create parent cycle"},
        {"parent in another project",
         [&](auto& app) {
             // The target project and the new parent disagree: parent belongs to the first
             // project, and the move names the second.
             return commands::reorder_todo(app, db, {loose, other_project, parent, 0});
         },
         "target project must match the new parent project"},
        {"missing target project",
         [&](auto& app) {
             return commands::reorder_todo(app, db, {loose, 999, std::nullopt, 0});
         },
         "target project does not exist"},
        {"self dependency",
         [&](auto& app) {
             return commands::add_todo_dependency(app, db, {loose, loose});
         },
         "would create cycle: self dependency"},
        {"dependency cycle",
         [&](auto& app) {
             // parent already depends on loose, so the opposite direction would close the loop.
             return commands::add_todo_dependency(app, db, {loose, parent});
         },
         "would create cycle: "},
        {"missing dependency",
         [&](auto& app) {
             // Direction counts in removal too: the stored dependency runs from parent to loose,
             // and asking for loose to parent finds nothing.
             return commands::remove_todo_dependency(app, db, {loose, parent});
         },
         "dependency not found"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        FakeAppHandle app;
        auto answer = c.run(app);
        ASSERT_FALSE(answer.has_value());
        // An expected text ending in a colon and a space is a prefix. What follows it is the path
        // of the cycle, joined by arrows, and the test requires an arrow without fixing the rest.
        // The self dependency text does not end that way and is compared whole.
        if (c.want.ends_with(": ")) {
            EXPECT_TRUE(answer.error().starts_with(c.want)) << answer.error();
            EXPECT_NE(answer.error().find(" -> "), std::string::npos) << answer.error();
        } else {
            EXPECT_EQ(answer.error(), c.want);
        }
        EXPECT_TRUE(app.emitted().empty());
    }
}

TEST_F(StructureCommands, AFailedEmissionLeavesTheNewSubtask) {
    FakeAppHandle app;
    app.fail_emit_with = "no windows";
    auto answer = commands::create_subtask(app, db, {parent, "Stays"});
    ASSERT_FALSE(answer.has_value());
    EXPECT_EQ(answer.error(), "no windows");
    // The answer is an error and carries no snapshot, so the store is asked directly. The row is
    // there because the write comes before the emission and is not undone when that fails.
    EXPECT_EQ(int_of(db, "SELECT count(*) FROM todos WHERE title = 'Stays'"), 1);
}

TEST_F(StructureCommands, DeletionAnswersTheProjectWithoutTheTask) {
    // Deletion needs the app's data folder, so this handle is given a path, unlike the handles in
    // the tests above.
    FakeAppHandle app(dir.path());
    auto snapshot = commands::delete_todo(app, db, {parent});
    ASSERT_TRUE(snapshot.has_value()) << snapshot.error();
    EXPECT_EQ(snapshot->selected_project_id, project);
    EXPECT_NE(snapshot->selected_todo_id, parent);
    EXPECT_EQ(find_todo(*snapshot, parent), std::nullopt);
    // Deleting a parent does not delete its subtasks: child survives and moves to the top level.
    EXPECT_EQ(find_todo(*snapshot, child)->parent_id, std::nullopt);
    EXPECT_EQ(app.emitted(),
              (std::vector<FakeAppHandle::Emitted>{{"todos:changed", todos_changed(parent, "todo_deleted")}}));

    // Without the data folder nothing is deleted.
    FakeAppHandle lost(dir.path());
    // The folder is looked up before the store is changed, so a failure here leaves the task in
    // place and announces nothing.
    lost.fail_data_dir_with = "no data folder";
    auto refused = commands::delete_todo(lost, db, {loose});
    ASSERT_FALSE(refused.has_value());
    EXPECT_EQ(refused.error(), "no data folder");
    EXPECT_EQ(int_of(db, "SELECT count(*) FROM todos WHERE id = " + std::to_string(loose)), 1);
    EXPECT_TRUE(lost.emitted().empty());
}

}  // namespace
