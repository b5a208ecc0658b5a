#pragma once

#include <sys/types.h>

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/error.h"
#include "base/unique_fd.h"

namespace platform {

struct PtySize {
    std::uint16_t rows = 24;
    std::uint16_t cols = 80;
    std::uint16_t pixel_width = 0;
    std::uint16_t pixel_height = 0;
};

// What to run on the slave side. No shell is involved: a bare `program` is looked up along the
// PATH found in `env` (else our own PATH), and every argument reaches it as one word.
struct PtyCommand {
    std::string program;
    std::vector<std::string> args;
    // Empty: the child starts in our current folder.
    std::string cwd;
    // Set on top of our own environment, in order; nothing is removed from it.
    std::vector<std::pair<std::string, std::string>> env;
    // How the user picks another program, for the start failure's words (`cannot_run`).
    std::string chosen_by{};
};

struct PtyExitStatus {
    // The status the child exited with; meaningful when `signal` is 0.
    int code = 0;
    // The signal that ended the child, 0 when it exited by itself.
    int signal = 0;

    // One number for callers that keep only that: the status, or 128 plus the signal as shells
    // report it.
    int exit_code() const { return signal != 0 ? 128 + signal : code; }
};

// Wakes a blocked `PtyReader::read` from another thread so it reports end of file.
class PtyReadStop {
public:
    PtyReadStop();
    void trigger();
    int fd() const { return event_.get(); }

private:
    base::UniqueFd event_;
};

// The master's output. Reads block until output arrives, the slave side is gone (end of file)
// or the stop handle is triggered.
class PtyReader {
public:
    PtyReader(base::UniqueFd fd, std::shared_ptr<PtyReadStop> stop) : fd_(std::move(fd)), stop_(std::move(stop)) {}

    // 0 at end of file (also after the stop handle was triggered).
    base::Result<std::size_t> read(std::span<char> buffer);
    const std::shared_ptr<PtyReadStop>& stop_handle() const { return stop_; }

private:
    base::UniqueFd fd_;
    std::shared_ptr<PtyReadStop> stop_;
};

// The master's input. A child that stops reading fills the terminal's buffer; a write then waits
// at most `stall_limit` for room before it gives up.
class PtyWriter {
public:
    explicit PtyWriter(base::UniqueFd fd) : fd_(std::move(fd)) {}

    struct Outcome {
        std::size_t written = 0;
        // Set when not every byte could be written: the system's text, or the stall.
        std::optional<std::string> error;
        bool stalled = false;
    };
    Outcome write_all(std::string_view bytes, std::chrono::milliseconds stall_limit);

private:
    base::UniqueFd fd_;
};

// The master side: size, foreground process group, and the source of the reader and writer.
class PtyMaster {
public:
    explicit PtyMaster(base::UniqueFd fd) : fd_(std::move(fd)) {}

    // A second handle on the master for the reader thread; may be called more than once.
    base::Result<PtyReader> clone_reader();
    // The writer; only the first call succeeds.
    base::Result<PtyWriter> take_writer();
    base::Unit resize(PtySize size);
    // The process group that owns the terminal now, when there is one.
    std::optional<pid_t> foreground_process_group() const;
    int fd() const { return fd_.get(); }

private:
    base::UniqueFd fd_;
    bool writer_taken_ = false;
};

struct PtyPair {
    PtyMaster master;
    base::UniqueFd slave;
};

base::Result<PtyPair> open_pty(PtySize size);

// Signals for a started child that any thread may send. Once the child has been reaped its pid
// may belong to someone else, so from then on every signal here is skipped.
class PtyChildKiller {
public:
    explicit PtyChildKiller(pid_t pid) : pid_(pid) {}

    // SIGHUP to the child itself.
    base::Unit hang_up();
    // `signal` to the child's process group (it leads its own session, so the group is its pid).
    base::Unit signal_group(int signal);
    bool reaped() const;
    pid_t pid() const { return pid_; }

private:
    friend class PtyChild;
    void mark_reaped();

    pid_t pid_;
    mutable std::mutex mutex_;
    bool reaped_ = false;
};

// A child started on the slave side, leading a new session with the slave as its controlling
// terminal. Destroying it does not signal or reap it: the waiter owns that.
class PtyChild {
public:
    PtyChild(pid_t pid) : killer_(std::make_shared<PtyChildKiller>(pid)) {}

    pid_t pid() const { return killer_->pid(); }
    const std::shared_ptr<PtyChildKiller>& killer() const { return killer_; }
    // Blocks until the child has ended and reaps it.
    base::Result<PtyExitStatus> wait();
    // Reaps the child when it has ended; nothing while it runs. Never blocks.
    base::Result<std::optional<PtyExitStatus>> try_wait();

private:
    std::shared_ptr<PtyChildKiller> killer_;
};

// The path a bare program name resolves to along `path_value` (a PATH text); a name holding "/"
// is returned as it is. Nothing when no executable file of that name is found.
std::optional<std::string> resolve_program(std::string_view program, std::optional<std::string_view> path_value);

// Starts `command` on `slave`. A program that cannot be found or started, or a working folder
// that does not exist, is an Io error with a text naming it.
base::Result<PtyChild> spawn_pty_child(const base::UniqueFd& slave, const PtyCommand& command);

}  // namespace platform
