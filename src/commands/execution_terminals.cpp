/*
 * Starts, renames and closes the terminals that run in a task's working folder. A start gathers
 * the task's context, turns the normalized kind into a program with arguments and spawns it
 * through the pty registry. Only then can the database row be written, because it stores the id
 * that the spawn returns. A new agent gets its prompt from a bootstrap after that, and the change
 * event goes out last. Closing removes the row first, then ends the process, then announces the
 * change.
 */
#include "commands/execution_terminals.h"

#include <filesystem>
#include <system_error>

#include "base/text.h"
#include "commands/events.h"
#include "commands/execution_process.h"
#include "commands/provider_bootstraps.h"
#include "commands/pty_bindings.h"
#include "core/worktrees/home_paths.h"

namespace commands {

CommandResult<TaskTerminalContext> task_terminal_context(core::AppDb& db, std::int64_t todo_id) {
    TaskTerminalContext context;
    // The task has to be loaded first, since its project id selects the project. The first lookup
    // that fails ends the function, so a caller gets a complete context or an error, but no
    // half-filled one.
    context.todo = TRY(db.get_todo(todo_id));
    context.project = TRY(db.get_project(context.todo.project_id));
    context.settings = TRY(db.app_settings());
    const std::string directory = TRY(db.todo_working_directory(todo_id));
    context.folder = core::actions::expand_home_alias(directory).string();
    return context;
}

pty::EnvList task_terminal_env(const TaskTerminalContext& context) {
    return {
        {"KESTROVAN_PROJECT_ID", std::to_string(context.todo.project_id)},
        {"KESTROVAN_PROJECT_NAME", context.project.name},
        {"KESTROVAN_PROJECT_DIR", context.folder},
        {"KESTROVAN_TODO_ID", std::to_string(context.todo.id)},
        {"KESTROVAN_TODO_DISPLAY_ID", context.todo.display_id},
    };
}

std::string execution_terminal_label(std::string_view kind) {
    // The comparisons are exact, so the kind must already be normalized. "terminal" has no line of
    // its own and, like an unlisted text such as "Codex", falls through to "Terminal".
    if (kind == "codex") return "Codex CLI";
    if (kind == "claude") return "Claude Code CLI";
    if (kind == "omp") return "OMP";
    if (kind == "worktree_merge") return "Commit & Merge";
    return "Terminal";
}

CommandResult<core::ExecutionTerminalSummary> start_execution_terminal_from_app(
    std::shared_ptr<AppHandle> app, core::AppDb& db, pty::PtyState& registry,
    const models::StartExecutionTerminalCommand& input) {
    const TaskTerminalContext context = TRY(task_terminal_context(db, input.todo_id));
    std::error_code ec;
    // The error_code overload does not throw: a folder that cannot be examined counts as missing,
    // and the start stops before a process exists.
    if (!std::filesystem::is_directory(context.folder, ec)) {
        return std::unexpected("project folder does not exist: " + context.folder);
    }
    const std::string kind = TRY(normalized_execution_terminal_kind(input.kind));
    const std::string prompt = agent_prompt_for_execution(input.prompt);
    const bool fresh = !input.resume_session_id.has_value();

    ProcessCommandSpec launch;
    if (kind == "codex" || kind == "claude" || kind == "omp") {
        // One of the last two arguments is set and the other empty. A fresh start passes the
        // prompt; a resume with session id "abc" passes "abc" and leaves the prompt out, even when
        // the command carries one.
        launch = TRY(build_execution_process_command(
            context.settings, kind, context.folder, fresh ? std::optional<std::string_view>(prompt) : std::nullopt,
            fresh ? std::nullopt : std::optional<std::string_view>(*input.resume_session_id)));
    } else if (kind == "terminal") {
        launch = TRY(build_execution_process_command(context.settings, kind, context.folder, std::nullopt, std::nullopt));
    } else {
        // Commit-and-merge terminals are started by the worktree commands only.
        TRY(required_command_text("prompt", prompt));
        // A kind such as "worktree_merge" ends here although it has a label above. The prompt
        // check comes first, so its error wins over this one.
        return std::unexpected("unknown agent provider: " + kind);
    }

    pty::PtySpawnSpec spawn;
    spawn.program = launch.program;
    spawn.args = launch.args;
    spawn.cwd = context.folder;
    spawn.env = task_terminal_env(context);
    spawn.env.emplace_back("KESTROVAN_MCP_PORT", std::to_string(context.settings.mcp_port));
    spawn.env.emplace_back("KESTROVAN_MCP_TOKEN", context.settings.mcp_token);
    spawn.env.emplace_back("KESTROVAN_BIN", core::current_binary_path());
    spawn.cols = 100;
    spawn.rows = 30;
    spawn.terminal_wsl_enabled = context.project.terminal_wsl_enabled;
    spawn.chosen_by = execution_program_setting(kind);
    // The spawn description is moved away here and must not be read afterwards. Checks that can
    // refuse the start belong above this line, while no process needs ending.
    const std::int64_t pty_id = TRY(spawn_terminal(registry, app, std::move(spawn)));

    auto summary = TRY(db.record_execution_terminal(context.todo.id, pty_id, kind, execution_terminal_label(kind)));
    catch_up_terminal(registry, app, pty_id);

    // A CLI path that names a shell would take the prompt as commands.
    if (fresh && kind != "terminal" && !is_shell_program(launch.program)) {
        // Resumed sessions and plain terminals do not get this far. Both bootstraps need the pty
        // id and the recorded task, so they come after the spawn and the row.
        if (kind == "omp") {
            spawn_omp_session_bootstrap(app, registry, context.todo.id, pty_id, prompt);
        } else {
            spawn_provider_status_bootstrap(app, registry, context.todo.id, pty_id, kind, prompt);
        }
    }
    TRY(emit_todo_changed(*app, context.todo.id, todo_changes::kExecutionTerminalStarted));
    return summary;
}

CommandResult<core::AppSnapshot> rename_execution_terminal(AppHandle& app, core::AppDb& db,
                                                           const models::RenameExecutionTerminalCommand& input) {
    const auto renamed = TRY(db.rename_execution_terminal(input.pty_id, input.label));
    // No row came back for this id, so there is no task to announce and the snapshot is taken
    // without one.
    if (!renamed) return TRY(db.app_snapshot(std::nullopt, std::nullopt));
    TRY(emit_todo_changed(app, renamed->todo_id, todo_changes::kExecutionTerminalRenamed));
    return TRY(db.app_snapshot(std::nullopt, renamed->todo_id));
}

CommandResult<void> close_execution_terminal(AppHandle& app, core::AppDb& db, pty::PtyState& registry,
                                             std::int64_t pty_id) {
    const auto closed = TRY(db.close_execution_terminal_for_pty(pty_id));
    // The row is already gone, so the registry's answer does not change the outcome. The event
    // below depends on the row alone: without one there is no task id to send.
    [[maybe_unused]] auto ended = registry.close(pty_id);
    if (closed) TRY(emit_todo_changed(app, closed->todo_id, todo_changes::kExecutionTerminalClosed));
    return {};
}

}  // namespace commands
