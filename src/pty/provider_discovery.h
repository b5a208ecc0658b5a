#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "base/timestamp.h"
#include "pty/pty_env.h"
#include "pty/pty_host.h"

// Finding the session id a Codex or Claude CLI works under, so its conversation can be resumed:
// from the terminal's output and from the Codex CLI's own session index.
namespace pty {

// The text without CSI sequences (ESC "[" up to and including the next ASCII letter); any other
// escape character is dropped alone.
std::string strip_terminal_escapes(std::string_view text);

// The first run of non-white-space characters of the trimmed text, without the quotes around
// it: how a session id is written after its label.
std::string_view unquoted_first_word(std::string_view text);

// The id after a "session id:" or "session:" line (any case, colour codes removed), for the
// providers "codex" and "claude" only.
std::optional<std::string> provider_session_id_from_pty_output(std::string_view provider, std::string_view output);

// The output scan of one chunk: records a found id on the terminal's running agent session and
// tells the windows. Nothing is reported.
void discover_provider_session_from_output(PtyHost& host, std::int64_t pty_id, std::string_view provider,
                                           std::string_view output);

// The newest entry of the index whose thread name starts with the display id and which was
// updated at or after `since`.
std::optional<std::string> latest_codex_session_id_from_index(const std::filesystem::path& index,
                                                              std::string_view display_id, base::Instant since);

// "session_index.jsonl" under CODEX_HOME (even when empty), else under $HOME/.codex; nothing
// when neither is set.
std::optional<std::filesystem::path> codex_session_index_path(const EnvLookup& lookup);

// Polls the index for up to about 30 seconds on its own thread.
void spawn_codex_session_discovery(std::shared_ptr<PtyHost> host, std::filesystem::path index,
                                   std::string display_id, base::Instant since, std::int64_t pty_id);

void emit_provider_session_discovered(PtyHost& host, std::int64_t todo_id);

// How often and how long the index is polled; tests shorten the pause.
struct CodexDiscoveryPolling {
    int tries = 60;
    std::chrono::milliseconds pause{500};
};
// The discovery thread's body.
void run_codex_session_discovery(PtyHost& host, const std::filesystem::path& index, std::string_view display_id,
                                 base::Instant since, std::int64_t pty_id, CodexDiscoveryPolling polling = {});

}  // namespace pty
