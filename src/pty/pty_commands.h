#pragma once

// The terminal commands of the web user interface, one function per command, for the desktop
// shell's invoke table. Each answers its value (null for none) or the error text the window
// shows. Where they run:
//   pty_write, pty_claim_input, pty_release_input, pty_resize  the UI thread (pty_write waits at
//                                                               most the registry's write limit)
//   pty_close, pty_scrollback                                   a worker thread

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "pty/pty_state.h"

namespace pty {

// What `pty_write` is invoked with: the invocation's body as sent and its headers.
struct PtyWriteRequest {
    // False when the page sent a JSON argument instead of raw bytes.
    bool raw_body = true;
    std::string_view body;
    // Header names compare without regard to ASCII case.
    std::vector<std::pair<std::string, std::string>> headers;
};

// Headers "x-pty-id" (decimal, optional sign) and "x-pty-input-owner"; writes the body when
// that owner holds the terminal's input.
PtyResult<void> pty_write(PtyState& state, const PtyWriteRequest& request);
PtyResult<void> pty_claim_input(PtyState& state, std::int64_t id, std::string_view owner);
PtyResult<void> pty_release_input(PtyState& state, std::int64_t id, std::string_view owner);
PtyResult<void> pty_resize(PtyState& state, std::int64_t id, std::uint16_t cols, std::uint16_t rows);
PtyResult<void> pty_close(PtyState& state, std::int64_t id);
// {ptyId, data, exited, exitCode}.
PtyResult<PtyScrollback> pty_scrollback(PtyState& state, std::int64_t id);

// The "x-pty-id" value as a terminal id: tab and visible ASCII only, a decimal signed 64-bit
// integer with an optional "+" or "-" and nothing else.
std::optional<std::int64_t> parse_pty_id_header(std::string_view value);

}  // namespace pty
