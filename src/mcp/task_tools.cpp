/*
 * Implements the task tools an MCP client can call and the table that maps every tool name to its
 * function and description. call_tool fetches the open store, finds the name in the table and runs
 * the entry. The tools turn JSON arguments into typed values, leave the actual reading and
 * changing to the agent flows, and return JSON or an error text. Changes report back through a
 * listener, which tells the windows and, for review states, raises the desktop notification.
 */
#include "mcp/task_tools.h"

#include <utility>

#include "agent/project_scope.h"
#include "agent/task_flows.h"
#include "commands/command_error.h"
#include "commands/events.h"
#include "mcp/action_tools.h"
#include "mcp/review_notification.h"
#include "mcp/store_reads.h"

namespace mcp {
namespace {

constexpr std::string_view kStateChanged = "mcp_state_changed";
constexpr std::string_view kMessageReceived = "mcp_message_received";

ToolResult list_projects(commands::AppHandle&, core::AppDb& store, const base::Json&) {
    const auto snapshot = TRY(read_snapshot(store, std::nullopt, std::nullopt));
    return base::Json{{"projects", core::json_value(snapshot.projects)}};
}

ToolResult list_todos(commands::AppHandle&, core::AppDb& store, const base::Json& arguments) {
    // projectId may be left out. The loop below therefore uses the project the snapshot selected,
    // not the argument.
    const auto snapshot = TRY(agent::project_snapshot(store, optional_i64(arguments, "projectId")));
    // Started as an array so that a project without tasks yields [] and not null.
    base::Json todos = base::Json::array();
    for (const core::TodoSummary* todo : agent::project_tasks(snapshot, snapshot.selected_project_id)) {
        todos.push_back(agent_safe_todo_value(*todo));
    }
    return base::Json{{"todos", std::move(todos)}};
}

ToolResult get_todo(commands::AppHandle&, core::AppDb& store, const base::Json& arguments) {
    const auto todo_id = TRY(resolve_todo_id(store, arguments));
    return TRY(agent::task_with_messages(store, todo_id));
}

// An MCP change is announced to every window under the tool's change word, and a review state
// asks the desktop for its notification.
class ToolListener final : public agent::ChangeListener {
public:
    // Keeps references and a view, not copies. That holds because a listener lives only for one
    // tool call and the change words are constants.
    ToolListener(commands::AppHandle& app, core::AppDb& store, std::string_view change_type)
        : app_(app), store_(store), change_type_(change_type) {}

    // The mcp:: prefix turns off argument-dependent lookup, which would otherwise also bring in
    // the function of the same name from commands, the namespace of AppHandle.
    void changed(std::int64_t todo_id) override { mcp::emit_todo_changed(app_, todo_id, change_type_); }
    void reached_review(std::int64_t todo_id, core::TodoState state,
                        const std::optional<std::string>& message) override {
        notify_review_state(app_, store_, todo_id, state, message);
    }

private:
    commands::AppHandle& app_;
    core::AppDb& store_;
    std::string_view change_type_;
};

base::Json ok_for(std::int64_t todo_id) { return base::Json{{"ok", true}, {"todoId", todo_id}}; }

ToolResult update_todo_state(commands::AppHandle& app, core::AppDb& store, const base::Json& arguments) {
    const auto todo_id = TRY(resolve_todo_id(store, arguments));
    const auto label = TRY(required_text(arguments, "state"));
    // The task, label and state are all resolved before change_state is called, so a bad one among
    // them returns its error with nothing changed.
    const auto state = TRY(core::TodoState::from_label(label));

    ToolListener listener(app, store, kStateChanged);
    TRY(agent::change_state(store,
                            agent::StateChange{
                                .todo_id = todo_id,
                                .state = state,
                                .actor = mcp_actor(arguments),
                                .message = optional_text(arguments, "message"),
                                .conversation_id = optional_text(arguments, "conversationId"),
                                .link = optional_text(arguments, "link"),
                            },
                            listener));
    // Reached only when change_state succeeded; its failure leaves through TRY and becomes the
    // tool's error text.
    return ok_for(todo_id);
}

ToolResult message_todo(commands::AppHandle& app, core::AppDb& store, const base::Json& arguments) {
    const auto todo_id = TRY(resolve_todo_id(store, arguments));

    // Stays empty when no state is given, so the flow can tell a plain message from one that also
    // names a state.
    std::optional<core::TodoState> state;
    if (const base::Json* value = member(arguments, "state")) {
        // The type must be checked first, as get_ref throws when the value is not a string. The
        // refusal reaches the client as an ordinary tool error.
        if (!value->is_string()) return std::unexpected(std::string("state must be a string"));
        state = TRY(core::TodoState::from_label(value->get_ref<const std::string&>()));
    }
    core::Actor actor = mcp_actor(arguments);
    // Unlike the state, the message is required; without it the call ends before anything is
    // written.
    auto text = TRY(required_text(arguments, "message"));

    ToolListener listener(app, store, kMessageReceived);
    TRY(agent::leave_message(store,
                             agent::MessageChange{
                                 .todo_id = todo_id,
                                 .actor = std::move(actor),
                                 .text = std::move(text),
                                 .state = state,
                                 .conversation_id = optional_text(arguments, "conversationId"),
                                 .link = optional_text(arguments, "link"),
                             },
                             listener));
    return ok_for(todo_id);
}

// The size of 8 is also part of tool_table's return type, so adding a tool means changing both.
// Names must stay distinct, because the lookups below stop at the first match.
constexpr std::array<ToolEntry, 8> kTools = {{
    {"list_projects", "List Kestrovan projects.", list_projects},
    {"list_todos", "List todos for a project.", list_todos},
    {"get_todo", "Read one todo with messages.", get_todo},
    {"update_todo_state", "Set a todo state.", update_todo_state},
    {"message_todo", "Append a message to a todo.", message_todo},
    {"list_actions", "List project actions.", list_actions_tool},
    {"create_action", "Create a project action script.", create_action_tool},
    {"run_action", "Run a project action.", run_action_tool},
}};

}  // namespace

const std::array<ToolEntry, 8>& tool_table() { return kTools; }

std::string_view tool_description(std::string_view name) {
    for (const auto& tool : kTools) {
        if (tool.name == name) return tool.description;
    }
    // An unknown name gets a general text here, whereas call_tool treats it as an error.
    return "Kestrovan MCP tool.";
}

std::expected<core::AppDb*, std::string> app_store(commands::AppHandle& app) {
    core::AppDb* store = app.managed_store();
    if (store == nullptr) return std::unexpected(std::string("the task store is not open"));
    return store;
}

ToolResult call_tool(commands::AppHandle& app, std::string_view name, const base::Json& arguments) {
    // The store is fetched before the name is looked up, so while it is closed even an unknown
    // tool reports the store error. It also lets the tools take the store by reference without a
    // null check.
    core::AppDb* store = TRY(app_store(app));
    for (const auto& tool : kTools) {
        if (tool.name == name) return tool.run(app, *store, arguments);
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
