/*
 * Implements the verbs and the table that maps their names to functions. A verb opens the store,
 * resolves its task or project from the options, does its work through the agent or command layer
 * and returns the text to print. `TRY` leaves at the first failure, so checks placed ahead of the
 * write keep a bad argument from changing anything. `state` and `message` share a listener that
 * announces review states, while `codex` and `claude` share one function that passes the verb on.
 */
#include "cli/verbs.h"

#include <limits>

#include "agent/project_scope.h"
#include "agent/review_notice.h"
#include "agent/task_flows.h"
#include "cli/store_access.h"
#include "cli/store_reads.h"
#include "cli/task_reference.h"
#include "base/json.h"
#include "commands/command_error.h"
#include "core/tasks/todo_rows.h"
#include "platform/notifier.h"

namespace cli {
namespace {

// The task a command is about: the reference exactly as given, and the task id it names.
struct TaskTarget {
    std::string reference;
    std::int64_t id = 0;
};

commands::CommandResult<TaskTarget> target_task(core::AppDb& store, const Options& options) {
    auto reference = TRY(resolve_todo(options));
    const auto id = TRY(resolve_todo_id(store, reference));
    // The reference is moved only now, after the lookup above has read it.
    return TaskTarget{std::move(reference), id};
}

commands::CommandResult<core::TodoState> read_state(std::string_view text) {
    return TRY(core::TodoState::from_label(text));
}

// The command line tells no windows: a running application sees the file change. A review
// state goes to the running application when it answers, else to a plain local notification.
class ReviewRequester final : public agent::ChangeListener {
public:
    // Holds a reference only, so the store must outlive the listener; the verbs declare the store
    // first.
    explicit ReviewRequester(core::AppDb& store) : store_(store) {}

    void reached_review(std::int64_t todo_id, core::TodoState state,
                        const std::optional<std::string>& message) override {
        // A failed settings read is passed on as a value instead of ending the call, because
        // `notify_review` answers it with the local notification. The title is loaded inside the
        // lambda, so that read is made only if the fallback runs, and nothing is shown when it
        // fails. The lambda captures locals by reference and must not be kept beyond this call.
        notify_review(todo_id, state, message, read_control_settings(store_), [&] {
            auto subject = agent::load_review_subject(store_, todo_id);
            if (subject) show_review_locally(platform::system_notifier(), state, subject->todo.title, message);
        });
    }

private:
    core::AppDb& store_;
};

VerbResult get_verb(const VerbRun& run) {
    // `Read` lets the verb work on a database file the user may not write; the default, `Write`,
    // would refuse it.
    auto store = TRY(open_db(StoreUse::Read));
    const auto task = TRY(target_task(store, run.options));
    const auto output = TRY(agent::task_with_messages(store, task.id));
    return base::dump_pretty(output);
}

VerbResult list_verb(const VerbRun& run) {
    auto store = TRY(open_db(StoreUse::Read));
    std::optional<std::int64_t> project_id;
    if (run.options.project) project_id = TRY(read_project_id(*run.options.project));
    // Without `--project` the id stays empty and the snapshot's own selected project decides which
    // tasks are listed. The snapshot has to stay alive through the loop, which works on pointers
    // to its summaries.
    const auto snapshot = TRY(agent::project_snapshot(store, project_id));
    // "{displayId} [{state}] {title}" per task, written straight from the summaries: going
    // through JSON text doubles the cost on a large store.
    const auto tasks = agent::project_tasks(snapshot, snapshot.selected_project_id);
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
    auto store = TRY(open_db());
    const auto task = TRY(target_task(store, run.options));
    const auto& positional = run.options.positional;
    if (positional.empty()) {
        return std::unexpected(std::string("state requires a state name, e.g. state \"Ready to Test\""));
    }
    // Parsed before anything is written, so an unknown state name leaves the task as it was.
    const auto state = TRY(read_state(positional[0]));
    std::optional<std::string> message = run.options.message;
    // The second positional is a shorthand for `--message`, as in `state "Ready to Test" "see
    // notes"`. When both are given the option wins and the positional is ignored.
    if (!message && positional.size() > 1) message = positional[1];

    ReviewRequester review(store);
    TRY(agent::change_state(store,
                            agent::StateChange{
                                .todo_id = task.id,
                                .state = state,
                                .actor = external_actor(run.sender_name),
                                .message = message,
                                .conversation_id = run.conversation_id,
                                .link = std::nullopt,
                            },
                            review));
    // Shows the label of the parsed state rather than the text typed, and is reached only when the
    // change succeeded.
    return task.reference + " \u2192 " + std::string(state.label());
}

VerbResult message_verb(const VerbRun& run) {
    auto store = TRY(open_db());
    const auto task = TRY(target_task(store, run.options));
    std::optional<std::string> text = run.options.message;
    if (!text && !run.options.positional.empty()) text = run.options.positional.front();
    // Only absent text is refused here; an empty `--message ""` counts as given and goes on to
    // `leave_message`.
    if (!text) return std::unexpected(std::string("message requires text, e.g. message \"your note\""));
    std::optional<core::TodoState> state;
    // Read ahead of `leave_message`, so a bad `--state` stops the command before the message is
    // stored.
    if (run.options.state) state = TRY(read_state(*run.options.state));

    ReviewRequester review(store);
    TRY(agent::leave_message(store,
                             agent::MessageChange{
                                 .todo_id = task.id,
                                 .actor = external_actor(run.sender_name),
                                 .text = std::move(*text),
                                 .state = state,
                                 .conversation_id = run.conversation_id,
                                 .link = std::nullopt,
                             },
                             review));
    return "Message left on " + task.reference + ".";
}

VerbResult create_verb(const VerbRun& run) {
    auto store = TRY(open_db());
    std::optional<std::int64_t> parent_id;
    // The parent comes first because its project takes precedence: with `--parent 12 --project 7`
    // the new task goes into the project of task 12, and the 7 is not even read.
    if (run.options.parent) parent_id = TRY(resolve_todo_id(store, *run.options.parent));
    const auto project_id = TRY(create_project_id(store, run.options, parent_id));
    // A missing title is found here, the last check before the write.
    const auto command = TRY(create_command(run.options, project_id, parent_id));
    const auto snapshot = TRY(create_todo(store, command));
    // The snapshot is selected on the new task, so its row supplies the display id and title for
    // the answer.
    for (const auto& todo : snapshot.todos) {
        if (todo.id == snapshot.selected_todo_id) return "Created " + todo.display_id + ": " + todo.title;
    }
    return std::unexpected(core::todo_not_found(snapshot.selected_todo_id).message());
}

// `codex` and `claude`: the verb is the provider kind.
VerbResult start_terminal(const VerbRun& run) {
    auto store = TRY(open_db());
    // Unlike in the review listener, a failed settings read ends the verb, before
    // `start_provider_terminal` is called.
    const auto settings = TRY(read_control_settings(store));
    return start_provider_terminal(run.verb, run.options, run.sender_name, settings);
}

// These names also decide what `is_cli_invocation` claims: adding a row takes that first argument
// away from the desktop application.
constexpr VerbEntry kVerbs[] = {
    {"get", get_verb},         {"list", list_verb},       {"state", state_verb},      {"create", create_verb},
    {"message", message_verb}, {"codex", start_terminal}, {"claude", start_terminal},
};

}  // namespace

std::span<const VerbEntry> verb_table() { return kVerbs; }

// The pointer refers to the constant table, so it stays valid for the whole process; null means no
// such verb. Matching is exact and case-sensitive.
const VerbEntry* find_verb(std::string_view name) {
    for (const auto& entry : kVerbs) {
        if (entry.name == name) return &entry;
    }
    return nullptr;
}

commands::CommandResult<ControlSettings> read_control_settings(core::AppDb& store) {
    const auto settings = TRY(store.app_settings());
    // The store keeps the port within 1..65535; anything else cannot be dialled anyway.
    const std::int64_t port = settings.mcp_port;
    // Tested on the 64-bit value before the cast, which would otherwise wrap: 70000 would turn
    // into port 4464. Here it becomes 0, the same as a port that was never set.
    const bool dialable = port > 0 && port <= std::numeric_limits<std::uint16_t>::max();
    return ControlSettings{
        .mcp_port = dialable ? static_cast<std::uint16_t>(port) : std::uint16_t{0},
        .mcp_token = settings.mcp_token,
    };
}

}  // namespace cli
