/*
 * Turns the body of one JSON-RPC request into a result envelope, a failure with the request's id,
 * or no answer for a notification. handle_json_rpc parses the body, sorts out notifications, then
 * looks the method up in a table; a request that matches no method may instead name a tool
 * directly. The handlers share one signature and report errors as plain strings, which the
 * dispatcher pairs with the id. failure_envelope then gives such a failure its JSON form. Nothing
 * is kept between requests.
 */
#include "mcp/json_rpc.h"

#include <array>
#include <utility>

#include "commands/command_error.h"
#include "commands/task_titles.h"
#include "base/text.h"
#include "core/tasks/todo_state.h"
#include "core/tasks/todo_rows.h"
#include "mcp/execution_terminal_control.h"
#include "mcp/review_notification.h"
#include "mcp/task_tools.h"
#include "mcp/tool_arguments.h"

namespace mcp {
namespace {

// The single code for all failures, parse errors and unknown methods included, so a client can
// tell them apart only by the message.
constexpr int kFailureCode = -32000;
// Revisions that initialize will echo back when a client asks for one of them by its exact text.
constexpr std::array<std::string_view, 3> kProtocolVersions = {kProtocolVersion, "2025-03-26", "2024-11-05"};

// The methods every request is first matched against; anything else without an id is a
// notification, which gets no answer.
constexpr std::string_view kToolsList = "tools/list";
constexpr std::string_view kToolsCall = "tools/call";
constexpr std::string_view kShowReviewNotification = "kestrovan/show_review_notification";
constexpr std::string_view kStartExecutionTerminal = "kestrovan/start_execution_terminal";
constexpr std::string_view kCreateTodo = "kestrovan/create_todo";
constexpr std::string_view kInitialize = "initialize";
constexpr std::string_view kPing = "ping";
constexpr std::string_view kCliTodoCreated = "cli_todo_created";

using MethodResult = commands::CommandResult<base::Json>;

// The member, or an empty object when there is none; never a copy, since an agent's arguments
// can be most of a large request.
const base::Json& member_or_empty_object(const base::Json& request, std::string_view key) {
    // Static because a reference to it is returned; a local object would be gone by the time the
    // caller reads it. Otherwise the reference points into the request, which must outlive its
    // use.
    static const base::Json empty = base::Json::object();
    const base::Json* value = member(request, key);
    return value == nullptr ? empty : *value;
}

// Each tool is advertised with a bare object schema, so clients learn nothing here about required
// arguments; a wrong call shows up only as an error when the tool runs.
MethodResult tools_list() {
    base::Json tools = base::Json::array();
    for (const auto& tool : tool_table()) {
        tools.push_back(base::Json{
            {"description", std::string(tool_description(tool.name))},
            {"inputSchema", base::Json{{"type", "object"}}},
            {"name", std::string(tool.name)},
        });
    }
    return base::Json{{"tools", std::move(tools)}};
}

MethodResult tools_call(commands::AppHandle& app, const base::Json& request) {
    const base::Json& params = member_or_empty_object(request, "params");
    const base::Json* name = member(params, "name");
    if (name == nullptr || !name->is_string()) return std::unexpected(std::string("tools/call requires params.name"));
    // A tool's error leaves through TRY and becomes a JSON-RPC error, which is why isError below
    // can be a constant false.
    const auto value =
        TRY(call_tool(app, name->get_ref<const std::string&>(), member_or_empty_object(params, "arguments")));
    // The tool's JSON travels as a string inside a text item: a value of {"ok":true} arrives as
    // those characters, and the client has to parse them again.
    return base::Json{
        {"content", base::Json::array({base::Json{{"text", base::dump_compact(value)}, {"type", "text"}}})},
        {"isError", false},
    };
}

MethodResult show_review_notification(commands::AppHandle& app, const base::Json& request) {
    core::AppDb* store = TRY(app_store(app));
    const base::Json& params = member_or_empty_object(request, "params");
    const auto todo_id = TRY(resolve_todo_id(*store, params));
    const auto label = TRY(required_text(params, "state"));
    // The label must convert to a known state before anything is shown, so a misspelt one gives an
    // error and no notification.
    const auto state = TRY(core::TodoState::from_label(label));
    notify_review_state(app, *store, todo_id, state, optional_text(params, "message"));
    return base::Json{{"ok", true}};
}

MethodResult start_execution_terminal(commands::AppHandle& app, const base::Json& request) {
    // Passes the pointer on as it is; null, for a request without params, is handled by the
    // callee.
    return start_execution_terminal_control(app, member(request, "params"));
}

// Settles the parent first, because the parent decides the project, then creates the task and
// announces it. Errors up to the creation return before any change is announced.
MethodResult create_todo(commands::AppHandle& app, const base::Json& request) {
    core::AppDb* store = TRY(app_store(app));
    const base::Json& params = member_or_empty_object(request, "params");

    std::optional<std::int64_t> parent_id = optional_i64(params, "parentTodoId");
    // The numeric "parentTodoId" wins; "parentTaskId" is read only when the former gave nothing.
    if (!parent_id) {
        if (const base::Json* display = member(params, "parentTaskId"); display != nullptr && display->is_string()) {
            // A small object of its own keeps the lookup to the parent's task id and project, so
            // other members of params cannot influence which task is found.
            base::Json lookup{{"taskId", *display}};
            if (const base::Json* project = member(params, "projectId")) lookup["projectId"] = *project;
            parent_id = TRY(resolve_todo_id(*store, lookup));
        }
    }
    std::int64_t project_id = 0;
    if (parent_id) {
        // A child takes its parent's project, whatever "projectId" says. Only a task without a
        // parent needs the project from params.
        project_id = TRY(store->get_todo(*parent_id)).project_id;
    } else {
        project_id = TRY(required_project_id(*store, params));
    }
    auto title = TRY(required_str(params));

    commands::models::CreateTodoCommand input;
    input.project_id = project_id;
    input.title = std::move(title);
    input.description_markdown = optional_text(params, "descriptionMarkdown");
    input.parent_id = parent_id;
    input.position = optional_i64(params, "position");
    const auto snapshot = TRY(commands::task_titles::create_todo_in_db(*store, input));

    // The snapshot's selected task is the one just created, so its id serves both the announcement
    // and the search for the answer.
    emit_todo_changed(app, snapshot.selected_todo_id, kCliTodoCreated);
    for (const auto& todo : snapshot.todos) {
        // Unlike the tools' answers this keeps the journal: the command line shows the task whole.
        if (todo.id == snapshot.selected_todo_id) return base::Json{{"todo", core::json_value(todo)}};
    }
    return std::unexpected(core::todo_not_found(snapshot.selected_todo_id).message());
}

// A client that asks for a revision this server speaks gets it back; any other gets ours.
MethodResult initialize(const base::Json& request) {
    // Starts from this server's own revision and replaces it only on an exact match. A client
    // asking for "2024-11-05" gets that back; one asking for "1999-01-01" gets kProtocolVersion.
    std::string version(kProtocolVersion);
    if (auto asked = optional_text(member_or_empty_object(request, "params"), "protocolVersion")) {
        for (auto known : kProtocolVersions) {
            if (*asked == known) version = *asked;
        }
    }
    return base::Json{
        {"capabilities", base::Json{{"tools", base::Json::object()}}},
        {"protocolVersion", version},
        {"serverInfo", base::Json{{"name", std::string(kServerName)}, {"version", std::string(kServerVersion)}}},
    };
}

// A plain function pointer keeps the table constexpr; lambdas in it must therefore capture
// nothing. They adapt handlers that need fewer parameters.
struct Method {
    std::string_view name;
    MethodResult (*run)(commands::AppHandle& app, const base::Json& request);
};

// Keep the size equal to the number of entries. A spare slot would have an empty name and a null
// function, and a request without a method, whose name is read as "", would match it.
constexpr std::array<Method, 7> kMethods = {{
    {kToolsList, [](commands::AppHandle&, const base::Json&) { return tools_list(); }},
    {kToolsCall, tools_call},
    {kShowReviewNotification, show_review_notification},
    {kStartExecutionTerminal, start_execution_terminal},
    {kCreateTodo, create_todo},
    {kInitialize, [](commands::AppHandle&, const base::Json& request) { return initialize(request); }},
    {kPing, [](commands::AppHandle&, const base::Json&) { return MethodResult(base::Json::object()); }},
}};

// The methods whose answer to a request without an id is fixed: those requests are answered.
bool answers_without_id(std::string_view method) {
    // "initialize" and "ping" are absent, so without an id they are treated as notifications: they
    // are not run and get no answer.
    return method == kToolsList || method == kToolsCall || method == kShowReviewNotification ||
           method == kStartExecutionTerminal || method == kCreateTodo;
}

}  // namespace

// Has three outcomes: an envelope, an empty optional when nothing is to be sent, or an RpcFailure.
// The notification test must come before dispatch, since a notification must not run a handler.
RpcOutcome handle_json_rpc(commands::AppHandle& app, std::string_view body) {
    auto parsed = base::parse_json(body);
    // Without a parsed body there is no id to return, so the failure carries null, as JSON-RPC
    // expects.
    if (!parsed) return std::unexpected(RpcFailure{parsed.error().message(), nullptr});
    const base::Json& request = *parsed;

    const base::Json* id_member = member(request, "id");
    base::Json id = id_member == nullptr ? base::Json(nullptr) : *id_member;
    const std::string method = optional_text(request, "method").value_or("");
    const base::Json* method_member = member(request, "method");
    const base::Json* tool = member(request, "tool");
    const bool short_form = tool != nullptr && tool->is_string();

    // A notification: a request without an id naming a method that is not answered anyway.
    if (id_member == nullptr && method_member != nullptr && method_member->is_string() && !short_form &&
        !answers_without_id(method)) {
        // Success with an empty optional, which differs from a failure: the caller has nothing to
        // send.
        return std::optional<base::Json>();
    }

    // A placeholder error, overwritten on both the matched and the unmatched path before it is
    // read.
    MethodResult result = std::unexpected(std::string());
    bool matched = false;
    for (const auto& entry : kMethods) {
        if (entry.name == method) {
            result = entry.run(app, request);
            matched = true;
            break;
        }
    }
    // Methods come first, so a request with both a known method and a "tool" runs the method. The
    // short form, such as {"id":1,"tool":"x"}, returns the tool's value directly as the result,
    // without the text wrapping of tools/call.
    if (!matched) {
        if (short_form) {
            result = call_tool(app, tool->get_ref<const std::string&>(), member_or_empty_object(request, "arguments"));
        } else {
            result = std::unexpected("unsupported MCP method: " + method);
        }
    }
    // The id is moved on either this path or the next, never both, since this one returns.
    if (!result) return std::unexpected(RpcFailure{std::move(result.error()), std::move(id)});
    return base::Json{{"id", std::move(id)}, {"jsonrpc", "2.0"}, {"result", std::move(*result)}};
}

base::Json failure_envelope(RpcFailure failure) {
    return base::Json{
        {"error", base::Json{{"code", kFailureCode}, {"message", std::move(failure.message)}}},
        {"id", std::move(failure.id)},
        {"jsonrpc", "2.0"},
    };
}

}  // namespace mcp
