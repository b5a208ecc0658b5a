#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "pty/pty_env.h"
#include "pty/pty_state.h"

// Opening a tmux-backed terminal in a terminal application outside the desktop app: the outside
// terminal attaches a second tmux client to the same session.
namespace pty {

// The openers to use: a value the user wrote as it is; for a store's default (this platform's
// or the other's), the templates of the terminal applications of `core::kTerminalApps` found on
// `path`, comma-separated (empty when none is found). Every template of the default starts a
// shell that then cannot find its program, so only installed ones may be tried.
std::string effective_external_terminal_openers(std::string_view setting, std::string_view path);

// Whether `setting` is a store's default rather than the user's own list.
bool is_default_external_terminal_openers(std::string_view setting);

struct ExternalTerminalValues {
    std::string pty_id;
    std::string session;
    std::string title;
    std::string cwd;
    std::string tmux_command;
    std::string command_file;
};
// Each placeholder is replaced by its value in one pass, so a value that itself holds a
// placeholder ("{cwd}" in a folder name) is never expanded again.
std::string fill_opener_template(std::string_view opener, const ExternalTerminalValues& values);

// "#!/bin/sh" and the exec of the tmux attach, each line ended by a line feed.
std::string attach_script_text(std::string_view tmux_socket, std::string_view tmux_session);

// Writes the script under a temporary name with mode 0700 and renames it into place, so no one
// runs a half-written file.
PtyResult<void> write_attach_script(const std::filesystem::path& path, std::string_view text);

// Starts "/bin/sh -lc command" without waiting for it; `platform::cannot_run`'s words when it
// cannot start.
PtyResult<void> start_opener_command(const std::string& command);

// Writes "external-terminals/pty-{id}.command" under `data_dir` and starts the first opener that
// starts.
PtyResult<void> open_external_terminal(const PtyState& registry, std::int64_t pty_id,
                                       const std::filesystem::path& data_dir, std::string_view openers);

}  // namespace pty
