/*
 * Runs the MCP tools for projects and tasks against a real store filled by a fixture, calling them
 * directly or through JSON-RPC. The fixture creates two projects and three tasks, and the tests
 * compare what the tools return with those ids and with the store's own snapshot. A call that
 * names no project falls back to the one used most recently, so the order of creation in the
 * fixture decides many expected results. The creation tests build on the same fixture and also
 * check the emitted events.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/text.h"
#include "mcp/json_rpc.h"
#include "mcp/task_tools.h"
#include "mcp/tool_arguments.h"
#include "mcp_host.h"

namespace {

using base::Json;
using mcp_test::Host;

// Two projects, the garden created last and so used most recently; each has tasks whose
// display ids differ only in case from the other's where the test needs it.
class SnapshotToolsTest : public ::testing::Test {
protected:
    // Garden has to come second, since the tests without a project expect it as the default. The
    // tasks go in through the store, so no event has been emitted when a test begins.
    void SetUp() override {
        kitchen_ = host_.add_project("Kitchen", "K");
        garden_ = host_.add_project("Garden", "G");
        soup_ = host_.add_todo(kitchen_, "Make soup");
        roses_ = host_.add_todo(garden_, "Water the roses");
        weeds_ = host_.add_todo(garden_, "Pull weeds");
        // A real journal text makes the later checks for its absence mean something.
        ASSERT_TRUE(
            host_.store().update_todo_journal(roses_.id, "my private notes", core::Actor{"human", "You"}).has_value());
    }

    mcp::ToolResult call(std::string_view tool, Json arguments) { return mcp::call_tool(host_.app(), tool, arguments); }
    // A failed call is recorded and yields a null value, so the test goes on and may report
    // further mismatches below. Use `call` where the error itself is expected.
    Json ok(std::string_view tool, Json arguments) {
        auto result = call(tool, std::move(arguments));
        if (!result) ADD_FAILURE() << tool << ": " << result.error();
        return result.value_or(Json());
    }
    static std::vector<std::int64_t> ids(const Json& records) {
        std::vector<std::int64_t> out;
        for (const auto& record : records) out.push_back(record["id"].get<std::int64_t>());
        return out;
    }

    Host host_;
    std::int64_t kitchen_ = 0;
    std::int64_t garden_ = 0;
    core::Todo soup_;
    core::Todo roses_;
    core::Todo weeds_;
};

TEST_F(SnapshotToolsTest, ListProjectsMostRecentlyUsedFirst) {
    const Json result = ok("list_projects", Json::object());
    EXPECT_EQ(ids(result["projects"]), (std::vector<std::int64_t>{garden_, kitchen_}));
    const auto snapshot = host_.store().app_snapshot(std::nullopt, std::nullopt).value();
    // Comparing the whole result with the store's snapshot also catches fields that the tool drops
    // or adds.
    EXPECT_EQ(result, (Json{{"projects", core::json_value(snapshot.projects)}}));
}

TEST_F(SnapshotToolsTest, ListTodosByProjectReference) {
    struct Case {
        std::string name;
        Json arguments;
        std::vector<std::int64_t> want;
    };
    // An id may come as a number or as digits in text. Text such as "P1" is no number and is
    // treated as if no project had been named, so Garden's tasks come back and not an error.
    const Case cases[] = {
        {"default project", Json::object(), {roses_.id, weeds_.id}},
        {"id as text", Json{{"projectId", std::to_string(kitchen_)}}, {soup_.id}},
        {"id as number", Json{{"projectId", kitchen_}}, {soup_.id}},
        {"not a number falls back", Json{{"projectId", "P" + std::to_string(kitchen_)}}, {roses_.id, weeds_.id}},
    };
    for (const auto& c : cases) {
        const Json result = ok("list_todos", c.arguments);
        EXPECT_EQ(ids(result["todos"]), c.want) << c.name;
        for (const auto& todo : result["todos"]) {
            EXPECT_FALSE(todo.contains("journalMarkdown")) << c.name;
            EXPECT_TRUE(todo.contains("descriptionMarkdown")) << c.name;
        }
    }
}

TEST_F(SnapshotToolsTest, ListTodosShowsTasksLinkedIntoTheProject) {
    const core::Todo stock = host_.add_todo(kitchen_, "Make stock");
    ASSERT_TRUE(host_.store().create_subtask(soup_.id, "Season").has_value());
    ASSERT_TRUE(host_.store().link_todo_under_parent(soup_.id, roses_.id, std::nullopt).has_value());
    // The subtask was created last, so it is the last task in the snapshot.
    const auto season = host_.store().app_snapshot(0, std::nullopt).value().todos.back().id;

    // Soup belongs to Kitchen but is linked under the roses, so Garden lists it too, along with
    // its subtask. Stock has no such link and stays out.
    EXPECT_EQ(ids(ok("list_todos", Json{{"projectId", garden_}})["todos"]),
              (std::vector<std::int64_t>{soup_.id, roses_.id, weeds_.id, season}));
    EXPECT_EQ(ids(ok("list_todos", Json{{"projectId", kitchen_}})["todos"]),
              (std::vector<std::int64_t>{soup_.id, stock.id, season}));
    // Project 0 stands for all projects: three tasks from the fixture, the stock and the subtask
    // make five, and the linked soup is counted once.
    EXPECT_EQ(ids(ok("list_todos", Json{{"projectId", 0}})["todos"]).size(), 5u);
}

TEST_F(SnapshotToolsTest, ListTodosShowsChildProjectsAndRefusesAnUnknownProject) {
    ASSERT_TRUE(host_.store().link_project(garden_, kitchen_).has_value());
    EXPECT_EQ(ids(ok("list_todos", Json{{"projectId", garden_}})["todos"]),
              (std::vector<std::int64_t>{soup_.id, roses_.id, weeds_.id}));
    // The text is a number, so it does not fall back to the default project as "P1" does; an id
    // that does not exist is an error.
    auto missing = call("list_todos", Json{{"projectId", "999"}});
    ASSERT_FALSE(missing.has_value());
    EXPECT_EQ(missing.error(), "project not found: 999");
}

TEST_F(SnapshotToolsTest, ResolvesDisplayIdsAcrossProjects) {
    struct Case {
        std::string name;
        Json arguments;
        std::expected<std::int64_t, std::string> want;
    };
    const std::string soup = soup_.display_id;
    // Soup is found although Garden is the default project, so the search covers other projects
    // and ignores case. The leading space is kept, which is why the expected message has two
    // spaces after "task".
    const Case cases[] = {
        {"own project", Json{{"taskId", roses_.display_id}}, roses_.id},
        {"other project, lower case", Json{{"taskId", base::text::ascii_lower(soup)}}, soup_.id},
        {"display id key", Json{{"displayId", weeds_.display_id}}, weeds_.id},
        {"untrimmed text is searched as is", Json{{"taskId", " " + soup}}, std::unexpected("task  " + soup + " not found")},
        {"unknown", Json{{"taskId", "Z-1"}}, std::unexpected(std::string("task Z-1 not found"))},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(mcp::resolve_todo_id(host_.store(), c.arguments), c.want) << c.name;
    }
    EXPECT_EQ(mcp::required_project_id(host_.store(), Json::object()), garden_);
    // There is no project 77, yet the number comes back as given: this step reads the reference
    // and does not check that it exists.
    EXPECT_EQ(mcp::required_project_id(host_.store(), Json{{"projectId", "77"}}), 77);
}

TEST_F(SnapshotToolsTest, GetTodoWithMessagesAndWithoutJournal) {
    ASSERT_TRUE(ok("message_todo", Json{{"todoId", roses_.id}, {"message", "watered"}}).is_object());
    const Json result = ok("get_todo", Json{{"taskId", base::text::ascii_lower(roses_.display_id)}});
    EXPECT_EQ(result["todo"]["id"], roses_.id);
    EXPECT_EQ(result["todo"]["title"], "Water the roses");
    EXPECT_FALSE(result["todo"].contains("journalMarkdown"));
    ASSERT_EQ(result["messages"].size(), 1u);
    EXPECT_EQ(result["messages"][0]["body"], "watered");
    EXPECT_EQ(result["messages"][0]["actorName"], "MCP");

    auto missing = call("get_todo", Json{{"todoId", 999}});
    ASSERT_FALSE(missing.has_value());
    // The tool passes the store's own error text through unchanged.
    EXPECT_EQ(missing.error(), host_.store().get_todo(999).error().message());
}

class CreateTodoTest : public SnapshotToolsTest {
protected:
    Json create(Json params) {
        auto outcome = mcp::handle_json_rpc(
            host_.app(), base::dump_compact(Json{{"id", 1}, {"method", "kestrovan/create_todo"}, {"params", params}}));
        // There are two ways to fail: an error, or a success without an answer, which is what a
        // notification would give. Both are recorded and yield a null value, and the second
        // dereference below relies on this check.
        if (!outcome || !*outcome) {
            ADD_FAILURE() << (outcome ? "no answer" : outcome.error().message);
            return Json();
        }
        return (**outcome)["result"]["todo"];
    }
};

TEST_F(CreateTodoTest, UnderAParentNamedByDisplayId) {
    // The parent lies in Kitchen while the arguments name Garden, and the parent wins. The title
    // is trimmed but the description keeps its spaces, since those may matter in Markdown.
    const Json todo = create(Json{{"parentTaskId", base::text::ascii_lower(soup_.display_id)},
                                  {"projectId", garden_},
                                  {"title", "  Chop onions  "},
                                  {"descriptionMarkdown", " fine "}});
    EXPECT_EQ(todo["title"], "Chop onions");
    EXPECT_EQ(todo["parentId"], soup_.id);
    EXPECT_EQ(todo["projectId"], kitchen_);
    EXPECT_EQ(todo["descriptionMarkdown"], " fine ");
    // Unlike `list_todos` and `get_todo`, the answer to a creation includes the journal field.
    EXPECT_TRUE(todo.contains("journalMarkdown"));
    ASSERT_EQ(host_.app().emitted().size(), 1u);
    EXPECT_EQ(host_.app().emitted()[0].event, "todos:changed");
    EXPECT_EQ(base::parse_json(host_.app().emitted()[0].payload).value(),
              (Json{{"changeType", "cli_todo_created"}, {"todoId", todo["id"]}}));
}

TEST_F(CreateTodoTest, ParentReferenceRules) {
    const Json by_text_id = create(Json{{"parentTodoId", std::to_string(weeds_.id)}, {"title", "Gloves"}});
    EXPECT_EQ(by_text_id["parentId"], weeds_.id);
    EXPECT_EQ(by_text_id["projectId"], garden_);

    // A `parentTodoId` that is no number is ignored, so the task is created without a parent in
    // the default project. An unknown `parentTaskId`, tried at the end, is an error instead and
    // carries the request's id 4.
    const Json not_a_number = create(Json{{"parentTodoId", "weeds"}, {"title", "Compost"}});
    EXPECT_TRUE(not_a_number["parentId"].is_null());
    EXPECT_EQ(not_a_number["projectId"], garden_);

    const Json in_project = create(Json{{"projectId", std::to_string(kitchen_)}, {"title", "Bread"}});
    EXPECT_TRUE(in_project["parentId"].is_null());
    EXPECT_EQ(in_project["projectId"], kitchen_);

    auto unknown = mcp::handle_json_rpc(
        host_.app(),
        base::dump_compact(Json{
            {"id", 4}, {"method", "kestrovan/create_todo"}, {"params", {{"parentTaskId", "Z-9"}, {"title", "x"}}}}));
    ASSERT_FALSE(unknown.has_value());
    EXPECT_EQ(unknown.error().message, "task Z-9 not found");
    EXPECT_EQ(unknown.error().id, 4);
}

TEST_F(CreateTodoTest, BlankTitleCreatesNothing) {
    // Counted over all projects, so a task created in the wrong one would show as well.
    const auto before = host_.store().app_snapshot(0, std::nullopt).value().todos.size();
    auto outcome =
        mcp::handle_json_rpc(host_.app(), R"({"id":1,"method":"kestrovan/create_todo","params":{"title":"   "}})");
    ASSERT_FALSE(outcome.has_value());
    EXPECT_EQ(outcome.error().message, "tool requires title");
    EXPECT_EQ(host_.store().app_snapshot(0, std::nullopt).value().todos.size(), before);
    EXPECT_TRUE(host_.app().emitted().empty());
}

}  // namespace
