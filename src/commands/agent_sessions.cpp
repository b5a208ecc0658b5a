/*
 * Launches an agent program in a terminal and records the run as a session of a task, or ends such
 * a run, answering both with a snapshot selected on the task. Starting resolves the task's
 * context, builds the command line, spawns the terminal and only then writes the session row,
 * because the row stores the terminal's id. Stopping updates the store first and closes the
 * terminal after. Each path emits one change event once the store has accepted the change.
 */
#include "commands/agent_sessions.h"

#include "base/uuid.h"
#include "commands/events.h"
#include "commands/execution_process.h"
#include "commands/execution_terminals.h"
#include "commands/pty_bindings.h"

namespace commands {

std::string new_agent_conversation_id() { return "kestrovan-" + base::new_uuid_v4(); }

CommandResult<core::AppSnapshot> start_agent_session(std::shared_ptr<AppHandle> app, core::AppDb& db,
                                                     pty::PtyState& registry,
                                                     const models::StartAgentSessionCommand& input) {
    const TaskTerminalContext context = TRY(task_terminal_context(db, input.todo_id));
    // The same id goes into the launch command and, further down, into the stored session, which
    // ties the running program to its record.
    const std::string conversation_id = new_agent_conversation_id();
    const auto launch = TRY(
        build_agent_process_command(context.settings, input.provider, context.folder, conversation_id, input.prompt));

    pty::PtySpawnSpec spawn;
    spawn.program = launch.program;
    spawn.args = launch.args;
    spawn.cwd = context.folder;
    spawn.env = task_terminal_env(context);
    spawn.cols = 100;
    spawn.rows = 28;
    spawn.terminal_wsl_enabled = context.project.terminal_wsl_enabled;
    spawn.chosen_by = execution_program_setting(input.provider);
    const std::int64_t pty_id = TRY(spawn_terminal(registry, app, std::move(spawn)));

    core::NewAgentSession session;
    session.todo_id = context.todo.id;
    session.conversation_id = conversation_id;
    session.provider = input.provider;
    session.command = launch.command;
    session.working_directory = context.folder;
    session.pty_id = pty_id;
    const auto created = TRY(db.create_agent_session(session));
    catch_up_terminal(registry, app, pty_id);

    TRY(emit_todo_changed(*app, context.todo.id, todo_changes::kAgentSessionStarted));
    auto snapshot = db.app_snapshot(context.todo.project_id, context.todo.id);
    // The session is already stored by now, so a snapshot failure is reported together with its
    // id.
    if (!snapshot) {
        return std::unexpected("session " + created.id + " created but snapshot failed: " + snapshot.error().message());
    }
    return std::move(*snapshot);
}

CommandResult<core::AppSnapshot> stop_agent_session(AppHandle& app, core::AppDb& db, pty::PtyState& registry,
                                                    const models::StopAgentSessionCommand& input) {
    const auto pty_id = TRY(db.agent_session_pty_id(input.session_id));
    const std::int64_t todo_id = TRY(db.stop_agent_session(input.session_id, human_actor(std::nullopt)));
    // A session without a terminal id has nothing to close. The close result is dropped because
    // the store already counts the session as stopped, whatever becomes of its terminal.
    if (pty_id) {
        [[maybe_unused]] auto closed = registry.close(*pty_id);
    }
    TRY(emit_todo_changed(app, todo_id, todo_changes::kAgentSessionStopped));
    auto snapshot = db.app_snapshot(std::nullopt, todo_id);
    if (!snapshot) {
        return std::unexpected("session " + input.session_id + " stopped but snapshot failed: " +
                               snapshot.error().message());
    }
    return std::move(*snapshot);
}

}  // namespace commands
