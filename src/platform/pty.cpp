// Pseudo-terminals for Linux: the pair, the child on the slave side, and the master's reader,
// writer and controls.
//
// The master is non-blocking (the flag lives on the open file, so every dup shares it): the
// reader waits in poll() together with its stop handle, and the writer waits in poll() for room
// with a limit, so neither a silent nor a stuck child can hold a thread without end.
// The child is reaped only by PtyChild::wait, which first waits without reaping, then marks the
// killer reaped under its mutex, then reaps; a signal sent through the killer can therefore never
// reach a recycled pid.
// Between fork() and exec() the child only makes async-signal-safe calls: everything it needs
// (argv, envp, the resolved path) is built before the fork.

#include "platform/pty.h"

#include <fcntl.h>
#include <linux/close_range.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/eventfd.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <map>

#include "base/error.h"
#include "platform/start_failure.h"

// Runs a program on a new pseudo-terminal and hands back the pieces to drive it. open_pty makes
// the master and slave ends, spawn_pty_child starts the command on the slave, and the master then
// gives out readers and a single writer, each on its own duplicated descriptor. The child's end is
// learned through wait or try_wait, which share one reaped flag with the killer that sends
// signals. A start that fails inside the forked child comes back over a pipe as an errno, so the
// caller gets an error value instead of a child that exits at once.
extern char** environ;

namespace platform {

namespace {

base::AppError io_error(std::string_view what, int err) {
    return base::AppError::io(std::string(what) + ": " + base::errno_text(err));
}

// Directories also pass an X_OK check, so the regular-file test keeps a folder named like the
// program from being picked. stat follows symbolic links, so a link to an executable counts.
bool is_executable_file(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && ::access(path.c_str(), X_OK) == 0;
}

// Writes the whole int to the error pipe; async-signal-safe.
void report_child_errno(int fd, int err) {
    // Raw bytes are enough: the reader at the other end is the process this one was forked from,
    // so size and byte order agree.
    const char* p = reinterpret_cast<const char*>(&err);
    std::size_t left = sizeof err;
    while (left > 0) {
        const ssize_t n = ::write(fd, p, left);
        if (n <= 0) {
            if (n < 0 && errno == EINTR) continue;
            return;
        }
        p += n;
        left -= static_cast<std::size_t>(n);
    }
}

}  // namespace

PtyReadStop::PtyReadStop() : event_(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {}

void PtyReadStop::trigger() {
    if (!event_) return;
    const std::uint64_t one = 1;
    // The write can only be refused for want of room when the counter is near its maximum, and
    // then the descriptor is already readable, so the result doesn't matter.
    [[maybe_unused]] const auto n = ::write(event_.get(), &one, sizeof one);
}

// Tries the read first and sleeps only on EAGAIN, so output that is already waiting is returned
// before a stop is looked at. A result of 0 means the end of output or a stop; the caller can't
// tell the two apart from it.
base::Result<std::size_t> PtyReader::read(std::span<char> buffer) {
    for (;;) {
        const ssize_t n = ::read(fd_.get(), buffer.data(), buffer.size());
        if (n >= 0) return static_cast<std::size_t>(n);
        if (errno == EINTR) continue;
        // The slave side has closed everywhere: Linux reports that as EIO, which is our end of file.
        if (errno == EIO) return 0;
        if (errno != EAGAIN) return std::unexpected(io_error("cannot read from the terminal", errno));
        // poll() skips a negative descriptor, so a reader without a stop handle simply waits for
        // the terminal alone.
        pollfd fds[2] = {{fd_.get(), POLLIN, 0}, {stop_ ? stop_->fd() : -1, POLLIN, 0}};
        const int ready = ::poll(fds, 2, -1);
        if (ready < 0) {
            if (errno == EINTR) continue;
            return std::unexpected(io_error("cannot wait for terminal output", errno));
        }
        // The event's count is left unread, so a stop lasts: each later read that finds no output
        // returns 0 as well.
        if (fds[1].revents & POLLIN) return 0;
        // POLLHUP without data: the next read reports EIO.
    }
}

// Sends the bytes in as many pieces as the terminal takes. With 10000 bytes and a first write of
// 4096, the next starts at offset 4096 with 5904 left. On failure `written` still tells how much
// went in. The limit applies to each wait and not to the whole call, so a slow child that keeps
// reading is not cut off.
PtyWriter::Outcome PtyWriter::write_all(std::string_view bytes, std::chrono::milliseconds stall_limit) {
    Outcome outcome;
    while (outcome.written < bytes.size()) {
        const ssize_t n = ::write(fd_.get(), bytes.data() + outcome.written, bytes.size() - outcome.written);
        if (n > 0) {
            outcome.written += static_cast<std::size_t>(n);
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && errno != EAGAIN) {
            outcome.error = base::errno_text(errno);
            return outcome;
        }
        // Full: wait for the child to read, but only so long with no progress at all.
        pollfd fd{fd_.get(), POLLOUT, 0};
        int ready;
        do {
            ready = ::poll(&fd, 1, static_cast<int>(stall_limit.count()));
        } while (ready < 0 && errno == EINTR);
        if (ready < 0) {
            outcome.error = base::errno_text(errno);
            return outcome;
        }
        // Nothing drained during the whole wait. `stalled` sets this apart from a real I/O error.
        if (ready == 0) {
            outcome.stalled = true;
            outcome.error = "the terminal did not take input for " + std::to_string(stall_limit.count()) + " ms";
            return outcome;
        }
        // Without room and with the other side gone, poll() would return at once on every round,
        // so this ends what would be a busy loop. If POLLOUT is set too, the next write reports
        // its own error.
        if ((fd.revents & POLLOUT) == 0 && (fd.revents & (POLLERR | POLLHUP))) {
            outcome.error = base::errno_text(EIO);
            return outcome;
        }
    }
    return outcome;
}

// Each reader owns its descriptor and has its own stop, so stopping one leaves the others running.
// They still share one stream: a byte read by one clone is not seen by another.
base::Result<PtyReader> PtyMaster::clone_reader() {
    const int fd = ::fcntl(fd_.get(), F_DUPFD_CLOEXEC, 0);
    if (fd < 0) return std::unexpected(io_error("cannot clone the terminal reader", errno));
    return PtyReader(base::UniqueFd(fd), std::make_shared<PtyReadStop>());
}

base::Result<PtyWriter> PtyMaster::take_writer() {
    if (writer_taken_) return std::unexpected(base::AppError::io("cannot take writer more than once"));
    const int fd = ::fcntl(fd_.get(), F_DUPFD_CLOEXEC, 0);
    if (fd < 0) return std::unexpected(io_error("cannot take the terminal writer", errno));
    // Set only after the duplicate exists, so a failed attempt can be repeated.
    writer_taken_ = true;
    return PtyWriter(base::UniqueFd(fd));
}

base::Unit PtyMaster::resize(PtySize size) {
    winsize ws{size.rows, size.cols, size.pixel_width, size.pixel_height};
    // The kernel sends SIGWINCH to the terminal's foreground process group when the size changes,
    // which is how a full-screen program learns to redraw.
    if (::ioctl(fd_.get(), TIOCSWINSZ, &ws) != 0) return std::unexpected(io_error("cannot resize the terminal", errno));
    return {};
}

std::optional<pid_t> PtyMaster::foreground_process_group() const {
    const pid_t group = ::tcgetpgrp(fd_.get());
    if (group <= 0) return std::nullopt;
    return group;
}

// The size is set as the pair is created, so a child that asks for it at startup already gets the
// right one.
base::Result<PtyPair> open_pty(PtySize size) {
    int master = -1;
    int slave = -1;
    winsize ws{size.rows, size.cols, size.pixel_width, size.pixel_height};
    if (::openpty(&master, &slave, nullptr, nullptr, &ws) != 0) {
        return std::unexpected(io_error("cannot open a pseudo-terminal", errno));
    }
    // Owned from here on, so the error returns below close both ends.
    base::UniqueFd master_fd(master);
    base::UniqueFd slave_fd(slave);
    for (const int fd : {master, slave}) {
        if (::fcntl(fd, F_SETFD, FD_CLOEXEC) != 0) return std::unexpected(io_error("cannot set up the pseudo-terminal", errno));
    }
    // Only the master's open file is changed; the slave's is a separate one, so the child keeps
    // ordinary blocking reads and writes. The existing flags are read first so that none is lost.
    const int flags = ::fcntl(master, F_GETFL);
    if (flags < 0 || ::fcntl(master, F_SETFL, flags | O_NONBLOCK) != 0) {
        return std::unexpected(io_error("cannot set up the pseudo-terminal", errno));
    }
    return PtyPair{PtyMaster(std::move(master_fd)), std::move(slave_fd)};
}

base::Unit PtyChildKiller::hang_up() {
    std::lock_guard lock(mutex_);
    if (reaped_) return {};
    // Signals the child alone, not its group. ESRCH counts as success because there is nothing
    // left to hang up.
    if (::kill(pid_, SIGHUP) != 0 && errno != ESRCH) return std::unexpected(io_error("cannot signal the child", errno));
    return {};
}

base::Unit PtyChildKiller::signal_group(int signal) {
    std::lock_guard lock(mutex_);
    if (reaped_) return {};
    // The negative pid addresses the process group. The child became its leader through setsid()
    // before exec, so the group's id equals its pid. Once the child is reaped this does nothing,
    // even if other members of the group live on.
    if (::kill(-pid_, signal) != 0 && errno != ESRCH) {
        return std::unexpected(io_error("cannot signal the child's process group", errno));
    }
    return {};
}

bool PtyChildKiller::reaped() const {
    std::lock_guard lock(mutex_);
    return reaped_;
}

void PtyChildKiller::mark_reaped() {
    std::lock_guard lock(mutex_);
    reaped_ = true;
}

base::Result<PtyExitStatus> PtyChild::wait() {
    const pid_t pid = killer_->pid();
    siginfo_t info{};
    // WNOWAIT leaves the ended child as a zombie, which keeps its pid reserved until the flag is
    // set. The waitpid below consumes the status, so it can be had only once.
    while (::waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOWAIT) != 0) {
        if (errno != EINTR) return std::unexpected(io_error("cannot wait for the child", errno));
    }
    killer_->mark_reaped();
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0) {
        if (errno != EINTR) return std::unexpected(io_error("cannot wait for the child", errno));
    }
    // A child ended by SIGKILL gives {0, 9}, one that exits with 3 gives {3, 0}. The first value
    // is 0 for a signal too, so success needs both to be 0.
    if (WIFSIGNALED(status)) return PtyExitStatus{0, WTERMSIG(status)};
    return PtyExitStatus{WEXITSTATUS(status), 0};
}

base::Result<std::optional<PtyExitStatus>> PtyChild::try_wait() {
    siginfo_t info{};
    for (;;) {
        // With WNOHANG, waitid also returns 0 when the child is still running; a pid still at 0
        // afterwards is what tells that case.
        info.si_pid = 0;
        if (::waitid(P_PID, static_cast<id_t>(killer_->pid()), &info, WEXITED | WNOHANG | WNOWAIT) == 0) break;
        if (errno != EINTR) return std::unexpected(io_error("cannot wait for the child", errno));
    }
    if (info.si_pid == 0) return std::nullopt;
    // The child has already ended, so this does not block; it goes through wait() to keep the
    // order of marking and reaping.
    auto status = wait();
    if (!status) return std::unexpected(status.error());
    return *status;
}

std::optional<std::string> resolve_program(std::string_view program, std::optional<std::string_view> path_value) {
    if (program.empty()) return std::nullopt;
    // A name with a slash is taken as it stands, without a check; if it can't be run, execve
    // reports why.
    if (program.find('/') != std::string_view::npos) return std::string(program);
    if (!path_value) return std::nullopt;
    std::size_t pos = 0;
    // For "ls" and "/usr/bin::/bin" this tries "/usr/bin/ls", "./ls" and "/bin/ls". The `<=` lets
    // an empty last entry count, so an empty value still yields one candidate, "./ls".
    while (pos <= path_value->size()) {
        auto end = path_value->find(':', pos);
        if (end == std::string_view::npos) end = path_value->size();
        // An empty entry means the current folder, as for execvp.
        const std::string_view dir = end > pos ? path_value->substr(pos, end - pos) : std::string_view(".");
        std::string candidate;
        candidate.reserve(dir.size() + 1 + program.size());
        candidate.append(dir).append("/").append(program);
        if (is_executable_file(candidate)) return candidate;
        pos = end + 1;
    }
    return std::nullopt;
}

base::Result<PtyChild> spawn_pty_child(const base::UniqueFd& slave, const PtyCommand& command) {
    // The child's environment: ours with the entries set on top, later entries winning.
    std::map<std::string, std::string> merged;
    std::vector<std::string> order;
    auto set_var = [&](std::string name, std::string value) {
        auto [it, inserted] = merged.try_emplace(name, value);
        // `order` keeps each name once, at the place it was first seen; a repeated name only
        // replaces the value.
        if (inserted) {
            order.push_back(std::move(name));
        } else {
            it->second = std::move(value);
        }
    };
    for (char** entry = environ; entry != nullptr && *entry != nullptr; ++entry) {
        std::string_view text(*entry);
        const auto eq = text.find('=');
        if (eq == std::string_view::npos || eq == 0) continue;
        set_var(std::string(text.substr(0, eq)), std::string(text.substr(eq + 1)));
    }
    for (const auto& [name, value] : command.env) set_var(name, value);

    std::optional<std::string_view> path_value;
    // The lookup uses the merged PATH, so one set in the command's own entries decides where the
    // program is found.
    if (auto it = merged.find("PATH"); it != merged.end()) path_value = it->second;
    const auto resolved = resolve_program(command.program, path_value);
    if (!resolved) return std::unexpected(cannot_run(command.program, ENOENT, command.chosen_by));

    std::vector<std::string> env_lines;
    env_lines.reserve(order.size());
    for (const auto& name : order) env_lines.push_back(name + "=" + merged[name]);
    std::vector<char*> envp;
    // Pointers are taken only once the vector is complete: growing it could move the strings and
    // leave them dangling.
    for (auto& line : env_lines) envp.push_back(line.data());
    envp.push_back(nullptr);

    std::vector<std::string> argv_text;
    // argv[0] is the name as the caller gave it, not the resolved path.
    argv_text.push_back(command.program);
    argv_text.insert(argv_text.end(), command.args.begin(), command.args.end());
    std::vector<char*> argv;
    for (auto& arg : argv_text) argv.push_back(arg.data());
    argv.push_back(nullptr);

    int error_pipe[2];
    // Close-on-exec makes this pipe the start signal: a successful exec closes the child's end and
    // the parent reads end of file, while a failure sends an errno first.
    if (::pipe2(error_pipe, O_CLOEXEC) != 0) return std::unexpected(io_error("cannot start " + command.program, errno));
    base::UniqueFd error_read(error_pipe[0]);
    base::UniqueFd error_write(error_pipe[1]);

    const char* path = resolved->c_str();
    const char* cwd = command.cwd.empty() ? nullptr : command.cwd.c_str();
    const int slave_fd = slave.get();
    const int report_fd = error_write.get();

    const pid_t pid = ::fork();
    if (pid < 0) return std::unexpected(io_error("cannot start " + command.program, errno));
    if (pid == 0) {
        // Children get the signal dispositions and mask a program expects from a terminal.
        struct sigaction dfl {};
        dfl.sa_handler = SIG_DFL;
        // Ignored signals would stay ignored across exec, so they are reset here. SIGKILL and
        // SIGSTOP refuse the call, which is harmless as the result is not used.
        for (int sig = 1; sig < NSIG; ++sig) ::sigaction(sig, &dfl, nullptr);
        sigset_t none;
        sigemptyset(&none);
        ::sigprocmask(SIG_SETMASK, &none, nullptr);
        // Only a session leader can acquire a controlling terminal, so setsid() has to come first.
        if (::setsid() < 0 || ::ioctl(slave_fd, TIOCSCTTY, 0) != 0) {
            report_child_errno(report_fd, errno);
            ::_exit(127);
        }
        for (int target = 0; target < 3; ++target) {
            if (::dup2(slave_fd, target) < 0) {
                report_child_errno(report_fd, errno);
                ::_exit(127);
            }
        }
        // If the slave itself is 0, 1 or 2, closing it would take away a standard stream.
        if (slave_fd > 2) ::close(slave_fd);
        // Whatever else we hold open (sockets of the shell, other terminals' masters) stays ours.
        ::close_range(3, ~0U, CLOSE_RANGE_CLOEXEC);
        if (cwd != nullptr && ::chdir(cwd) != 0) {
            report_child_errno(report_fd, errno);
            ::_exit(127);
        }
        ::execve(path, argv.data(), envp.data());
        // Reached only when execve failed, as it does not return otherwise.
        report_child_errno(report_fd, errno);
        ::_exit(127);
    }

    // The parent's copy of the write end must go first, or the read below would never see end of
    // file.
    error_write.reset();
    int child_errno = 0;
    std::size_t got = 0;
    for (;;) {
        const ssize_t n = ::read(error_read.get(), reinterpret_cast<char*>(&child_errno) + got, sizeof child_errno - got);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        got += static_cast<std::size_t>(n);
        if (got == sizeof child_errno) break;
    }
    if (got == sizeof child_errno) {
        int status = 0;
        // No PtyChild exists for this pid yet, so the failed child is reaped here to leave no
        // zombie.
        while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
        }
        // The errno alone does not say whether chdir or execve failed, so the folder is checked
        // again to choose the message.
        if (cwd != nullptr && !usable_working_folder(cwd)) {
            return std::unexpected(cannot_enter(command.program, command.cwd));
        }
        return std::unexpected(cannot_run(command.program, child_errno, command.chosen_by));
    }
    return PtyChild(pid);
}

}  // namespace platform
