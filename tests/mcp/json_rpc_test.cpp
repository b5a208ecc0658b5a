/*
 * Checks how JSON-RPC requests are told apart and answered: known methods, tool calls in the
 * wrapped and the short form, notifications and failures. Most tests hand the request text
 * straight to the handler with a fake shell and no server, so an outcome has three forms: an error
 * with its request id, a response, or nothing at all for a notification. The last two tests send
 * requests through the command line's client to a running server, which adds the token check and
 * the way errors travel back as text.
 */
#include "mcp/json_rpc.h"

#include <gtest/gtest.h>

#include <string>

#include "cli/control_client.h"
#include "mcp/task_tools.h"
#include "mcp_host.h"

namespace {

using base::Json;
using mcp_test::Host;

class JsonRpcTest : public ::testing::Test {
protected:
    void SetUp() override {
        project_ = host_.add_project("Garden", "G");
        todo_ = host_.add_todo(project_, "Water the roses");
    }

    // Goes through text, so a request built as a Json value takes the same parsing path as one
    // from a peer.
    mcp::RpcOutcome handle(const Json& request) {
        return mcp::handle_json_rpc(host_.app(), base::dump_compact(request));
    }
    mcp::RpcOutcome handle_text(std::string_view body) { return mcp::handle_json_rpc(host_.app(), body); }

    // The result of a request that must succeed.
    Json result_of(const Json& request) {
        // Two layers are opened here: the outer one is empty on failure, the inner one when the
        // request was taken as a notification. Either case is recorded as a test failure and gives
        // null, so the caller's comparison goes on without reading an absent value.
        auto outcome = handle(request);
        if (!outcome) {
            ADD_FAILURE() << outcome.error().message;
            return Json();
        }
        if (!*outcome) {
            ADD_FAILURE() << "answered as a notification";
            return Json();
        }
        return (**outcome)["result"];
    }

    Host host_;
    std::int64_t project_ = 0;
    core::Todo todo_;
};

TEST_F(JsonRpcTest, FailuresCarryTheRequestId) {
    struct Case {
        std::string name;
        std::string body;
        std::string message;  // the start of it
        Json id;
    };
    // The id is handed back as it came, be it a number, text or an object. It is null when the
    // request has none or can't be parsed. An array is valid JSON but holds no method, so a batch
    // ends as an unsupported method with an empty name.
    const Case cases[] = {
        {"not JSON", "{nope", "", nullptr},
        {"batch", "[]", "unsupported MCP method: ", nullptr},
        {"no method and no tool", R"({"id":3})", "unsupported MCP method: ", 3},
        {"method not text", R"({"id":"x","method":5})", "unsupported MCP method: ", "x"},
        {"unknown method", R"({"id":7,"method":"resources/list"})", "unsupported MCP method: resources/list", 7},
        {"methods match exactly", R"({"id":7,"method":"Tools/List"})", "unsupported MCP method: Tools/List", 7},
        {"tools/call without params", R"({"id":1,"method":"tools/call"})", "tools/call requires params.name", 1},
        {"tools/call name not text", R"({"id":1,"method":"tools/call","params":{"name":3}})",
         "tools/call requires params.name", 1},
        {"tools/call params not object", R"({"id":1,"method":"tools/call","params":[1]})",
         "tools/call requires params.name", 1},
        {"tools/call without id answers", R"({"method":"tools/call"})", "tools/call requires params.name", nullptr},
        {"unknown tool", R"({"id":{"k":1},"method":"tools/call","params":{"name":"list_users"}})",
         "unknown MCP tool: list_users", Json{{"k", 1}}},
        {"short form unknown tool", R"({"id":2,"tool":"list_users"})", "unknown MCP tool: list_users", 2},
    };
    for (const auto& c : cases) {
        auto outcome = handle_text(c.body);
        ASSERT_FALSE(outcome.has_value()) << c.name;
        EXPECT_TRUE(outcome.error().message.starts_with(c.message)) << c.name << ": " << outcome.error().message;
        // The "not JSON" case expects an empty prefix, which matches every text. This check makes
        // sure that there is a message at all.
        EXPECT_FALSE(outcome.error().message.empty()) << c.name;
        EXPECT_EQ(outcome.error().id, c.id) << c.name;
    }
    // The code is the same -32000 that stands in for a plain failure text; only the message and
    // the id come from the failure.
    EXPECT_EQ(mcp::failure_envelope({"boom", 7}),
              (Json{{"error", {{"code", -32000}, {"message", "boom"}}}, {"id", 7}, {"jsonrpc", "2.0"}}));
}

TEST_F(JsonRpcTest, ToolsListNamesEightToolsInOrder) {
    // There is no id and no jsonrpc member, yet the request is answered, with a null id.
    auto outcome = handle(Json{{"method", "tools/list"}});
    ASSERT_TRUE(outcome.has_value() && outcome->has_value());
    const Json& response = **outcome;
    EXPECT_TRUE(response["id"].is_null());
    EXPECT_EQ(response["jsonrpc"], "2.0");
    // Each entry is compared with the tool at the same position, so order and wording both count.
    // A new tool needs a line at its place here and a higher count at the end of this test.
    const std::pair<const char*, const char*> want[] = {
        {"list_projects", "List Kestrovan projects."},        {"list_todos", "List todos for a project."},
        {"get_todo", "Read one todo with messages."},         {"update_todo_state", "Set a todo state."},
        {"message_todo", "Append a message to a todo."},      {"list_actions", "List project actions."},
        {"create_action", "Create a project action script."}, {"run_action", "Run a project action."},
    };
    const Json& tools = response["result"]["tools"];
    ASSERT_EQ(tools.size(), std::size(want));
    for (std::size_t i = 0; i < std::size(want); ++i) {
        EXPECT_EQ(
            tools[i],
            (Json{{"description", want[i].second}, {"inputSchema", {{"type", "object"}}}, {"name", want[i].first}}))
            << i;
    }
    // A name outside the list gets a general description instead of an error.
    EXPECT_EQ(mcp::tool_description("other"), "Kestrovan MCP tool.");
    // A known method wins over a tool named beside it.
    EXPECT_EQ(result_of(Json{{"id", 1}, {"method", "tools/list"}, {"tool", "update_todo_state"}})["tools"].size(), 8u);
}

TEST_F(JsonRpcTest, ToolsCallWrapsTheResultAndTheShortFormDoesNot) {
    const Json arguments{{"todoId", todo_.id}, {"state", "Doing"}};
    const Json wrapped = result_of(Json{{"id", "abc"},
                                        {"method", "tools/call"},
                                        {"params", {{"name", "update_todo_state"}, {"arguments", arguments}}}});
    const std::string text = R"({"ok":true,"todoId":)" + std::to_string(todo_.id) + "}";
    EXPECT_EQ(wrapped, (Json{{"content", Json::array({{{"text", text}, {"type", "text"}}})}, {"isError", false}}));

    // The short form names the tool at the top level. Its value is put directly into result,
    // without the content list and isError.
    auto outcome = handle(Json{{"tool", "update_todo_state"}, {"arguments", arguments}});
    ASSERT_TRUE(outcome.has_value() && outcome->has_value());
    EXPECT_EQ(**outcome, (Json{{"id", nullptr}, {"jsonrpc", "2.0"}, {"result", {{"ok", true}, {"todoId", todo_.id}}}}));
}

TEST_F(JsonRpcTest, StandardClientMethods) {
    struct Case {
        std::string name;
        Json params;
        std::string version;
    };
    // A revision the server knows is echoed back. With an unknown one, or none, the server answers
    // with its own default, and the client has to decide whether it can go on.
    const Case cases[] = {
        {"no params", nullptr, std::string(mcp::kProtocolVersion)},
        {"known older revision", Json{{"protocolVersion", "2025-03-26"}}, "2025-03-26"},
        {"unknown revision", Json{{"protocolVersion", "1999-01-01"}}, std::string(mcp::kProtocolVersion)},
    };
    for (const auto& c : cases) {
        Json request{{"id", 1}, {"method", "initialize"}};
        // Null in the table means that the request has no params member at all, which is not the
        // same as sending null.
        if (!c.params.is_null()) request["params"] = c.params;
        EXPECT_EQ(result_of(request), (Json{{"capabilities", {{"tools", Json::object()}}},
                                            {"protocolVersion", c.version},
                                            {"serverInfo", {{"name", "kestrovan"}, {"version", "0.1.0"}}}}))
            << c.name;
    }
    EXPECT_EQ(result_of(Json{{"id", 2}, {"method", "ping"}}), Json::object());

    // With jsonrpc set and no id, even initialize and an unknown method stay unanswered. The
    // outcome counts as a success with nothing inside, so "anything" doesn't turn into an
    // unsupported method error.
    for (const char* method : {"notifications/initialized", "notifications/cancelled", "initialize", "anything"}) {
        auto outcome = handle(Json{{"jsonrpc", "2.0"}, {"method", method}});
        ASSERT_TRUE(outcome.has_value()) << method;
        EXPECT_FALSE(outcome->has_value()) << method << " got an answer";
    }
}

TEST_F(JsonRpcTest, ShowReviewNotification) {
    const Json ok{{"ok", true}};
    // The state is given in its hyphenated form and shown by its display name, and the message
    // loses its outer spaces.
    EXPECT_EQ(result_of(Json{{"id", 1},
                             {"method", "kestrovan/show_review_notification"},
                             {"params", {{"todoId", todo_.id}, {"state", "ready-to-test"}, {"message", " try it "}}}}),
              ok);
    auto shown = host_.app().notifications();
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0].title, "Ready to Test: Water the roses");
    EXPECT_EQ(shown[0].body, "try it");

    // Doing is not a review state. The request still succeeds but shows nothing, so the count
    // stays at one.
    EXPECT_EQ(result_of(Json{{"id", 1},
                             {"method", "kestrovan/show_review_notification"},
                             {"params", {{"todoId", todo_.id}, {"state", "Doing"}, {"actorName", "kestrovan"}}}}),
              ok);
    EXPECT_EQ(host_.app().notifications().size(), 1u);
    // Nothing is written and no window is told.
    EXPECT_TRUE(host_.app().emitted().empty());
    EXPECT_EQ(host_.store().get_todo(todo_.id).value().state, todo_.state);

    struct Case {
        std::string name;
        Json params;
        std::string error;
    };
    // The first case lacks both task and state and reports the task, so that is checked first. A
    // blank state counts as missing, not as unknown.
    const Case cases[] = {
        {"no params", nullptr, "tool requires todoId or taskId"},
        {"no state", Json{{"todoId", todo_.id}}, "tool requires state"},
        {"blank state", Json{{"todoId", todo_.id}, {"state", " "}}, "tool requires state"},
        {"unknown state", Json{{"todoId", todo_.id}, {"state", "Later"}}, "unknown todo state: "},
    };
    for (const auto& c : cases) {
        Json request{{"id", 5}, {"method", "kestrovan/show_review_notification"}};
        if (!c.params.is_null()) request["params"] = c.params;
        auto outcome = handle(request);
        ASSERT_FALSE(outcome.has_value()) << c.name;
        EXPECT_TRUE(outcome.error().message.starts_with(c.error)) << c.name << ": " << outcome.error().message;
        EXPECT_EQ(outcome.error().id, 5);
    }
}

TEST_F(JsonRpcTest, CreateTodoChecksItsArgumentsInOrder) {
    struct Case {
        std::string name;
        Json params;
        std::string error;
    };
    // An empty expected text accepts any message, so the first case only proves that a parent that
    // doesn't exist is refused. The last one gives the parent's id as text, and the complaint is
    // still about the title.
    const Case cases[] = {
        {"missing parent", Json{{"parentTodoId", 999}, {"title", "x"}}, ""},
        {"blank title", Json{{"projectId", project_}, {"title", "   "}}, "tool requires title"},
        {"title not text", Json{{"parentTodoId", std::to_string(todo_.id)}, {"title", 1}}, "tool requires title"},
    };
    for (const auto& c : cases) {
        auto outcome = handle(Json{{"id", 1}, {"method", "kestrovan/create_todo"}, {"params", c.params}});
        ASSERT_FALSE(outcome.has_value()) << c.name;
        EXPECT_TRUE(outcome.error().message.starts_with(c.error)) << c.name << ": " << outcome.error().message;
    }
    // A refused request must not tell any window about a change.
    EXPECT_TRUE(host_.app().emitted().empty());
}

// The command line's own client against the real server.
class ControlClientTest : public ::testing::Test {
protected:
    // The server starts before the project exists. That works because it reads the same store that
    // the test writes to.
    void SetUp() override {
        host_.start();
        project_ = host_.add_project("Garden", "G");
        todo_ = host_.add_todo(project_, "Water the roses");
    }

    Host host_;
    std::int64_t project_ = 0;
    core::Todo todo_;
};

TEST_F(ControlClientTest, ReviewNotificationRequest) {
    auto answer = cli::call_method(host_.port(), host_.token(), "kestrovan/show_review_notification",
                                   Json{{"actorName", "kestrovan"},
                                        {"message", "ready for you"},
                                        {"state", "Needs Feedback"},
                                        {"todoId", todo_.id}});
    ASSERT_TRUE(answer.has_value()) << answer.error();
    EXPECT_EQ(*answer, (Json{{"ok", true}}));
    const auto shown = host_.app().notifications();
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0].title, "Needs Feedback: Water the roses");
    EXPECT_EQ(shown[0].body, "ready for you");
}

TEST_F(ControlClientTest, ErrorsReachTheClientAsText) {
    // A wrong token is turned away at the HTTP level, so the client's error text holds the status
    // and not a JSON-RPC message.
    auto refused = cli::call_method(host_.port(), "wrong", "tools/list", Json::object());
    ASSERT_FALSE(refused.has_value());
    EXPECT_NE(refused.error().find("401"), std::string::npos) << refused.error();

    // With the right token the failure comes from the method, and its message reaches the caller
    // unchanged.
    auto failed =
        cli::call_method(host_.port(), host_.token(), "kestrovan/show_review_notification", Json{{"todoId", todo_.id}});
    ASSERT_FALSE(failed.has_value());
    EXPECT_EQ(failed.error(), "tool requires state");

    // The terminal request of `codex` and `claude` reaches the method and gets its answer.
    auto terminal = cli::call_method(host_.port(), host_.token(), "kestrovan/start_execution_terminal",
                                     Json{{"kind", "codex"}, {"senderName", "kestrovan"}, {"todoId", todo_.id}});
    ASSERT_FALSE(terminal.has_value());
    EXPECT_EQ(terminal.error(), "the terminals are not available");
}

}  // namespace
