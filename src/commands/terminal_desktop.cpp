/*
 * Adapts the desktop's terminal and agent-session commands to the functions that do the work, by
 * unpacking the context into application, store and terminal registry. Commands that need the
 * registry fetch it first and stop with an error when there is none, before anything else is
 * called. Apart from that, it builds the callbacks through which a registry reports provider
 * output and starts session discovery.
 */
#include "commands/terminal_desktop.h"

#include "commands/agent_sessions.h"
#include "commands/execution_terminals.h"
#include "commands/external_terminals.h"
#include "commands/pty_bindings.h"
#include "pty/provider_discovery.h"

namespace commands {

namespace {

// Turns a null registry into a command error, so callers may dereference what TRY yields. The
// application and store pointers get no such test: the context must hold both.
CommandResult<pty::PtyState*> registry_of(const DesktopContext& context) {
    if (context.pty == nullptr) return std::unexpected(std::string("terminal registry is not available"));
    return context.pty;
}

}  // namespace

pty::PtyOptions desktop_pty_options(std::shared_ptr<AppHandle> app) {
    pty::PtyOptions options;
    auto host = std::make_shared<AppHandlePtyHost>(std::move(app));
    // The callback holds its own share of the host, which therefore lives as long as any copy of
    // these options' callback, well after this function returns.
    options.provider_output = [host](std::int64_t pty_id, std::string_view provider, std::string_view text) {
        pty::discover_provider_session_from_output(*host, pty_id, provider, text);
    };
    options.codex_session_discovery = &pty::spawn_codex_session_discovery;
    return options;
}

CommandResult<void> open_external_terminal_on_desktop(const DesktopContext& context,
                                                      const models::OpenExternalTerminalCommand& input) {
    auto* registry = TRY(registry_of(context));
    return open_external_terminal(*context.app, *context.db, *registry, input);
}

CommandResult<core::ExecutionTerminalSummary> start_execution_terminal_on_desktop(
    const DesktopContext& context, const models::StartExecutionTerminalCommand& input) {
    auto* registry = TRY(registry_of(context));
    // Hands over the shared application handle itself, not a reference to the application as
    // closing does, so the callee can keep a share beyond this call.
    return start_execution_terminal_from_app(context.app, *context.db, *registry, input);
}

CommandResult<void> close_execution_terminal_on_desktop(const DesktopContext& context,
                                                        const models::CloseExecutionTerminalCommand& input) {
    auto* registry = TRY(registry_of(context));
    return close_execution_terminal(*context.app, *context.db, *registry, input.pty_id);
}

CommandResult<core::SnapshotAnswer> rename_execution_terminal_on_desktop(
    const DesktopContext& context, const models::RenameExecutionTerminalCommand& input) {
    // Needs no registry, so a rename still works when the context has none.
    return rename_execution_terminal(*context.app, *context.db, input);
}

CommandResult<core::SnapshotAnswer> start_agent_session_on_desktop(const DesktopContext& context,
                                                                const models::StartAgentSessionCommand& input) {
    auto* registry = TRY(registry_of(context));
    // Passes the shared handle, as starting an execution terminal does; stopping passes a plain
    // reference.
    return start_agent_session(context.app, *context.db, *registry, input);
}

CommandResult<core::SnapshotAnswer> stop_agent_session_on_desktop(const DesktopContext& context,
                                                               const models::StopAgentSessionCommand& input) {
    auto* registry = TRY(registry_of(context));
    return stop_agent_session(*context.app, *context.db, *registry, input);
}

}  // namespace commands
