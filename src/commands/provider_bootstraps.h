#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "commands/app_handle.h"
#include "pty/pty_state.h"

// Drives a freshly started Codex, Claude or omp CLI like a user at the keyboard: waits for its
// input prompt, asks it for its session id, saves that id for the task and then types the task's
// prompt. The threads only read the scrollback and type; nothing they do is reported.
namespace commands {

struct BootstrapPolling {
    int load_polls = 120;
    int id_polls = 15;
    std::chrono::milliseconds poll{1000};
    // After each typed text other than a lone Enter.
    std::chrono::milliseconds after_write{1000};
};

// Starts "kestrovan-{provider}-status-bootstrap-{pty_id}" for "codex" or "claude". The registry
// must outlive the thread (the desktop's lives as long as the process).
void spawn_provider_status_bootstrap(std::shared_ptr<AppHandle> app, pty::PtyState& registry, std::int64_t todo_id,
                                     std::int64_t pty_id, std::string provider, std::string prompt);
// Starts "kestrovan-omp-session-bootstrap-{pty_id}".
void spawn_omp_session_bootstrap(std::shared_ptr<AppHandle> app, pty::PtyState& registry, std::int64_t todo_id,
                                 std::int64_t pty_id, std::string prompt);

// The threads' bodies.
void provider_status_bootstrap_thread(AppHandle& app, pty::PtyState& registry, std::int64_t todo_id,
                                      std::int64_t pty_id, std::string_view provider, std::string_view prompt,
                                      const BootstrapPolling& polling = {});
void omp_session_bootstrap_thread(AppHandle& app, pty::PtyState& registry, std::int64_t todo_id, std::int64_t pty_id,
                                  std::string_view prompt, const BootstrapPolling& polling = {});

std::string strip_ansi_sequences(std::string_view text);
// The CLI's input prompt (a heavy angle ornament or the lower-left arc of its input box) is shown.
bool managed_cli_loaded_from_output(std::string_view output);
bool codex_first_load_trust_prompt_from_output(std::string_view output);
// The id on the first line labelled `label` (lower case), when it looks like a session id.
std::optional<std::string> session_id_from_labeled_output(std::string_view output, std::string_view label);
// The "session id" or "id" line of omp's "session info" section.
std::optional<std::string> omp_session_id_from_output(std::string_view output);

std::vector<std::string> provider_prompt_submit_writes(std::string_view prompt);
std::vector<std::string> provider_session_discovery_timeout_writes(std::string_view provider, std::string_view prompt);
void write_provider_prompt_submit(pty::PtyState& registry, std::int64_t pty_id, std::string_view prompt,
                                  const BootstrapPolling& polling = {});
void write_provider_session_discovery_timeout(pty::PtyState& registry, std::int64_t pty_id, std::string_view provider,
                                              std::string_view prompt, const BootstrapPolling& polling = {});

// Whether the program is a login shell rather than an agent CLI (by its file name); a bootstrap
// must never type a task's prompt into a shell.
bool is_shell_program(std::string_view program);

}  // namespace commands
