#include "mcp/task_tools.h"

#include <utility>

#include "commands/events.h"
#include "core/tasks/todo_fields.h"
#include "mcp/review_notification.h"
#include "mcp/store_reads.h"

namespace mcp {
namespace {

constexpr std::string_view kStateChanged = "mcp_state_changed";
constexpr std::string_view kMessageReceived = "mcp_message_received";

ToolResult list_projects(commands::AppHandle&, core::AppDb& store, const base::Json&) {
    auto snapshot = read_snapshot(store, std::nullopt, std::nullopt);
    if (!snapshot) return std::unexpected(snapshot.error().message());
    return base::Json{{"projects", core::json_value(snapshot->projects)}};
}

ToolResult list_todos(commands::AppHandle&, core::AppDb& store, const base::Json& arguments) {
    auto snapshot = read_snapshot(store, optional_i64(arguments, "projectId"), std::nullopt);
    if (!snapshot) return std::unexpected(snapshot.error().message());
    base::Json todos = base::Json::array();
    for (const core::TodoSummary* todo : project_todos(*snapshot, snapshot->selected_project_id)) {
        todos.push_back(agent_safe_todo_value(*todo));
    }
    return base::Json{{"todos", std::move(todos)}};
}

ToolResult get_todo(commands::AppHandle&, core::AppDb& store, const base::Json& arguments) {
    auto todo_id = resolve_todo_id(store, arguments);
    if (!todo_id) return std::unexpected(todo_id.error());
    auto todo = store.get_todo(*todo_id);
    if (!todo) return std::unexpected(todo.error().message());
    auto snapshot = read_snapshot(store, todo->project_id, *todo_id);
    if (!snapshot) return std::unexpected(snapshot.error().message());
    core::TodoSummary* found = nullptr;
    for (auto& summary : snapshot->todos) {
        if (summary.id == *todo_id) {
            found = &summary;
            break;
        }
    }
    if (found == nullptr) return std::unexpected(std::string("todo not found in snapshot"));
    auto messages = store.todo_messages(*todo_id);
    if (!messages) return std::unexpected(messages.error().message());
    return base::Json{{"messages", core::json_value(*messages)}, {"todo", agent_safe_todo_value(std::move(*found))}};
}

// Lets the task's agent session learn its provider's id; the change stands without it.
void report_provider_session(core::AppDb& store, std::int64_t todo_id, const base::Json& arguments) {
    if (auto conversation = optional_text(arguments, "conversationId")) {
        (void)store.record_agent_session_provider_session_for_todo(todo_id, *conversation);
    }
}

base::Json ok_for(std::int64_t todo_id) { return base::Json{{"ok", true}, {"todoId", todo_id}}; }

ToolResult update_todo_state(commands::AppHandle& app, core::AppDb& store, const base::Json& arguments) {
    auto todo_id = resolve_todo_id(store, arguments);
    if (!todo_id) return std::unexpected(todo_id.error());
    auto label = required_text(arguments, "state");
    if (!label) return std::unexpected(label.error());
    auto state = core::TodoState::from_label(*label);
    if (!state) return std::unexpected(state.error().message());

    const auto message = optional_text(arguments, "message");
    auto written = store.update_todo_state(core::UpdateTodoState{
        .todo_id = *todo_id,
        .state = *state,
        .actor = mcp_actor(arguments),
        .message = message,
        .conversation_id = optional_text(arguments, "conversationId"),
        .link = optional_text(arguments, "link"),
    });
    if (!written) return std::unexpected(written.error().message());

    report_provider_session(store, *todo_id, arguments);
    mcp::emit_todo_changed(app, *todo_id, kStateChanged);
    notify_review_state(app, store, *todo_id, *state, message);
    return ok_for(*todo_id);
}

ToolResult message_todo(commands::AppHandle& app, core::AppDb& store, const base::Json& arguments) {
    auto todo_id = resolve_todo_id(store, arguments);
    if (!todo_id) return std::unexpected(todo_id.error());

    std::optional<core::TodoState> state;
    if (const base::Json* value = member(arguments, "state")) {
        if (!value->is_string()) return std::unexpected(std::string("state must be a string"));
        auto read = core::TodoState::from_label(value->get_ref<const std::string&>());
        if (!read) return std::unexpected(read.error().message());
        state = *read;
    }
    const core::Actor actor = mcp_actor(arguments);
    auto text = required_text(arguments, "message");
    if (!text) return std::unexpected(text.error());

    const auto conversation = optional_text(arguments, "conversationId");
    const auto link = optional_text(arguments, "link");
    auto written = store.message_todo_with_state(
        *todo_id, actor, *text, state, conversation ? std::optional<std::string_view>(*conversation) : std::nullopt,
        link ? std::optional<std::string_view>(*link) : std::nullopt);
    if (!written) return std::unexpected(written.error().message());

    report_provider_session(store, *todo_id, arguments);
    mcp::emit_todo_changed(app, *todo_id, kMessageReceived);
    if (state) notify_review_state(app, store, *todo_id, *state, optional_text(arguments, "message"));
    return ok_for(*todo_id);
}

// The action tools start terminals and scripts; they arrive with the in-app terminals.
template <const std::string_view& Name>
ToolResult not_available(commands::AppHandle&, core::AppDb&, const base::Json&) {
    return std::unexpected(std::string(Name) +
                           " is not available in this build yet: project actions need the in-app terminals");
}

constexpr std::string_view kListActions = "list_actions";
constexpr std::string_view kCreateAction = "create_action";
constexpr std::string_view kRunAction = "run_action";

constexpr std::array<ToolEntry, 8> kTools = {{
    {"list_projects", "List Kestrovan projects.", list_projects},
    {"list_todos", "List todos for a project.", list_todos},
    {"get_todo", "Read one todo with messages.", get_todo},
    {"update_todo_state", "Set a todo state.", update_todo_state},
    {"message_todo", "Append a message to a todo.", message_todo},
    {kListActions, "List project actions.", not_available<kListActions>},
    {kCreateAction, "Create a project action script.", not_available<kCreateAction>},
    {kRunAction, "Run a project action.", not_available<kRunAction>},
}};

}  // namespace

const std::array<ToolEntry, 8>& tool_table() { return kTools; }

std::string_view tool_description(std::string_view name) {
    for (const auto& tool : kTools) {
        if (tool.name == name) return tool.description;
    }
    return "Kestrovan MCP tool.";
}

std::expected<core::AppDb*, std::string> app_store(commands::AppHandle& app) {
    core::AppDb* store = app.managed_store();
    if (store == nullptr) return std::unexpected(std::string("the task store is not open"));
    return store;
}

ToolResult call_tool(commands::AppHandle& app, std::string_view name, const base::Json& arguments) {
    auto store = app_store(app);
    if (!store) return std::unexpected(store.error());
    for (const auto& tool : kTools) {
        if (tool.name == name) return tool.run(app, **store, arguments);
    }
    return std::unexpected("unknown MCP tool: " + std::string(name));
}

void emit_todo_changed(commands::AppHandle& app, std::int64_t todo_id, std::string_view change_type) {
    (void)commands::emit_todo_changed(app, todo_id, change_type);
}

void emit_project_changed(commands::AppHandle& app, std::int64_t project_id, std::string_view change_type) {
    (void)commands::emit_project_changed(app, project_id, change_type);
}

}  // namespace mcp
