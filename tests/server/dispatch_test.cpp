/*
 * Sends command names and JSON arguments through `server::dispatch` to a real SQLite store and
 * checks the answers, the error texts and what was stored. The fixture opens a fresh database and
 * fills it through the same dispatch path with two projects and, in the first, two tasks, whose
 * ids the tests then use. Answers are read as exact text or as a JSON value, and are compared
 * where needed with what the store gives when asked directly. Each test gets its own store, but
 * the commands within one test build on each other.
 */
#include "server/dispatch.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/db.h"
#include "core/read/read_records.h"
#include "core/store/sqlite.h"
#include "support/temp_dir.h"

// The served table run over a real store, as the server thread runs it.
namespace {

// Holds the store and the four ids. The second project has no tasks, which makes a wrongly chosen
// project show up in a snapshot.
class ServedCommandsTest : public ::testing::Test {
protected:
    void SetUp() override {
        auto opened = core::AppDb::open_path(tmp_ / "tasks.sqlite3");
        ASSERT_TRUE(opened.has_value()) << opened.error().message();
        // The store comes from a factory that can fail, hence the optional: it is empty until this
        // line, and `run` must not be called earlier.
        db_.emplace(std::move(*opened));
        // The projects come before the tasks because `alpha_` is part of the task input.
        alpha_ = created("create_project", project_input("Alpha", "AL"), "selectedProjectId");
        beta_ = created("create_project", project_input("Beta", "BE"), "selectedProjectId");
        first_ = created("create_todo", {{"input", {{"projectId", alpha_}, {"title", "First"}}}}, "selectedTodoId");
        second_ = created("create_todo", {{"input", {{"projectId", alpha_}, {"title", "Second"}}}}, "selectedTodoId");
    }

    base::Json project_input(const std::string& name, const std::string& prefix) const {
        return {{"input", {{"name", name}, {"workingDirectory", tmp_.path().string()}, {"displayIdPrefix", prefix}}}};
    }

    server::DispatchResult run(std::string_view name, const base::Json& args) {
        return server::dispatch(server::served_commands(), *db_, name, args);
    }

    // Relies on a create command answering a snapshot that selects the new record; `key` names the
    // selection to read. A failure is recorded and gives 0, so the fixture goes on without a valid
    // id.
    std::int64_t created(std::string_view name, const base::Json& args, const char* key) {
        const auto result = run(name, args);
        EXPECT_TRUE(result.has_value()) << name << ": " << result.error();
        return result ? result->value().at(key).get<std::int64_t>() : 0;
    }

    // The expected side of a comparison: it asks the store itself, past the dispatch layer, for
    // the same selection.
    base::Json store_snapshot(std::optional<std::int64_t> project, std::optional<std::int64_t> todo) {
        auto snapshot = db_->app_snapshot(project, todo);
        EXPECT_TRUE(snapshot.has_value());
        return snapshot ? core::json_value(*snapshot) : base::Json();
    }

    // Declared before `db_`, so the database is closed before its directory is removed.
    test_support::TempDir tmp_;
    std::optional<core::AppDb> db_;
    std::int64_t alpha_ = 0;
    std::int64_t beta_ = 0;
    std::int64_t first_ = 0;
    std::int64_t second_ = 0;
};

TEST_F(ServedCommandsTest, SnapshotSelectionComesFromArgsItself) {
    // Makes Beta the default choice. Without this a case that should ignore Alpha's id could not
    // be told from one that used it.
    ASSERT_TRUE(run("record_project_use", {{"input", {{"projectId", beta_}}}}).has_value());
    struct Case {
        std::string name;
        base::Json args;
        std::optional<std::int64_t> project;
        std::optional<std::int64_t> todo;
    };
    // A task id sent as text is dropped without an error while the project id beside it still
    // counts. Ids wrapped in `input` are ignored as well, so that case ends up with the default
    // selection. A project id of 0 is passed on as 0, which is not the same as naming no project.
    const std::vector<Case> cases = {
        {"no args", nullptr, std::nullopt, std::nullopt},
        {"project and a text todo id",
         {{"projectId", alpha_}, {"todoId", std::to_string(first_)}},
         alpha_,
         std::nullopt},
        {"both ids", {{"projectId", alpha_}, {"todoId", second_}}, alpha_, second_},
        {"ids inside input do not count",
         {{"input", {{"projectId", alpha_}, {"todoId", first_}}}},
         std::nullopt,
         std::nullopt},
        {"all projects", {{"projectId", 0}}, 0, std::nullopt},
    };
    for (const auto& c : cases) {
        const auto result = run("app_snapshot", c.args);
        ASSERT_TRUE(result.has_value()) << c.name << ": " << result.error();
        // Byte for byte the dynamic form of the plain records.
        EXPECT_EQ(result->text(), base::dump_compact(store_snapshot(c.project, c.todo))) << c.name;
    }
    // The most recently used project is chosen when none is named.
    EXPECT_EQ(run("app_snapshot", nullptr)->value().at("selectedProjectId"), beta_);
}

TEST_F(ServedCommandsTest, AnswersTheSnapshotSelectedWhereTheCommandActed) {
    struct Case {
        std::string name;
        base::Json args;
        std::optional<std::int64_t> selected_todo;  // a project's snapshot picks its own task
        std::optional<std::int64_t> selected_project;
    };
    // The cases run in order on one store, so the dependency from the second case is in place when
    // the fourth changes both states. Where two records are involved the choice is fixed: the task
    // that depends on the other, the parent and not the new subtask, the first id in the list
    // (`second_` in `{second_, first_}`), and the parent project of a link.
    const std::vector<Case> cases = {
        {"start_timer", {{"input", {{"todoId", second_}}}}, second_, std::nullopt},
        {"add_todo_dependency", {{"input", {{"todoId", second_}, {"dependsOnTodoId", first_}}}}, second_, std::nullopt},
        {"create_subtask", {{"input", {{"parentTodoId", first_}, {"title", "Child"}}}}, first_, std::nullopt},
        {"update_todos_state",
         {{"input", {{"todoIds", {second_, first_}}, {"state", "Blocked"}}}},
         second_,
         std::nullopt},
        {"set_todo_tags", {{"input", {{"todoId", first_}, {"tags", {"x"}}}}}, first_, std::nullopt},
        {"link_project", {{"input", {{"parentProjectId", alpha_}, {"childProjectId", beta_}}}}, std::nullopt, alpha_},
        {"update_project_status", {{"input", {{"projectId", beta_}, {"status", "Done"}}}}, std::nullopt, beta_},
    };
    for (const auto& c : cases) {
        const auto result = run(c.name, c.args);
        ASSERT_TRUE(result.has_value()) << c.name << ": " << result.error();
        // An unset optional means the case makes no claim about that selection, not that it should
        // be empty.
        if (c.selected_todo) {
            EXPECT_EQ(result->value().at("selectedTodoId"), *c.selected_todo) << c.name;
        }
        if (c.selected_project) {
            EXPECT_EQ(result->value().at("selectedProjectId"), *c.selected_project) << c.name;
        }
    }
}

TEST_F(ServedCommandsTest, TimerAndProjectUseAnswers) {
    // No timer ran: nothing is selected.
    auto stopped = run("stop_timer", {{"input", {{"todoId", first_}}}});
    ASSERT_TRUE(stopped.has_value()) << stopped.error();
    // The input names `first_`, yet the answer selects 0: the selection follows the timer that was
    // ended, not the id that was sent.
    EXPECT_EQ(stopped->value().at("selectedTodoId"), 0);

    auto started = run("start_timer", {{"input", {{"todoId", first_}}}});
    ASSERT_TRUE(started.has_value()) << started.error();
    EXPECT_EQ(started->value().at("runningTimer").at("todoId"), first_);

    // Without arguments the command ends whichever timer is running, and the answer selects that
    // timer's task.
    stopped = run("stop_timer", nullptr);
    ASSERT_TRUE(stopped.has_value()) << stopped.error();
    EXPECT_EQ(stopped->value().at("selectedTodoId"), first_);
    EXPECT_TRUE(stopped->value().at("runningTimer").is_null());

    const auto used = run("record_project_use", {{"input", {{"projectId", alpha_}}}});
    ASSERT_TRUE(used.has_value()) << used.error();
    // This command answers a plain null instead of a snapshot, so a caller cannot read a selection
    // from it.
    EXPECT_TRUE(used->value().is_null());
}

TEST_F(ServedCommandsTest, UntitledTaskKeepsItsLocalPlaceholder) {
    // A title of blanks counts as no title. The first line of the description then stands in,
    // without the `more` that follows the line break; with no description either, the title is
    // `Untitled`.
    const struct {
        base::Json input;
        std::string title;
    } cases[] = {
        {{{"projectId", alpha_}, {"title", "  "}, {"descriptionMarkdown", "Fix the login form\nmore"}},
         "Fix the login form"},
        {{{"projectId", alpha_}, {"title", ""}}, "Untitled"},
    };
    for (const auto& c : cases) {
        const auto result = run("create_todo", {{"input", c.input}});
        ASSERT_TRUE(result.has_value()) << result.error();
        const auto id = result->value().at("selectedTodoId").get<std::int64_t>();
        // Read back from the store, so the check covers what was saved and not just what was
        // answered.
        auto stored = db_->get_todo(id);
        ASSERT_TRUE(stored.has_value());
        EXPECT_EQ(stored->title, c.title) << c.input;
    }
}

TEST_F(ServedCommandsTest, ErrorTexts) {
    struct Case {
        std::string name;
        base::Json args;
        std::string error;  // a prefix when it ends in '*'
    };
    // The first four fail while arguments are read: an id outside `input`, no arguments, text for
    // a number, and an input with no fields. `--` is readable text but leaves no usable prefix, so
    // that error comes from the command itself. The last two have well-formed input, so only the
    // name can be refused: names are matched with their case, and a name the table lacks gets the
    // same text.
    const std::vector<Case> cases = {
        {"start_timer", {{"todoId", first_}}, "invalid args for start_timer: *"},
        {"update_todo_title", nullptr, "invalid args for update_todo_title: *"},
        {"set_task_list_width", {{"input", {{"width", "wide"}}}}, "invalid args for set_task_list_width: *"},
        {"update_app_settings", {{"input", base::Json::object()}}, "invalid args for update_app_settings: *"},
        // The half's own text, unchanged.
        {"create_project", project_input("Gamma", "--"), "display id prefix is required"},
        {"Start_Timer",
         {{"input", {{"todoId", first_}}}},
         "command \"Start_Timer\" is not supported over a remote connection yet"},
        {"delete_todo",
         {{"input", {{"todoId", first_}}}},
         "command \"delete_todo\" is not supported over a remote connection yet"},
    };
    for (const auto& c : cases) {
        const auto result = run(c.name, c.args);
        ASSERT_FALSE(result.has_value()) << c.name;
        // The star is cut off before comparing: `invalid args for start_timer: *` becomes a prefix
        // that ends in a blank. The size check then demands a reason after it, without fixing its
        // words.
        if (c.error.ends_with('*')) {
            const auto prefix = c.error.substr(0, c.error.size() - 1);
            EXPECT_TRUE(result.error().starts_with(prefix)) << c.name << ": " << result.error();
            EXPECT_GT(result.error().size(), prefix.size()) << c.name;
        } else {
            EXPECT_EQ(result.error(), c.error) << c.name;
        }
    }
    // A refused command changed nothing.
    EXPECT_TRUE(db_->get_todo(first_).has_value());
}

}  // namespace

namespace {

// A task whose stored state a newer version wrote: writes on other tasks commit and say so, so
// a retrying peer makes no duplicate, and reads of the whole store still answer.
TEST_F(ServedCommandsTest, AnUnknownStateOnOneTaskLeavesTheOthersWorking) {
    {
        // Written with plain SQL, past the commands that take a state. The inner block ends the
        // lock before the commands below use the same store.
        auto locked = db_->lock_conn();
        ASSERT_TRUE(core::sql::execute(locked.conn(), "UPDATE todos SET state = 'Parked' WHERE id = ?1", second_));
    }
    const auto third = run("create_todo", {{"input", {{"projectId", alpha_}, {"title", "Third"}}}});
    ASSERT_TRUE(third.has_value()) << third.error();
    const auto renamed = run("update_todo_title", {{"input", {{"todoId", first_}, {"title", "First, renamed"}}}});
    ASSERT_TRUE(renamed.has_value()) << renamed.error();

    const auto snapshot = run("app_snapshot", base::Json::object());
    ASSERT_TRUE(snapshot.has_value()) << snapshot.error();
    std::vector<std::string> titles;
    for (const auto& todo : snapshot->value().at("todos")) titles.push_back(todo.at("title").get<std::string>());
    // The task with the unknown state is left out of the list instead of failing the whole
    // snapshot, and the two others keep their order.
    EXPECT_EQ(titles, (std::vector<std::string>{"First, renamed", "Third"}));

    // A write to that task itself answers exactly whether it committed.
    const auto own = run("update_todo_title", {{"input", {{"todoId", second_}, {"title", "Renamed anyway"}}}});
    auto locked = db_->lock_conn();
    // Reads the title column alone, so the unknown state plays no part in this check.
    const auto stored = core::sql::query_one(locked.conn(), "SELECT title FROM todos WHERE id = ?1",
                                             core::sql::first_text, second_);
    ASSERT_TRUE(stored.has_value());
    // Either outcome is accepted as long as answer and store agree: success with the new title, or
    // an error with the old title `Second` still stored. An error after a committed write would
    // make a peer that retries repeat it.
    EXPECT_EQ(own.has_value(), *stored == "Renamed anyway") << (own ? std::string("ok") : std::string(own.error()));
}

}  // namespace
