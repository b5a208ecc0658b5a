/*
 * Checks how tool arguments are read from JSON, what the task tools do to a stored task, and when
 * a review notification comes of it. The argument tests call the reading helpers directly with
 * tables of inputs. The fixture tests send whole calls through mcp::call_tool against a host
 * holding one project and one task, then look at the result, the stored state and messages, the
 * newest event row, the window events and the shown notifications. The notification tests build a
 * request from a task in memory, or trigger one through the host and inspect the window it would
 * open.
 */
#include "mcp/task_tools.h"

#include <gtest/gtest.h>

#include <limits>
#include <string>

#include "core/store/sqlite.h"
#include "mcp/review_notification.h"
#include "mcp/tool_arguments.h"
#include "mcp_host.h"

namespace {

using base::Json;
using mcp_test::Host;

// The newest event of the task as "type|actor type|actor name|message|conversation".
std::string last_event(core::AppDb& store, std::int64_t todo_id) {
    // Held until the function returns, so the query below runs while the connection is locked.
    auto lock = store.lock_conn();
    // In SQL, joining NULL with || makes the whole text NULL, so message and conversation go
    // through coalesce. A state change with neither ends in two bare separators, as in
    // "state_changed|external|Bot||". The highest id counts as the newest event.
    auto row = core::sql::query_one(
        lock.conn(),
        "SELECT event_type || '|' || actor_type || '|' || actor_name || '|' || coalesce(message, '') || '|' || "
        "coalesce(conversation_id, '') FROM events WHERE todo_id = ?1 ORDER BY id DESC LIMIT 1",
        core::sql::first_text, todo_id);
    // A task without events gives a text with no separators, which cannot be mistaken for a real
    // row.
    return row.value_or("<none>");
}

using Event = std::pair<std::string, Json>;

// Comparing against this whole payload means an extra or missing key fails the test, not just a
// wrong value.
Event todos_changed(std::int64_t id, std::string_view change) {
    return {"todos:changed", Json{{"changeType", std::string(change)}, {"todoId", id}}};
}

// What the windows were told, payloads parsed: no reader depends on their key order.
std::vector<Event> events(const commands::FakeAppHandle& app) {
    // Emission order is kept. A payload that does not parse becomes JSON null, so it shows up as a
    // failed comparison instead of ending the test early.
    std::vector<Event> out;
    for (const auto& e : app.emitted()) out.emplace_back(e.event, base::parse_json(e.payload).value_or(Json()));
    return out;
}

// Whole numbers are taken as JSON integers or as text with an optional sign, within the signed
// 64-bit range. 9223372036854775807 is the largest accepted; one more is refused both as text and
// as an unsigned JSON number. A fraction type is refused even when its value is whole, as with
// 4.0, and text is not trimmed, so " 4" gives nothing.
TEST(ToolArgumentsTest, ReadsNumbersByTheNumberRule) {
    struct Case {
        std::string name;
        Json value;
        std::optional<std::int64_t> want;
    };
    const Case cases[] = {
        {"integer", 42, 42},
        {"negative integer", -3, -3},
        {"text", "42", 42},
        {"text with plus", "+7", 7},
        {"text with minus", "-7", -7},
        {"largest", std::numeric_limits<std::int64_t>::max(), std::numeric_limits<std::int64_t>::max()},
        {"smallest as text", "-9223372036854775808", std::numeric_limits<std::int64_t>::min()},
        {"above the range as text", "9223372036854775808", std::nullopt},
        {"above the range", std::uint64_t{9223372036854775808ull}, std::nullopt},
        {"fraction", 4.0, std::nullopt},
        {"text with a space", " 4", std::nullopt},
        {"sign alone", "-", std::nullopt},
        {"empty text", "", std::nullopt},
        {"display id", "P12", std::nullopt},
        {"boolean", true, std::nullopt},
        {"null", nullptr, std::nullopt},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(mcp::optional_i64(Json{{"n", c.value}}, "n"), c.want) << c.name;
    }
    // Arguments that are not an object, or lack the key, read as absent rather than raising an
    // error.
    EXPECT_EQ(mcp::optional_i64(Json::array({1}), "n"), std::nullopt);
    EXPECT_EQ(mcp::optional_i64(Json::object(), "n"), std::nullopt);
}

// The type falls back to "external" and the name to "MCP". A senderName that is present settles
// the name: if it is not text, the fallback is used and actorName is not consulted. Text is taken
// as it stands, so " Codex " keeps its spaces and an empty senderType stays empty.
TEST(ToolArgumentsTest, BuildsTheActor) {
    struct Case {
        std::string name;
        Json arguments;
        core::Actor want;
    };
    const Case cases[] = {
        {"nothing given", Json::object(), {"external", "MCP"}},
        {"sender name", Json{{"senderName", " Codex "}, {"actorName", "Other"}}, {"external", " Codex "}},
        {"actor name without sender", Json{{"actorName", "Claude"}}, {"external", "Claude"}},
        {"sender name not text", Json{{"senderName", 5}, {"actorName", "Claude"}}, {"external", "MCP"}},
        {"sender type", Json{{"senderType", ""}}, {"", "MCP"}},
        {"sender type not text", Json{{"senderType", 1}}, {"external", "MCP"}},
        {"not an object", Json::array(), {"external", "MCP"}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(mcp::mcp_actor(c.arguments), c.want) << c.name;
    }
}

// required_text trims what it returns and gives one and the same error for a missing key, blank
// text, a number and null, so callers need not tell these apart.
TEST(ToolArgumentsTest, RequiredTextAndFallbacks) {
    EXPECT_EQ(mcp::required_text(Json{{"state", "  Doing \n"}}, "state").value(), "Doing");
    for (const Json& args : {Json::object(), Json{{"state", "   "}}, Json{{"state", 3}}, Json{{"state", nullptr}}}) {
        EXPECT_EQ(mcp::required_text(args, "state").error(), "tool requires state") << args.dump();
    }
    EXPECT_EQ(mcp::required_str(Json{{"title", ""}}).error(), "tool requires title");
    // The kept text is trimmed too; the fallback steps in when nothing but white space is given.
    EXPECT_EQ(mcp::non_empty_or("  notes  ", "(none)"), "notes");
    EXPECT_EQ(mcp::non_empty_or(" \t ", "(none)"), "(none)");
}

TEST(ToolArgumentsTest, ResolvesTaskReferencesWithoutSearching) {
    Host host;
    struct Case {
        std::string name;
        Json arguments;
        std::expected<std::int64_t, std::string> want;
    };
    const Case cases[] = {
        {"number", Json{{"todoId", 42}}, 42},
        {"number as text", Json{{"todoId", "42"}}, 42},
        {"number wins over display id", Json{{"todoId", 5}, {"taskId", "T-9"}}, 5},
        {"fraction falls through", Json{{"todoId", 4.0}}, std::unexpected("tool requires todoId or taskId")},
        {"task id not text", Json{{"taskId", 7}, {"displayId", "T-7"}},
         std::unexpected("tool requires todoId or taskId")},
        {"nothing", Json::object(), std::unexpected("tool requires todoId or taskId")},
    };
    for (const auto& c : cases) {
        // Comparing the expected objects checks the number on success and the exact error text on
        // failure.
        EXPECT_EQ(mcp::resolve_todo_id(host.store(), c.arguments), c.want) << c.name;
    }
}

// The expected value is the full JSON with one key erased, so a field that the agent version
// loses, adds or alters fails here, and a field added to the summary later is covered without
// touching this test.
TEST(ToolArgumentsTest, AgentSafeTaskDropsOnlyTheJournal) {
    core::TodoSummary todo;
    todo.id = 3;
    todo.journal_markdown = "private";
    todo.description_markdown = "shared";
    const Json full = core::json_value(todo);
    const Json safe = mcp::agent_safe_todo_value(todo);
    EXPECT_FALSE(safe.contains("journalMarkdown"));
    Json expected = full;
    expected.erase("journalMarkdown");
    EXPECT_EQ(safe, expected);
}

// GoogleTest builds a new fixture object for each test, so every test has its own host and no
// events or notifications carry over from another.
class TaskToolsTest : public ::testing::Test {
protected:
    // The project comes first because the task needs its id. Both names reappear in later
    // expectations: the task title in notification titles, the project name in window titles.
    void SetUp() override {
        project_ = host_.add_project("Garden", "G");
        todo_ = host_.add_todo(project_, "Water the roses");
    }

    mcp::ToolResult call(std::string_view tool, Json arguments) { return mcp::call_tool(host_.app(), tool, arguments); }
    core::TodoState state() { return host_.store().get_todo(todo_.id).value().state; }

    Host host_;
    std::int64_t project_ = 0;
    core::Todo todo_;
};

// The state text is trimmed and matched without regard to its spelling as a label: "
// needs_feedback " becomes NeedsFeedback. The message is handled two ways: the event row keeps its
// outer spaces, while the notification body is trimmed.
TEST_F(TaskToolsTest, UpdateTodoStateRecordsActorEventAndNotification) {
    auto result = call("update_todo_state", Json{{"todoId", std::to_string(todo_.id)},
                                                 {"state", " needs_feedback "},
                                                 {"message", "  is this right?  "},
                                                 {"conversationId", "conv-1"}});
    ASSERT_TRUE(result.has_value()) << result.error();
    EXPECT_EQ(*result, (Json{{"ok", true}, {"todoId", todo_.id}}));
    EXPECT_EQ(state(), core::TodoState::NeedsFeedback);
    EXPECT_EQ(last_event(host_.store(), todo_.id), "state_changed|external|MCP|  is this right?  |conv-1");

    // Comparing whole vectors also proves that the call told the windows exactly once.
    EXPECT_EQ(events(host_.app()), std::vector<Event>{todos_changed(todo_.id, "mcp_state_changed")});
    const auto shown = host_.app().notifications();
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0].kind, mcp::kReviewNotificationKind);
    EXPECT_EQ(shown[0].title, "Needs Feedback: Water the roses");
    EXPECT_EQ(shown[0].body, "is this right?");
}

// Doing is not a review state, so the change is stored and recorded but no notification follows.
// With no message or conversation id given, the last two parts of the event text are empty.
TEST_F(TaskToolsTest, UpdateTodoStateOutsideReviewShowsNothing) {
    auto result = call("update_todo_state", Json{{"todoId", todo_.id}, {"state", "Doing"}, {"actorName", "Bot"}});
    ASSERT_TRUE(result.has_value()) << result.error();
    EXPECT_EQ(state(), core::TodoState::Doing);
    EXPECT_EQ(last_event(host_.store(), todo_.id), "state_changed|external|Bot||");
    EXPECT_TRUE(host_.app().notifications().empty());
}

// Without a state argument the task stays where it was, which is why the state is read before the
// call rather than assumed. Here the stored body is trimmed, unlike the event message that
// update_todo_state records.
TEST_F(TaskToolsTest, MessageTodoWithoutStateKeepsTheState) {
    const core::TodoState before = state();
    auto result = call(
        "message_todo",
        Json{{"todoId", todo_.id}, {"message", "  done watering  "}, {"senderName", "Codex"}, {"senderType", "agent"}});
    ASSERT_TRUE(result.has_value()) << result.error();
    EXPECT_EQ(*result, (Json{{"ok", true}, {"todoId", todo_.id}}));
    EXPECT_EQ(state(), before);
    auto messages = host_.store().todo_messages(todo_.id).value();
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0].body, "done watering");
    EXPECT_EQ(messages[0].actor_name, "Codex");
    EXPECT_EQ(messages[0].actor_type, "agent");
    EXPECT_EQ(events(host_.app()), std::vector<Event>{todos_changed(todo_.id, "mcp_message_received")});
    EXPECT_TRUE(host_.app().notifications().empty());
}

// The hyphenated "ready-to-test" names the same state as the label "Ready to Test". A message that
// moves the task into a review state notifies just as update_todo_state does, with the message as
// body.
TEST_F(TaskToolsTest, MessageTodoWithReviewStateNotifies) {
    auto result = call("message_todo", Json{{"todoId", todo_.id}, {"message", "try it"}, {"state", "ready-to-test"}});
    ASSERT_TRUE(result.has_value()) << result.error();
    EXPECT_EQ(state(), core::TodoState::ReadyToTest);
    const auto shown = host_.app().notifications();
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0].title, "Ready to Test: Water the roses");
    EXPECT_EQ(shown[0].body, "try it");
}

// Several cases are wrong in two ways at once, to pin the order of checks: the task reference
// comes before the state, and in message_todo the state's type comes before the message. Changing
// that order changes which error a caller sees.
TEST_F(TaskToolsTest, ArgumentErrorsChangeNothing) {
    struct Case {
        std::string name;
        std::string tool;
        Json arguments;
        std::string error;
    };
    const std::int64_t id = todo_.id;
    const Case cases[] = {
        {"reference before state", "update_todo_state", Json{{"state", ""}}, "tool requires todoId or taskId"},
        {"blank state", "update_todo_state", Json{{"todoId", id}, {"state", "  "}}, "tool requires state"},
        {"state not text", "update_todo_state", Json{{"todoId", id}, {"state", 3}}, "tool requires state"},
        {"unknown state", "update_todo_state", Json{{"todoId", id}, {"state", "Someday"}}, "unknown todo state: "},
        {"blank message", "message_todo", Json{{"todoId", id}, {"message", "   "}}, "tool requires message"},
        {"state of a message not text", "message_todo", Json{{"todoId", id}, {"message", "hi"}, {"state", 3}},
         "state must be a string"},
        {"state before message", "message_todo", Json{{"todoId", id}, {"state", 3}}, "state must be a string"},
        {"unknown tool", "list_users", Json::object(), "unknown MCP tool: list_users"},
        {"tool names match exactly", "Get_Todo", Json::object(), "unknown MCP tool: Get_Todo"},
    };
    const core::TodoState before = state();
    for (const auto& c : cases) {
        auto result = call(c.tool, c.arguments);
        ASSERT_FALSE(result.has_value()) << c.name;
        // Compared by its start, since the table gives just the opening of the unknown state
        // error.
        EXPECT_TRUE(result.error().starts_with(c.error)) << c.name << ": " << result.error();
    }
    // All cases aim at the same task, so one look after the loop shows that none of them changed
    // the state, emitted an event or stored a message.
    EXPECT_EQ(state(), before);
    EXPECT_TRUE(host_.app().emitted().empty());
    EXPECT_TRUE(host_.store().todo_messages(id).value().empty());
}

TEST_F(TaskToolsTest, MissingTaskFailsAndTellsNoWindow) {
    for (const char* tool : {"update_todo_state", "message_todo", "get_todo"}) {
        auto result = call(tool, Json{{"todoId", 999999}, {"state", "Doing"}, {"message", "hi"}});
        ASSERT_FALSE(result.has_value()) << tool;
        EXPECT_EQ(result.error(), "task 999999 not found") << tool;
        auto by_display_id = call(tool, Json{{"taskId", "G-99"}, {"state", "Doing"}, {"message", "hi"}});
        ASSERT_FALSE(by_display_id.has_value()) << tool;
        EXPECT_EQ(by_display_id.error(), "task G-99 not found") << tool;
    }
    EXPECT_TRUE(host_.app().emitted().empty());
    EXPECT_TRUE(host_.app().notifications().empty());
}

// Works on a task in memory, without host or store. ReadyToTest and NeedsFeedback give a request;
// Done and Doing give none, even with a message. The message is trimmed, and a blank one gives the
// same empty body as a missing one.
TEST(ReviewNotificationTest, BuildsRequestsForReviewStatesOnly) {
    core::Todo todo;
    todo.id = 12;
    todo.project_id = 4;
    todo.title = "Ship it";
    struct Case {
        core::TodoState state;
        std::optional<std::string> message;
        // No value means that no request is expected for the case.
        std::optional<std::string> summary;
        std::string body;
    };
    const Case cases[] = {
        {core::TodoState::ReadyToTest, "  works now \n", "Ready to Test: Ship it", "works now"},
        {core::TodoState::NeedsFeedback, std::nullopt, "Needs Feedback: Ship it", ""},
        {core::TodoState::NeedsFeedback, "   ", "Needs Feedback: Ship it", ""},
        {core::TodoState::Done, "done", std::nullopt, ""},
        {core::TodoState::Doing, std::nullopt, std::nullopt, ""},
    };
    for (const auto& c : cases) {
        auto request = mcp::review_notification_request(todo, c.state, c.message, "Garden", "abc123");
        ASSERT_EQ(request.has_value(), c.summary.has_value()) << c.state.label();
        // The check above has made sure that request and expected summary are both present or both
        // absent, so past this line both can be dereferenced.
        if (!request) continue;
        EXPECT_EQ(request->summary, *c.summary);
        EXPECT_EQ(request->body, c.body);
        // The label joins the project id with the window part passed in, here 4 and "abc123"; the
        // route carries both the project id and the task id.
        EXPECT_EQ(request->window.label, "project-4-abc123");
        EXPECT_EQ(request->window.route, "/?projectId=4&todoId=12");
        EXPECT_EQ(request->window.title, "Garden - Plovendale");
        EXPECT_EQ(request->window.width, 1180);
        EXPECT_EQ(request->window.height, 760);
        EXPECT_EQ(request->window.min_width, 960);
        EXPECT_EQ(request->window.min_height, 640);
        EXPECT_EQ(request->window.project_id, 4);
        EXPECT_EQ(request->window.todo_id, 12);
    }
}

// Notifies twice for the same task and state, so that anything the two windows' labels differ in
// must come from the notification code itself.
TEST_F(TaskToolsTest, ReviewNotificationsOpenTheTaskWindowOnAClick) {
    for (int i = 0; i < 2; ++i) {
        mcp::notify_review_state(host_.app(), host_.store(), todo_.id, core::TodoState::ReadyToTest, std::nullopt);
    }
    const auto shown = host_.app().notifications();
    ASSERT_EQ(shown.size(), 2u);
    std::vector<std::string> labels;
    for (const auto& notification : shown) {
        ASSERT_TRUE(notification.open_on_click.has_value());
        const auto& window = *notification.open_on_click;
        EXPECT_EQ(window.project_id, project_);
        EXPECT_EQ(window.todo_id, todo_.id);
        EXPECT_EQ(window.route, "/?projectId=" + std::to_string(project_) + "&todoId=" + std::to_string(todo_.id));
        EXPECT_EQ(window.title, "Garden - Plovendale");
        EXPECT_EQ(window.width, 1180);
        EXPECT_EQ(window.height, 760);
        // What follows this prefix must be 32 lowercase hexadecimal digits. The length and the
        // character set are checked apart, since neither implies the other.
        const auto prefix = "project-" + std::to_string(project_) + "-";
        ASSERT_TRUE(window.label.starts_with(prefix)) << window.label;
        const auto part = window.label.substr(prefix.size());
        EXPECT_EQ(part.size(), 32u) << part;
        EXPECT_EQ(part.find_first_not_of("0123456789abcdef"), std::string::npos) << part;
        labels.push_back(window.label);
    }
    EXPECT_NE(labels[0], labels[1]) << "every notification names a window of its own";
    EXPECT_TRUE(host_.app().task_windows().empty()) << "nothing opens before a click";
}

// A task that cannot be loaded gives a warning on stderr and no notification; the caller gets no
// error to handle.
TEST(ReviewNotificationTest, MissingTaskShowsNothing) {
    Host host;
    // Capture has to start before the call and ends when the text is fetched, so the warning is
    // looked for in what was written between the two.
    testing::internal::CaptureStderr();
    mcp::notify_review_state(host.app(), host.store(), 999, core::TodoState::ReadyToTest, std::nullopt);
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_TRUE(err.starts_with("warning: could not load review notification task: ")) << err;
    EXPECT_TRUE(host.app().notifications().empty());
}

}  // namespace
