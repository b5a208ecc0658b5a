#include "cli/verbs.h"

#include <limits>

#include "cli/store_access.h"
#include "cli/store_reads.h"
#include "cli/task_reference.h"
#include "base/json.h"
#include "core/read/read_records.h"
#include "core/tasks/todo_fields.h"
#include "platform/notifier.h"

namespace cli {
namespace {

std::unexpected<std::string> failure(const base::AppError& error) { return std::unexpected(error.message()); }

// The task a command is about: the reference exactly as given, and the task id it names.
struct TaskTarget {
    std::string reference;
    std::int64_t id = 0;
};

std::expected<TaskTarget, std::string> target_task(core::AppDb& store, const Options& options) {
    auto reference = resolve_todo(options);
    if (!reference) return std::unexpected(reference.error());
    auto id = resolve_todo_id(store, *reference);
    if (!id) return std::unexpected(id.error());
    return TaskTarget{std::move(*reference), *id};
}

std::expected<core::TodoState, std::string> read_state(std::string_view text) {
    auto state = core::TodoState::from_label(text);
    if (!state) return failure(state.error());
    return *state;
}

// After a committed write: the provider's conversation id goes on the task's agent session.
// Whatever happens here leaves the write in place and the command successful.
void report_conversation(core::AppDb& store, std::int64_t todo_id, const std::optional<std::string>& conversation) {
    if (conversation) (void)store.record_agent_session_provider_session_for_todo(todo_id, *conversation);
}

// The review notification: the running application's when it answers, else a plain local one.
void request_review_notification(core::AppDb& store, std::int64_t todo_id, core::TodoState state,
                                 const std::optional<std::string>& message) {
    notify_review(todo_id, state, message, read_control_settings(store), [&] {
        auto todo = store.get_todo(todo_id);
        if (!todo) return;
        if (!store.get_project(todo->project_id)) return;
        show_review_locally(platform::system_notifier(), state, todo->title, message);
    });
}

VerbResult get_verb(const VerbRun& run) {
    auto store = open_db();
    if (!store) return std::unexpected(store.error());
    auto task = target_task(*store, run.options);
    if (!task) return std::unexpected(task.error());
    auto todo = store->get_todo(task->id);
    if (!todo) return failure(todo.error());
    auto snapshot = read_snapshot(*store, todo->project_id, task->id);
    if (!snapshot) return failure(snapshot.error());
    const core::TodoSummary* summary = nullptr;
    for (const auto& candidate : snapshot->todos) {
        if (candidate.id == task->id) summary = &candidate;
    }
    if (summary == nullptr) return std::unexpected(std::string("task not found in snapshot"));
    auto messages = store->todo_messages(task->id);
    if (!messages) return failure(messages.error());

    base::Json todo_json = core::json_value(*summary);
    todo_json.erase("journalMarkdown");
    base::Json messages_json = base::Json::array();
    for (const auto& message : *messages) messages_json.push_back(core::json_value(message));
    base::Json output = base::Json::object();
    output["messages"] = std::move(messages_json);
    output["todo"] = std::move(todo_json);
    return base::dump_pretty(output);
}

VerbResult list_verb(const VerbRun& run) {
    auto store = open_db();
    if (!store) return std::unexpected(store.error());
    std::optional<std::int64_t> project_id;
    if (run.options.project) {
        auto id = read_project_id(*run.options.project);
        if (!id) return std::unexpected(id.error());
        project_id = *id;
    }
    auto snapshot = read_snapshot(*store, project_id, std::nullopt);
    if (!snapshot) return failure(snapshot.error());
    // The lines `format_todo_list` makes of {"todos": [...]}, written straight from the
    // summaries: a summary's display id, state and title are always texts, and going through
    // JSON text doubles the cost on a large store.
    const auto tasks = project_tasks(*snapshot, snapshot->selected_project_id);
    if (tasks.empty()) return std::string("(no tasks)");
    std::string text;
    for (const core::TodoSummary* todo : tasks) {
        if (!text.empty()) text += '\n';
        text += todo->display_id;
        text += " [";
        text += todo->state.label();
        text += "] ";
        text += todo->title;
    }
    return text;
}

VerbResult state_verb(const VerbRun& run) {
    auto store = open_db();
    if (!store) return std::unexpected(store.error());
    auto task = target_task(*store, run.options);
    if (!task) return std::unexpected(task.error());
    const auto& positional = run.options.positional;
    if (positional.empty()) {
        return std::unexpected(std::string("state requires a state name, e.g. state \"Ready to Test\""));
    }
    auto state = read_state(positional[0]);
    if (!state) return std::unexpected(state.error());
    std::optional<std::string> message = run.options.message;
    if (!message && positional.size() > 1) message = positional[1];

    auto written = store->update_todo_state(core::UpdateTodoState{
        .todo_id = task->id,
        .state = *state,
        .actor = external_actor(run.sender_name),
        .message = message,
        .conversation_id = run.conversation_id,
        .link = std::nullopt,
    });
    if (!written) return failure(written.error());
    report_conversation(*store, task->id, run.conversation_id);
    request_review_notification(*store, task->id, *state, message);
    return task->reference + " \u2192 " + std::string(state->label());
}

VerbResult message_verb(const VerbRun& run) {
    auto store = open_db();
    if (!store) return std::unexpected(store.error());
    auto task = target_task(*store, run.options);
    if (!task) return std::unexpected(task.error());
    std::optional<std::string> text = run.options.message;
    if (!text && !run.options.positional.empty()) text = run.options.positional.front();
    if (!text) return std::unexpected(std::string("message requires text, e.g. message \"your note\""));
    std::optional<core::TodoState> state;
    if (run.options.state) {
        auto parsed = read_state(*run.options.state);
        if (!parsed) return std::unexpected(parsed.error());
        state = *parsed;
    }

    std::optional<std::string_view> conversation;
    if (run.conversation_id) conversation = *run.conversation_id;
    auto written = store->message_todo_with_state(task->id, external_actor(run.sender_name), *text, state, conversation,
                                                  std::nullopt);
    if (!written) return failure(written.error());
    report_conversation(*store, task->id, run.conversation_id);
    if (state) request_review_notification(*store, task->id, *state, text);
    return "Message left on " + task->reference + ".";
}

VerbResult create_verb(const VerbRun& run) {
    auto store = open_db();
    if (!store) return std::unexpected(store.error());
    std::optional<std::int64_t> parent_id;
    if (run.options.parent) {
        auto id = resolve_todo_id(*store, *run.options.parent);
        if (!id) return std::unexpected(id.error());
        parent_id = *id;
    }
    auto project_id = create_project_id(*store, run.options, parent_id);
    if (!project_id) return std::unexpected(project_id.error());
    auto command = create_command(run.options, *project_id, parent_id);
    if (!command) return std::unexpected(command.error());
    auto snapshot = create_todo(*store, *command);
    if (!snapshot) return std::unexpected(snapshot.error());
    for (const auto& todo : snapshot->todos) {
        if (todo.id == snapshot->selected_todo_id) return "Created " + todo.display_id + ": " + todo.title;
    }
    return std::unexpected(std::string("created task not found in snapshot"));
}

// `codex` and `claude`: the verb is the provider kind.
VerbResult start_terminal(const VerbRun& run) {
    auto store = open_db();
    if (!store) return std::unexpected(store.error());
    auto settings = read_control_settings(*store);
    if (!settings) return std::unexpected(settings.error());
    return start_provider_terminal(run.verb, run.options, run.sender_name, *settings);
}

constexpr VerbEntry kVerbs[] = {
    {"get", get_verb},         {"list", list_verb},       {"state", state_verb},      {"create", create_verb},
    {"message", message_verb}, {"codex", start_terminal}, {"claude", start_terminal},
};

}  // namespace

std::span<const VerbEntry> verb_table() { return kVerbs; }

const VerbEntry* find_verb(std::string_view name) {
    for (const auto& entry : kVerbs) {
        if (entry.name == name) return &entry;
    }
    return nullptr;
}

std::expected<ControlSettings, std::string> read_control_settings(core::AppDb& store) {
    auto settings = store.app_settings();
    if (!settings) return failure(settings.error());
    // The store keeps the port within 1..65535; anything else cannot be dialled anyway.
    const std::int64_t port = settings->mcp_port;
    const bool dialable = port > 0 && port <= std::numeric_limits<std::uint16_t>::max();
    return ControlSettings{
        .mcp_port = dialable ? static_cast<std::uint16_t>(port) : std::uint16_t{0},
        .mcp_token = settings->mcp_token,
    };
}

}  // namespace cli
