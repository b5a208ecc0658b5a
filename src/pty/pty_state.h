#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <shared_mutex>
#include <string>
#include <string_view>
#include <vector>

#include "base/json.h"
#include "base/timestamp.h"
#include "pty/pty_env.h"
#include "pty/pty_host.h"
#include "pty/pty_session.h"
#include "pty/tmux.h"

namespace pty {

// What to run in a new terminal.
struct PtySpawnSpec {
    std::string program;
    std::vector<std::string> args;
    std::string cwd;
    EnvList env;
    std::uint16_t cols = 100;
    std::uint16_t rows = 30;
    // Carried for the callers; the spawn does not read it.
    bool terminal_wsl_enabled = false;
    // The setting that chose `program`, named when it cannot be started ("set the Codex path in
    // App Settings"); empty when none did.
    std::string chosen_by;
};

// What `pty_scrollback` answers.
struct PtyScrollback {
    std::int64_t pty_id = 0;
    std::string data;  // Base64 of the kept output
    bool exited = false;
    std::optional<std::int32_t> exit_code;

    base::OrderedJson to_json() const;
};

struct PtyOptions {
    std::string tmux_program = "tmux";
    std::string tmux_socket = kTmuxSocket;
    // How long a write waits on a terminal whose program takes no input.
    std::chrono::milliseconds write_stall_limit{2000};
    // How long a closed terminal's processes get after the hang-up before they are killed.
    std::chrono::milliseconds close_grace{2000};
    // Handed each decoded output text of a codex or claude terminal (session discovery).
    std::function<void(std::int64_t pty_id, std::string_view provider, std::string_view text)> provider_output;
    // Called once for a codex terminal with a display id: the Codex session index to poll and the
    // spawn time less five seconds (older entries belong to earlier runs).
    std::function<void(std::shared_ptr<PtyHost> host, std::filesystem::path index, std::string display_id,
                       base::Instant since, std::int64_t pty_id)>
        codex_session_discovery;
};

// The registry of the application's terminals. Lookups take the read lock; only spawning (to
// insert) and closing (to remove) take the write lock, and only for the map operation itself.
class PtyState {
public:
    PtyState();
    explicit PtyState(PtyOptions options);
    PtyState(const PtyState&) = delete;
    PtyState& operator=(const PtyState&) = delete;

    // Starts the program, registers the session and starts its reader, emitter and waiter.
    // `host` is kept by those threads until they end.
    PtyResult<std::int64_t> spawn_process(std::shared_ptr<PtyHost> host, PtySpawnSpec launch);
    // "unknown pty session: {}" for an id that is not registered.
    PtyResult<std::shared_ptr<PtySession>> session(std::int64_t pty_id) const;

    // Types the text as is; needs no input ownership.
    PtyResult<void> write_text(std::int64_t pty_id, std::string_view text);
    // Writes keystrokes of the view that owns the terminal's input.
    PtyResult<void> write_input(std::int64_t pty_id, std::string_view owner, std::string_view bytes);
    PtyResult<void> claim_input(std::int64_t pty_id, std::string_view owner);
    PtyResult<void> release_input(std::int64_t pty_id, std::string_view owner);
    PtyResult<void> resize(std::int64_t pty_id, std::uint16_t cols, std::uint16_t rows);
    PtyResult<PtyScrollback> scrollback(std::int64_t pty_id) const;
    // A command stores its terminal's row only once the spawn has given it the id, and a quick
    // program can print its session id or end before that row exists. Called once the row is
    // stored, this does what the reader and the waiter found no row for: the output kept so far
    // goes to `provider_output` again, and an end is recorded in the store.
    void catch_up_after_recording(PtyHost& host, std::int64_t pty_id) const;
    // Unregisters the terminal at once and ends its processes on a killer thread: hang-up,
    // then SIGKILL to what is still running after the grace period. An unknown id succeeds.
    PtyResult<void> close(std::int64_t pty_id);

    std::size_t session_count() const;
    const PtyOptions& options() const { return *options_; }

private:
    PtyResult<void> write_bytes(std::int64_t pty_id, PtySession& session, std::string_view bytes);

    // Shared with the threads, which may outlive the registry.
    std::shared_ptr<const PtyOptions> options_;
    mutable std::shared_mutex sessions_mutex_;
    std::map<std::int64_t, std::shared_ptr<PtySession>> sessions_;
    std::atomic<std::int64_t> next_id_{1};
};

}  // namespace pty
