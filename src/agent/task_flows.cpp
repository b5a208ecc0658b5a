// The get, state and message flows of both agent doors. Each store step is its own
// transaction; everything after the write (the provider session, the change event, the review
// notification) is best effort, because the change already stands.

#include "agent/task_flows.h"

#include <string_view>

#include "core/tasks/todo_fields.h"
#include "core/tasks/todo_rows.h"

namespace agent {
namespace {

// Lets the task's agent session learn its provider's id; the change stands without it.
void report_conversation(core::AppDb& store, std::int64_t todo_id, const std::optional<std::string>& conversation) {
    if (conversation) (void)store.record_agent_session_provider_session_for_todo(todo_id, *conversation);
}

void after_write(core::AppDb& store, std::int64_t todo_id, std::optional<core::TodoState> state,
                 const std::optional<std::string>& message, const std::optional<std::string>& conversation,
                 ChangeListener& listener) {
    report_conversation(store, todo_id, conversation);
    listener.changed(todo_id);
    if (state && state->is_review()) listener.reached_review(todo_id, *state, message);
}

}  // namespace

base::Json agent_safe_todo_value(core::TodoSummary todo) {
    base::Json value = core::json_value(todo);
    if (!value.is_object()) return base::Json::object();
    value.erase("journalMarkdown");
    return value;
}

base::Result<base::Json> task_with_messages(core::AppDb& store, std::int64_t todo_id) {
    const auto todo = TRY(store.get_todo(todo_id));
    auto snapshot = TRY(store.app_snapshot(todo.project_id, todo_id));
    core::TodoSummary* found = nullptr;
    for (auto& summary : snapshot.todos) {
        if (summary.id == todo_id) {
            found = &summary;
            break;
        }
    }
    if (found == nullptr) return base::fail(core::todo_not_found(todo_id));
    const auto messages = TRY(store.todo_messages(todo_id));
    return base::Json{{"messages", core::json_value(messages)}, {"todo", agent_safe_todo_value(std::move(*found))}};
}

base::Unit change_state(core::AppDb& store, const StateChange& change, ChangeListener& listener) {
    TRY(store.update_todo_state(core::UpdateTodoState{
        .todo_id = change.todo_id,
        .state = change.state,
        .actor = change.actor,
        .message = change.message,
        .conversation_id = change.conversation_id,
        .link = change.link,
    }));
    after_write(store, change.todo_id, change.state, change.message, change.conversation_id, listener);
    return {};
}

base::Unit leave_message(core::AppDb& store, const MessageChange& change, ChangeListener& listener) {
    const auto view = [](const std::optional<std::string>& text) {
        return text ? std::optional<std::string_view>(*text) : std::nullopt;
    };
    TRY(store.message_todo_with_state(change.todo_id, change.actor, change.text, change.state,
                                      view(change.conversation_id), view(change.link)));
    after_write(store, change.todo_id, change.state, change.text, change.conversation_id, listener);
    return {};
}

}  // namespace agent
