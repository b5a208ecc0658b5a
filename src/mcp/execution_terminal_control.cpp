// The private method behind the command line's codex and claude verbs: it checks the request,
// writes the agent's first prompt from the task, its project and the pending human replies, and
// starts the agent terminal through the terminal commands. Runs on the MCP server thread; each
// store call takes the store's lock for itself, so the task may change between the reads and
// the start. The prompt is built from the store's records only; nothing of it is run as shell.
#include "mcp/execution_terminal_control.h"

#include <set>
#include <vector>

#include "base/text.h"
#include "commands/command_error.h"
#include "commands/execution_terminals.h"
#include "core/db.h"
#include "core/tasks/todo_rows.h"
#include "mcp/task_tools.h"

namespace mcp {
namespace {

constexpr std::string_view kNoDescription = "(No task description provided.)";
// Compared for exact equality with a message's delivery text, so this spelling must stay the same
// as the one the snapshot's messages carry.
constexpr std::string_view kPendingDelivery = "Pending for next session";

std::string trimmed(std::string_view text) { return std::string(base::text::trim(text)); }

// A description of nothing but whitespace counts as missing, so the prompt shows the placeholder
// instead of an empty section.
std::string description_or_placeholder(const core::TodoSummary& todo) {
    std::string text = trimmed(todo.description_markdown);
    return text.empty() ? std::string(kNoDescription) : text;
}

// Scans the snapshot in order. The pointer refers into the snapshot and is valid only while that
// object lives unchanged; null means the id is not in it.
const core::TodoSummary* find_todo(const core::AppSnapshot& snapshot, std::int64_t id) {
    for (const auto& todo : snapshot.todos) {
        if (todo.id == id) return &todo;
    }
    return nullptr;
}

// The task's ancestors found in the snapshot, topmost first, then the task; a cycle ends it.
std::vector<const core::TodoSummary*> ancestor_chain(const core::AppSnapshot& snapshot, const core::TodoSummary& todo) {
    std::vector<const core::TodoSummary*> chain = {&todo};
    // Seeded with the task itself, so a parent link that leads back to it stops the walk at once.
    std::set<std::int64_t> visited = {todo.id};
    const core::TodoSummary* current = &todo;
    while (current->parent_id) {
        const core::TodoSummary* parent = find_todo(snapshot, *current->parent_id);
        // A parent outside the snapshot ends the chain as quietly as a repeated one. With 3 under
        // 2 under 1 the result is 1, 2, 3; if 2 names 3 as its parent, the result is 2, 3.
        if (parent == nullptr || !visited.insert(parent->id).second) break;
        chain.insert(chain.begin(), parent);
        current = parent;
    }
    return chain;
}

// Mode "none" adds nothing. Mode "ancestry" lists the whole chain, but only when at least one
// ancestor was found. Any other mode, and a task without a found parent, falls through to the
// task's own description.
void add_description(std::vector<std::string>& lines, const core::AppSnapshot& snapshot, const core::TodoSummary& todo,
                     const core::ProjectSummary& project) {
    const std::string& mode = project.ai_task_description_mode;
    if (mode == "none") return;
    if (mode == "ancestry") {
        const auto chain = ancestor_chain(snapshot, todo);
        if (chain.size() > 1) {
            std::string entries;
            for (const core::TodoSummary* member : chain) {
                if (!entries.empty()) entries += "\n\n";
                entries += std::string(member == &todo ? "Current task" : "Parent task") + " " + member->display_id +
                           ": " + member->title + "\n" + description_or_placeholder(*member);
            }
            // The leading empty string becomes a blank line before the heading. All entries form a
            // single element with their own line breaks inside.
            lines.insert(lines.end(), {"", "Task description context:", entries});
            return;
        }
    }
    lines.insert(lines.end(), {"", "Task description:", description_or_placeholder(todo)});
}

// Puts line breaks only between elements, so there is none at the end: "a", "", "b" gives "a", a
// blank line, then "b". An empty list gives an empty string.
std::string joined(const std::vector<std::string>& lines) {
    std::string out;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        if (i > 0) out += '\n';
        out += lines[i];
    }
    return out;
}

}  // namespace

// Builds the prompt as a list of lines, with a fixed head and then sections that appear only when
// they have content, except for the artifacts, which are always listed. It reads nothing beyond
// its parameters, so equal inputs give equal text.
std::string execution_terminal_prompt(const core::AppSnapshot& snapshot, const core::TodoSummary& todo,
                                      const core::ProjectSummary& project, std::int64_t mcp_port,
                                      const std::optional<std::string>& additional_prompt) {
    const std::string& id = todo.display_id;
    // The quotes keep a binary path with spaces together as one word when the agent types the
    // command into a shell.
    const std::string cli = "\"" + snapshot.kestrovan_binary_path + "\"";
    const std::string target = " --todo " + id + " --port " + std::to_string(mcp_port);
    // Each element is one output line and each empty one a blank line. The state names quoted here
    // are what the agent will send back, so they need to match the labels the application accepts.
    // The working directory falls back to the project's when the task has no active one.
    std::vector<std::string> lines = {
        "Task: " + id + ": " + todo.title,
        "Project: " + project.name,
        "Working directory: " +
            (todo.active_working_directory.empty() ? project.working_directory : todo.active_working_directory),
        "Current state: " + std::string(todo.state.label()),
        "",
        "Required Kestrovan updates:",
        "- CRITICAL, NON-NEGOTIABLE, EVERY TURN: whenever you are actively working, " + id +
            " MUST be Delegated, and the instant you finish replying it MUST be in Review - Ready to Test or Needs "
            "Feedback.",
        "- When you finish any work pass, immediately move " + id +
            " back to Review: set it to Ready to Test if the user can test the result, or Needs Feedback if you "
            "need user input.",
        "- When you set " + id + " to Ready to Test, explain what changed.",
        "- If blocked by an external dependency, set " + id + " to Blocked and explain why.",
        "- Read the task artifacts after the task description/context; use them as the durable summary before "
        "making changes.",
        "",
        "Use the kestrovan CLI for updates. Run these commands from a shell:",
        "- Set state: " + cli + " state \"Ready to Test\" -m \"what changed\"" + target,
        "- Leave a message: " + cli + " message \"your note\"" + target,
        "- Read this task and messages: " + cli + " get" + target,
        "Valid states: Icebox, To Do, Doing, Blocked, Delegated, Waiting, Ready to Test, Needs Feedback, Done, "
        "Archived.",
    };
    add_description(lines, snapshot, todo, project);

    const std::string artifact = trimmed(todo.artifact_markdown);
    // The file path is given even when there is no content yet, so the agent learns where the
    // artifact belongs.
    lines.insert(lines.end(), {"", "Task artifacts:", "Artifact file: " + todo.artifact_markdown_path,
                               artifact.empty() ? std::string("(No task artifacts yet.)") : artifact});

    const std::string notes = trimmed(project.notes_markdown);
    // Notes need both the project's setting and some text other than whitespace; otherwise the
    // heading is left out as well.
    if (project.ai_default_include_project_notes && !notes.empty()) {
        lines.insert(lines.end(), {"", "Project notes:", notes});
    }

    // Gathered separately first, so the heading is written only when at least one reply qualifies.
    // A reply must belong to this task, come from a human and still be pending; the snapshot's
    // order is kept.
    std::vector<std::string> replies;
    for (const auto& message : snapshot.messages) {
        if (message.todo_id == todo.id && message.actor_type == "human" && message.delivery == kPendingDelivery) {
            replies.push_back("- " + message.actor_name + ": " + message.body);
        }
    }
    if (!replies.empty()) {
        lines.insert(lines.end(), {"", "Pending human replies:"});
        lines.insert(lines.end(), replies.begin(), replies.end());
    }

    // Instructions of only whitespace are treated like none. They come last, after all the text
    // drawn from the store.
    if (additional_prompt) {
        const std::string extra = trimmed(*additional_prompt);
        if (!extra.empty()) lines.insert(lines.end(), {"", "Additional instructions:", extra});
    }
    return joined(lines);
}

// Validates the request, builds the prompt from one snapshot, starts the terminal, then reads a
// second snapshot for the answer. The checks for terminals, task and kind come first, so a bad
// request fails before the larger reads.
ToolResult start_execution_terminal_control(commands::AppHandle& app, const base::Json* params_value) {
    core::AppDb* store = TRY(app_store(app));
    pty::PtyState* terminals = app.managed_terminals();
    if (terminals == nullptr) return std::unexpected(std::string("the terminals are not available"));
    // Missing params become an empty object, so the checks below need no separate null case.
    const base::Json params = params_value != nullptr ? *params_value : base::Json::object();

    const std::int64_t todo_id = TRY(resolve_todo_id(*store, params));
    const base::Json* kind_value = member(params, "kind");
    if (kind_value == nullptr || !kind_value->is_string() ||
        base::text::trim(kind_value->get_ref<const std::string&>()).empty()) {
        return std::unexpected(std::string("tool requires kind"));
    }
    std::string kind = trimmed(kind_value->get_ref<const std::string&>());
    // Lowers ASCII letters only, independent of the locale. With the trim above, " Codex " is
    // accepted as "codex"; the normalised form is also what the start command receives.
    for (char& c : kind) {
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    if (kind != "codex" && kind != "claude") return std::unexpected(std::string("kind must be codex or claude"));
    const std::optional<std::string> additional = optional_text(params, "additionalPrompt");

    const auto snapshot = TRY(commands::as_command_result(store->app_snapshot(std::nullopt, todo_id)));
    const auto settings = TRY(commands::as_command_result(store->app_settings()));
    const core::TodoSummary* todo = find_todo(snapshot, todo_id);
    // resolve_todo_id has already accepted the id, but the task can vanish between that call and
    // the snapshot, so its absence is an ordinary error here.
    if (todo == nullptr) return std::unexpected(core::todo_not_found(todo_id).message());
    const core::ProjectSummary* project = nullptr;
    for (const auto& candidate : snapshot.projects) {
        if (candidate.id == todo->project_id) project = &candidate;
    }
    if (project == nullptr) return std::unexpected(std::string("project not found in snapshot"));

    commands::models::StartExecutionTerminalCommand input;
    input.todo_id = todo_id;
    input.kind = kind;
    input.prompt = execution_terminal_prompt(snapshot, *todo, *project, settings.mcp_port, additional);
    // The start takes over a shared handle instead of the plain reference, so an application
    // object without shared ownership cannot start an agent terminal.
    auto shared = app.shared_handle();
    if (!shared) return std::unexpected(std::string("the application handle is not shared"));
    auto terminal = commands::start_execution_terminal_from_app(std::move(shared), *store, *terminals, input);
    if (!terminal) return std::unexpected(std::string(terminal.error()));

    // Starting can change the task, so the answer is taken from a fresh snapshot and not from the
    // one that fed the prompt. If the task is gone by now, the call reports an error although the
    // terminal has started.
    const auto after = TRY(commands::as_command_result(store->app_snapshot(std::nullopt, todo_id)));
    const core::TodoSummary* started = find_todo(after, todo_id);
    if (started == nullptr) return std::unexpected(core::todo_not_found(todo_id).message());
    return base::Json{{"terminal", core::json_value(*terminal)}, {"todo", core::json_value(*started)}};
}

}  // namespace mcp
