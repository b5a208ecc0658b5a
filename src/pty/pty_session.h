#pragma once

#include <atomic>
#include <cstdint>
#include <expected>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "platform/pty.h"

namespace pty {

template <typename T>
using PtyResult = std::expected<T, std::string>;

inline constexpr std::size_t kScrollbackBytes = 524288;

// The trimmed owner text; "pty input owner is required" when nothing is left.
PtyResult<std::string> normalized_input_owner(std::string_view owner);

// Which terminal view may type into the terminal: at most one owner, always trimmed.
class PtyInputOwner {
public:
    // Makes `owner` the owner, replacing any other.
    PtyResult<void> claim(std::string_view owner);
    // Clears the owner only when it is `owner`; anything else changes nothing.
    PtyResult<void> release(std::string_view owner);
    PtyResult<bool> can_write(std::string_view owner) const;
    std::optional<std::string> current() const;

private:
    mutable std::mutex mutex_;
    std::optional<std::string> owner_;
};

// The master's writer, shared between keystrokes, typed texts and the reader's query replies so
// that none of them interleave inside one write.
struct SharedPtyWriter {
    explicit SharedPtyWriter(platform::PtyWriter w) : writer(std::move(w)) {}
    std::mutex mutex;
    platform::PtyWriter writer;
};

// Every handle of one terminal. Each field has its own mutex and one is held at a time, except
// resizing, which takes `size` and then `master`. No terminal lock is held while the store is
// used or an event is emitted.
struct PtySession {
    PtySession(std::string cwd_, std::string title_, std::string tmux_session_, bool tmux_,
               std::shared_ptr<SharedPtyWriter> writer_, std::shared_ptr<platform::PtyChildKiller> killer_,
               platform::PtyMaster master_, platform::PtySize size_,
               std::shared_ptr<platform::PtyReadStop> read_stop_)
        : cwd(std::move(cwd_)),
          title(std::move(title_)),
          tmux_session(std::move(tmux_session_)),
          tmux(tmux_),
          writer(std::move(writer_)),
          killer{{}, std::move(killer_)},
          master{{}, std::move(master_)},
          size{{}, size_},
          read_stop(std::move(read_stop_)) {}
    PtySession(const PtySession&) = delete;
    PtySession& operator=(const PtySession&) = delete;
    // Ends the terminal's processes as closing does, then releases the handles.
    ~PtySession();

    const std::string cwd;
    const std::string title;
    const std::string tmux_session;
    const bool tmux;

    std::shared_ptr<SharedPtyWriter> writer;
    struct {
        std::mutex mutex;
        std::shared_ptr<platform::PtyChildKiller> handle;
    } killer;
    struct {
        std::mutex mutex;
        platform::PtyMaster handle;
    } master;
    struct {
        std::mutex mutex;
        platform::PtySize value;
    } size;
    struct {
        std::mutex mutex;
        std::string bytes;
    } scrollback;
    PtyInputOwner input_owner;
    struct {
        std::mutex mutex;
        std::optional<std::int32_t> value;
    } exit_code;
    std::atomic<bool> exited{false};
    // "codex" or "claude" when the terminal runs one of them; set before its threads start.
    std::optional<std::string> provider;

    // Lets a close end a reader that is still blocked after its processes were killed.
    std::shared_ptr<platform::PtyReadStop> read_stop;
    std::atomic<bool> reader_ended{false};
};

// Appends output, keeping only the last kScrollbackBytes.
void append_scrollback(PtySession& session, std::string_view bytes);
// The same rule on a plain buffer.
void append_trimmed(std::string& buffer, std::string_view bytes, std::size_t limit);

// Hang-up to the terminal's foreground process group, then to the child. Reports nothing.
void kill_session_processes(PtySession& session);
// SIGKILL to the foreground process group and the child's own group.
void force_kill_session_processes(PtySession& session);

}  // namespace pty
