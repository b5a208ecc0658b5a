#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "pty/pty_env.h"

namespace pty {

inline constexpr const char* kTmuxSocket = "kestrovan";

// Terminals run inside tmux only while this setting is on, so a missing tmux names it.
inline constexpr std::string_view kTmuxSetting = "turn off tmux external terminals in App Settings";

// "kestrovan-pty-{id}-{nonce}": the nonce is new for every start, so a terminal never attaches
// to a session an earlier run of the application left on the tmux server.
std::string tmux_session_name(std::int64_t pty_id, std::string_view nonce);
std::string new_tmux_nonce();

// The tmux client's arguments (without "tmux"). The terminal's environment travels with -e,
// since a new session otherwise gets the tmux server's environment. The pane is kept when its
// program ends and the client is detached instead, so the waiter can read the program's own
// exit status before it removes the session.
std::vector<std::string> tmux_client_args(std::string_view socket, std::string_view session_name, std::uint16_t cols,
                                          std::uint16_t rows, const EnvList& env, std::string_view program,
                                          const std::vector<std::string>& args);

// The ended program's status in that session (128 + signal for a signal), removing the session;
// nothing when its pane still runs (the client was detached or hung up) or tmux cannot say.
std::optional<int> take_tmux_exit_status(std::string_view tmux_program, std::string_view socket,
                                         std::string_view session_name);

// tmux 3.3 can miss the end of a pane's program: the pane's output has ended but its process
// was never reaped, so no status and no hook follow. Another SIGCHLD makes the server reap it.
void nudge_tmux_if_stuck(std::string_view tmux_program, std::string_view socket, std::string_view session_name);

}  // namespace pty
