/*
 * Checks which tasks count as belonging to a project. The first test turns small tables into
 * in-memory snapshots, runs project_tasks over them and compares the resulting ids in order, so it
 * needs no database. The second opens an empty store in a temporary directory and checks the error
 * that the two store-backed reads give for a missing project, and the selected project they report
 * otherwise.
 */
#include "agent/project_scope.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "support/temp_dir.h"

namespace {

// One row of a case table. Row order becomes snapshot order, which the expected ids depend on. A
// parent and a link are separate relations: `parent` sits on the subtask, `linked` on the task
// that receives the link.
struct Task {
    std::int64_t id;
    std::int64_t project;
    std::optional<std::int64_t> parent;
    std::vector<std::int64_t> linked;  // tasks linked under this one
};

// Project 1 lists 2 as a subproject and 3 as a linked project; 4 is a child of 2 only.
core::AppSnapshot snapshot_of(const std::vector<Task>& tasks) {
    core::AppSnapshot snapshot;
    // Ids 1 to 5 land at indexes 0 to 4, so projects[0] below is project 1 and projects[1] is
    // project 2.
    for (std::int64_t id : {1, 2, 3, 4, 5}) {
        core::ProjectSummary project;
        project.id = id;
        snapshot.projects.push_back(project);
    }
    snapshot.projects[0].subprojects = {{2, "subproject"}, {3, "link"}};
    snapshot.projects[1].subprojects = {{4, "subproject"}};
    for (const auto& task : tasks) {
        core::TodoSummary todo;
        todo.id = task.id;
        todo.project_id = task.project;
        todo.parent_id = task.parent;
        for (auto id : task.linked) {
            core::LinkedTaskSummary link;
            link.id = id;
            todo.linked_tasks.push_back(link);
        }
        snapshot.todos.push_back(todo);
    }
    return snapshot;
}

std::vector<std::int64_t> ids(const std::vector<const core::TodoSummary*>& tasks) {
    std::vector<std::int64_t> out;
    for (const auto* task : tasks) out.push_back(task->id);
    return out;
}

TEST(ProjectScope, TheProjectItsChildProjectsAndTasksLinkedUnderIncludedOnes) {
    struct Case {
        std::string name;
        std::vector<Task> tasks;
        std::int64_t project;
        std::vector<std::int64_t> want;
    };
    // Expected ids follow row order, not the order of discovery: when task 10 links 5, the answer
    // is 5, 6, 7, 10, with 6 under 5 and 7 under 6, while the unrelated 8 stays out. In the
    // "earlier linked task" case the walk has passed 5 before 10 includes it, so the link from 5
    // to 6 is not followed.
    const Case kCases[] = {
        {"own tasks and both kinds of child project, not a grandchild",
         {{10, 1, {}, {}}, {11, 2, {}, {}}, {12, 3, {}, {}}, {13, 4, {}, {}}, {14, 5, {}, {}}},
         1,
         {10, 11, 12}},
        {"a child project's own scope", {{10, 1, {}, {}}, {11, 2, {}, {}}, {13, 4, {}, {}}}, 2, {11, 13}},
        {"all projects", {{10, 1, {}, {}}, {14, 5, {}, {}}}, 0, {10, 14}},
        {"a project without tasks", {{10, 1, {}, {}}}, 5, {}},
        {"a linked task comes with all its subtasks, in snapshot order",
         {{5, 5, {}, {}}, {6, 5, 5, {}}, {7, 5, 6, {}}, {8, 5, {}, {}}, {10, 1, {}, {5}}},
         1,
         {5, 6, 7, 10}},
        {"a link under a task of a child project counts", {{5, 5, {}, {}}, {11, 2, {}, {5}}}, 1, {5, 11}},
        {"a link under a task that is not included does not", {{5, 5, {}, {}}, {8, 4, {}, {}}, {14, 5, {}, {8}}}, 1, {}},
        // One walk in order: a linked task later in the order brings its own links along...
        {"links of a later linked task", {{10, 1, {}, {20}}, {20, 5, {}, {30}}, {30, 5, {}, {}}}, 1, {10, 20, 30}},
        // ... one earlier in the order has been passed already.
        {"links of an earlier linked task", {{5, 5, {}, {6}}, {6, 5, {}, {}}, {10, 1, {}, {5}}}, 1, {5, 10}},
        {"a subtask of an included task is not pulled in by its parent alone",
         {{10, 1, {}, {}}, {11, 5, 10, {}}},
         1,
         {10}},
        {"a cycle of links ends", {{10, 1, {}, {20}}, {20, 5, {}, {10}}}, 1, {10, 20}},
    };
    for (const auto& c : kCases) {
        // Held in a named local because the result is a list of pointers to task summaries, which
        // ids() still has to read.
        const auto snapshot = snapshot_of(c.tasks);
        EXPECT_EQ(ids(agent::project_tasks(snapshot, c.project)), c.want) << c.name;
    }
}

TEST(ProjectScope, AProjectThatDoesNotExistIsNotFound) {
    test_support::TempDir dir;
    auto store = core::AppDb::open_path(dir / "kestrovan.sqlite3");
    ASSERT_TRUE(store) << store.error().message();
    // Nothing has been created yet, so no id can match.
    auto none = agent::project_task_list(*store, 3);
    ASSERT_FALSE(none);
    EXPECT_EQ(none.error().message(), "project not found: 3");
    auto project = store->create_project(core::NewProject{"One", "", "O", "", std::nullopt, false});
    ASSERT_TRUE(project) << project.error().message();
    // With a single project in the store, its id plus one is sure to be unused.
    EXPECT_EQ(agent::project_task_list(*store, project->id + 1).error().message(),
              "project not found: " + std::to_string(project->id + 1));
    EXPECT_EQ(agent::project_task_summaries(*store, project->id + 1).error().message(),
              "project not found: " + std::to_string(project->id + 1));
    struct Case {
        std::optional<std::int64_t> asked;
        std::int64_t selected;
    };
    // Asking for no project selects the only one there is, while 0 means all projects and is
    // reported back as 0.
    const Case kCases[] = {{std::nullopt, project->id}, {0, 0}, {project->id, project->id}};
    for (const auto& c : kCases) {
        auto listed = agent::project_task_list(*store, c.asked);
        ASSERT_TRUE(listed) << listed.error().message();
        EXPECT_EQ(listed->selected_project_id, c.selected);
        auto summaries = agent::project_task_summaries(*store, c.asked);
        ASSERT_TRUE(summaries) << summaries.error().message();
        EXPECT_EQ(summaries->selected_project_id, c.selected);
    }
}

}  // namespace
