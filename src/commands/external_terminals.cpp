/*
 * Opens a task terminal in an outside application, provided the tmux setting is on. The stored
 * opener list and PATH are first reduced to the openers that apply, and the pty layer then does
 * the opening. Its error is passed on unchanged except in one case, where a list of the programs
 * tried is more useful.
 */
#include "commands/external_terminals.h"

#include <cstdlib>

#include "core/projects/terminal_openers.h"
#include "pty/external_terminal.h"

namespace commands {

CommandResult<void> open_external_terminal(AppHandle& app, core::AppDb& db, pty::PtyState& registry,
                                           const models::OpenExternalTerminalCommand& input) {
    const auto settings = TRY(db.app_settings());
    if (!settings.terminal_tmux_enabled) return std::unexpected("tmux external terminals are disabled");
    const auto data_dir = TRY(app.app_data_dir());
    // getenv returns null when PATH is unset, and a string cannot be built from null, hence the
    // empty text below.
    const char* path = std::getenv("PATH");
    const std::string openers =
        pty::effective_external_terminal_openers(settings.external_terminal_openers, path ? path : "");
    auto opened = pty::open_external_terminal(registry, input.pty_id, data_dir, openers);
    // The error is replaced only when the default setting is in use and produced no opener. The
    // test compares the exact error text, so rewording that message in the pty layer would
    // silently bring back the plain error.
    if (!opened && openers.empty() && pty::is_default_external_terminal_openers(settings.external_terminal_openers) &&
        opened.error() == "no external terminal openers configured") {
        // None of the known applications is installed: say what was looked for and where to
        // name another.
        std::string names;
        for (const auto& known : core::kTerminalApps) {
            if (!names.empty()) names += ", ";
            names += known.program;
        }
        return std::unexpected("no terminal application found on PATH (tried " + names +
                               "); set the external terminal openers in App Settings");
    }
    if (!opened) return std::unexpected(opened.error());
    return {};
}

}  // namespace commands
