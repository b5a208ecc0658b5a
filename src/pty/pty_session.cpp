// One terminal's handles, its scrollback and its input owner, and how its processes are ended.
// Locks: each field's own mutex, one at a time (kill_session_processes takes `master`, releases
// it, then takes `killer`). Signals go only to a child that has not been reaped and to the
// group the terminal itself reports as its foreground.

#include "pty/pty_session.h"

#include <signal.h>

#include <cstring>

#include "base/text.h"

namespace pty {

PtyResult<std::string> normalized_input_owner(std::string_view owner) {
    const auto trimmed = base::text::trim(owner);
    if (trimmed.empty()) return std::unexpected(std::string("pty input owner is required"));
    return std::string(trimmed);
}

PtyResult<void> PtyInputOwner::claim(std::string_view owner) {
    auto normalized = normalized_input_owner(owner);
    if (!normalized) return std::unexpected(normalized.error());
    std::lock_guard lock(mutex_);
    owner_ = std::move(*normalized);
    return {};
}

PtyResult<void> PtyInputOwner::release(std::string_view owner) {
    auto normalized = normalized_input_owner(owner);
    if (!normalized) return std::unexpected(normalized.error());
    std::lock_guard lock(mutex_);
    if (owner_ == *normalized) owner_.reset();
    return {};
}

PtyResult<bool> PtyInputOwner::can_write(std::string_view owner) const {
    auto normalized = normalized_input_owner(owner);
    if (!normalized) return std::unexpected(normalized.error());
    std::lock_guard lock(mutex_);
    return owner_ && *owner_ == *normalized;
}

std::optional<std::string> PtyInputOwner::current() const {
    std::lock_guard lock(mutex_);
    return owner_;
}

PtySession::~PtySession() { kill_session_processes(*this); }

void append_trimmed(std::string& buffer, std::string_view bytes, std::size_t limit) {
    buffer.append(bytes);
    if (buffer.size() > limit) {
        const std::size_t drop = buffer.size() - limit;
        std::memmove(buffer.data(), buffer.data() + drop, limit);
        buffer.resize(limit);
    }
}

void append_scrollback(PtySession& session, std::string_view bytes) {
    std::lock_guard lock(session.scrollback.mutex);
    append_trimmed(session.scrollback.bytes, bytes, kScrollbackBytes);
}

namespace {

void signal_foreground_group(PtySession& session, int signal) {
    std::lock_guard lock(session.master.mutex);
    // A group id of 1 or less would widen kill() to far more than this terminal.
    const auto group = session.master.handle.foreground_process_group();
    if (group && *group > 1) ::kill(-*group, signal);
}

}  // namespace

void kill_session_processes(PtySession& session) {
    signal_foreground_group(session, SIGHUP);
    std::lock_guard lock(session.killer.mutex);
    if (session.killer.handle) [[maybe_unused]] auto done = session.killer.handle->hang_up();
}

void force_kill_session_processes(PtySession& session) {
    signal_foreground_group(session, SIGKILL);
    std::lock_guard lock(session.killer.mutex);
    if (session.killer.handle) [[maybe_unused]] auto done = session.killer.handle->signal_group(SIGKILL);
}

}  // namespace pty
