#include <gtest/gtest.h>

#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "agent/project_scope.h"
#include "agent/task_flows.h"
#include "base/json.h"
#include "core/db.h"
#include "core/tasks/artifacts.h"
#include "support/temp_dir.h"

// The agents' `list`, `list_todos` and `get` read with their own queries; what they answer must
// be what the snapshot they used to read answered, on a store with the cases where the two
// could part: tasks linked into a project from another one (with their subtasks), tasks of
// child projects, a state this build does not know, a task whose project row is gone, review
// states that decide the selected task, ties in sibling order, time rolled up from subtasks and
// artifact files.
namespace {

const core::Actor kHuman{"human", "Alex"};

class OwnReads : public ::testing::Test {
protected:
    void SetUp() override {
        store_.emplace(core::AppDb::open_path(dir_ / "kestrovan.sqlite3").value());
        auto& db = *store_;
        const auto project = [&](const char* name, const char* prefix, std::optional<std::int64_t> parent,
                                 bool inherit) {
            return db.create_project(core::NewProject{name, (dir_ / name).string(), prefix, "actions", parent, inherit})
                .value()
                .id;
        };
        const auto task = [&](std::int64_t in, const std::string& title, std::optional<std::int64_t> parent = {}) {
            return db.create_todo_with_position(in, title, "about " + title, parent, std::nullopt).value().id;
        };
        home_ = project("Home", "HM", std::nullopt, false);
        child_ = project("Child", "CH", home_, true);
        other_ = project("Other", "OT", std::nullopt, false);
        const auto a = task(home_, "a");
        const auto a1 = task(home_, "a1", a);
        task(home_, "a2", a);
        const auto c = task(child_, "in child");
        const auto o = task(other_, "other root");
        const auto o1 = task(other_, "other child", o);
        task(other_, "other grandchild", o1);
        const auto lone = task(other_, "lone");
        ASSERT_TRUE(db.link_todo_under_parent(o, a, std::nullopt));
        ASSERT_TRUE(db.link_todo_under_parent(lone, c, std::nullopt));
        ASSERT_TRUE(db.add_dependency(a, o1));
        ASSERT_TRUE(db.add_manual_time_log(a1, 600));
        ASSERT_TRUE(db.update_todo_state(core::UpdateTodoState{c, core::TodoState::NeedsFeedback, kHuman, {}, {}, {}}));
        ASSERT_TRUE(db.message_todo_with_state(a1, kHuman, "a note", std::nullopt, std::nullopt, std::nullopt));
        ASSERT_TRUE(db.update_todo_artifact(o1, "# from the file", kHuman));
        auto locked = db.lock_conn();
        // Equal positions among siblings, a state from a newer version, and a task whose
        // project row is gone (only an old or damaged file holds one).
        ASSERT_TRUE(locked.conn().execute_batch(
            "UPDATE todos SET position = 0 WHERE parent_id = " + std::to_string(a) + ";"
            "UPDATE todos SET state = 'Someday' WHERE id = " + std::to_string(lone) + ";"
            "PRAGMA foreign_keys = OFF;"
            "INSERT INTO todos (project_id, seq, display_id, title, state, created_at, updated_at) "
            "VALUES (999, 1, 'GONE-1', 'orphan', 'To Do', 't', 't');"
            "PRAGMA foreign_keys = ON;"));
    }

    // The snapshot's answers, as the doors built them before.
    std::vector<std::string> listed_before(std::optional<std::int64_t> project) {
        auto snapshot = store_->app_snapshot(project, std::nullopt).value();
        std::vector<std::string> lines;
        for (const auto* todo : agent::project_tasks(snapshot, snapshot.selected_project_id))
            lines.push_back(todo->display_id + " [" + std::string(todo->state.label()) + "] " + todo->title);
        return lines;
    }
    base::Json summaries_before(std::optional<std::int64_t> project) {
        auto snapshot = store_->app_snapshot(project, std::nullopt).value();
        base::Json todos = base::Json::array();
        for (const auto* todo : agent::project_tasks(snapshot, snapshot.selected_project_id))
            todos.push_back(agent::agent_safe_todo_value(*todo));
        return todos;
    }
    std::optional<base::Json> task_before(std::int64_t id) {
        const auto todo = store_->get_todo(id);
        if (!todo) return std::nullopt;
        auto snapshot = store_->app_snapshot(todo->project_id, id).value();
        for (auto& summary : snapshot.todos) {
            if (summary.id != id) continue;
            return base::Json{{"messages", core::json_value(store_->todo_messages(id).value())},
                              {"todo", agent::agent_safe_todo_value(summary)}};
        }
        return std::nullopt;
    }

    test_support::TempDir dir_;
    std::optional<core::AppDb> store_;
    std::int64_t home_ = 0;
    std::int64_t child_ = 0;
    std::int64_t other_ = 0;
};

TEST_F(OwnReads, ListAndListTodosAnswerWhatTheSnapshotAnswered) {
    testing::internal::CaptureStderr();
    for (const std::optional<std::int64_t> project : {std::optional<std::int64_t>(), std::optional<std::int64_t>(0),
                                                      std::optional(home_), std::optional(child_),
                                                      std::optional(other_)}) {
        const std::string name = project ? std::to_string(*project) : "none";
        const auto listed = agent::project_task_list(*store_, project);
        ASSERT_TRUE(listed) << name;
        std::vector<std::string> lines;
        for (const auto& task : listed->tasks)
            lines.push_back(task.display_id + " [" + std::string(task.state.label()) + "] " + task.title);
        EXPECT_EQ(lines, listed_before(project)) << name;

        const auto summaries = agent::project_task_summaries(*store_, project);
        ASSERT_TRUE(summaries) << name;
        base::Json todos = base::Json::array();
        for (const auto& todo : summaries->tasks) todos.push_back(agent::agent_safe_todo_value(todo));
        // Byte for byte, as the tool's text carries it.
        EXPECT_EQ(base::dump_compact(todos), base::dump_compact(summaries_before(project))) << name;
    }
    (void)testing::internal::GetCapturedStderr();
}

TEST_F(OwnReads, GetAnswersWhatTheSnapshotAnswered) {
    testing::internal::CaptureStderr();
    auto locked_ids = [&] {
        auto locked = store_->lock_conn();
        return core::sql::query_all(locked.conn(), "SELECT id FROM todos", core::sql::first_int64).value();
    }();
    for (const auto id : locked_ids) {
        const auto before = task_before(id);
        const auto now = agent::task_with_messages(*store_, id);
        if (!before) {
            EXPECT_FALSE(now) << id;
            continue;
        }
        ASSERT_TRUE(now) << id << ": " << now.error().message();
        EXPECT_EQ(base::dump_compact(*now), base::dump_compact(*before)) << id;
    }
    // The task whose project is gone is not listed, as before.
    const auto orphan = agent::task_with_messages(*store_, locked_ids.back());
    ASSERT_FALSE(orphan);
    EXPECT_EQ(orphan.error().message(), "task " + std::to_string(locked_ids.back()) + " not found");
    (void)testing::internal::GetCapturedStderr();
}

}  // namespace
