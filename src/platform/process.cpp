#include "platform/process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <string_view>

#include "platform/start_failure.h"

extern char** environ;

namespace platform {
namespace {

using Clock = std::chrono::steady_clock;

// Without a pidfd we cannot sleep until the child ends, so we look again this often.
constexpr int kReapCheckMs = 50;

class Fd {
public:
    Fd() = default;
    explicit Fd(int fd) : fd_(fd) {}
    ~Fd() { reset(); }
    Fd(Fd&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
    Fd& operator=(Fd&& other) noexcept {
        if (this != &other) {
            reset();
            fd_ = std::exchange(other.fd_, -1);
        }
        return *this;
    }
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;

    int get() const { return fd_; }
    bool valid() const { return fd_ >= 0; }
    void reset() {
        if (fd_ >= 0) ::close(fd_);
        fd_ = -1;
    }

private:
    int fd_ = -1;
};

bool has_nul(std::string_view s) { return s.find('\0') != std::string_view::npos; }

base::Result<std::vector<std::string>> child_environment(const ProcessOptions& options) {
    std::vector<std::string> env;
    for (char** entry = environ; entry != nullptr && *entry != nullptr; ++entry) env.emplace_back(*entry);
    for (const auto& [name, value] : options.env) {
        if (name.empty() || name.find('=') != std::string::npos || has_nul(name))
            return base::invalid_input("invalid environment variable name: " + name);
        if (value && has_nul(*value))
            return base::invalid_input("environment variable " + name + " contains a NUL byte");
        const std::string prefix = name + "=";
        std::erase_if(env, [&](const std::string& e) { return e.starts_with(prefix); });
        if (value) env.push_back(prefix + *value);
    }
    return env;
}

std::vector<char*> c_strings(std::vector<std::string>& strings) {
    std::vector<char*> out;
    out.reserve(strings.size() + 1);
    for (auto& s : strings) out.push_back(s.data());
    out.push_back(nullptr);
    return out;
}

int remaining_ms(Clock::time_point deadline) {
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now()).count();
    if (left <= 0) return 0;
    return left > 1'000'000'000 ? 1'000'000'000 : static_cast<int>(left);
}

class LinuxRunningProcess final : public RunningProcess {
public:
    LinuxRunningProcess(pid_t pid, Fd out, Fd err, std::optional<std::chrono::milliseconds> timeout) : pid_(pid) {
        if (timeout) kill_at_ = Clock::now() + *timeout;
        streams_[0] = std::move(out);
        streams_[1] = std::move(err);
        // A pidfd lets poll() wake when the child ends even if something it started keeps the
        // pipes open; kernels without it fall back to checking every few milliseconds.
        pidfd_ = Fd(static_cast<int>(::syscall(SYS_pidfd_open, pid, 0)));
    }

    ~LinuxRunningProcess() override {
        if (reaped_) return;
        signal_group(SIGKILL);
        int status = 0;
        while (::waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
        }
    }

    int pid() const override { return pid_; }

    base::Result<std::optional<ProcessOutput>> poll(std::chrono::milliseconds wait) override {
        TRY(pump(Clock::now() + wait));
        if (!reaped_) return std::optional<ProcessOutput>();
        return std::optional<ProcessOutput>(output_);
    }

    base::Result<ProcessOutput> wait() override {
        TRY(pump(std::nullopt));
        return output_;
    }

    base::Unit kill() override {
        if (!reaped_) signal_group(SIGKILL);
        return {};
    }

private:
    std::string& sink(size_t i) { return i == 0 ? output_.stdout_text : output_.stderr_text; }

    // The child leads its own process group, so this also reaches what it started. Only called
    // before the child is reaped, while its pid cannot have been reused.
    void signal_group(int sig) {
        if (::kill(-pid_, sig) < 0) ::kill(pid_, sig);
    }

    // Reads what is there without waiting; closes a stream at end of file.
    base::Unit drain(size_t i) {
        std::array<char, 65536> buf{};
        while (streams_[i].valid()) {
            const ssize_t n = ::read(streams_[i].get(), buf.data(), buf.size());
            if (n > 0) {
                sink(i).append(buf.data(), static_cast<size_t>(n));
                continue;
            }
            if (n == 0) {
                streams_[i].reset();
                break;
            }
            if (errno == EINTR) continue;
            if (errno == EAGAIN || errno == EWOULDBLOCK) break;
            const int err = errno;
            streams_[i].reset();
            return base::fail(base::AppError::io_errno(err));
        }
        return {};
    }

    // Runs until the child is reaped or `until` has passed (nullopt: without limit), killing it
    // when its time-out runs out on the way.
    base::Unit pump(std::optional<Clock::time_point> until) {
        while (!reaped_) {
            const bool kill_pending = kill_at_ && !output_.exit.timed_out;
            if (kill_pending && Clock::now() >= *kill_at_) {
                signal_group(SIGKILL);
                output_.exit.timed_out = true;
            }
            std::optional<Clock::time_point> wake = until;
            if (kill_at_ && !output_.exit.timed_out && (!wake || *kill_at_ < *wake)) wake = kill_at_;
            TRY(step(wake ? remaining_ms(*wake) : -1));
            if (until && Clock::now() >= *until) break;
        }
        return {};
    }

    // One round: waits up to timeout_ms (-1: without limit) for output or the child's end, reads
    // what arrived, and reaps the child if it has ended.
    base::Unit step(int timeout_ms) {
        std::array<pollfd, 3> fds{};
        nfds_t count = 0;
        std::array<int, 3> which{};
        for (size_t i = 0; i < streams_.size(); ++i) {
            if (!streams_[i].valid()) continue;
            fds[count] = pollfd{streams_[i].get(), POLLIN, 0};
            which[count++] = static_cast<int>(i);
        }
        if (pidfd_.valid()) {
            fds[count] = pollfd{pidfd_.get(), POLLIN, 0};
            which[count++] = -1;
        } else if (count == 0 && timeout_ms < 0) {
            // Both pipes are closed and nothing else can wake us: block in waitpid itself.
            return reap(true);
        } else if (timeout_ms < 0 || timeout_ms > kReapCheckMs) {
            timeout_ms = kReapCheckMs;
        }

        const int ready = ::poll(fds.data(), count, timeout_ms);
        if (ready < 0 && errno != EINTR) return base::fail(base::AppError::io_errno(errno));
        for (nfds_t k = 0; ready > 0 && k < count; ++k) {
            if (which[k] < 0 || fds[k].revents == 0) continue;
            TRY(drain(static_cast<size_t>(which[k])));
        }
        return reap(false);
    }

    base::Unit reap(bool block) {
        int status = 0;
        pid_t got = 0;
        do {
            got = ::waitpid(pid_, &status, block ? 0 : WNOHANG);
        } while (got < 0 && errno == EINTR);
        if (got == 0) return {};
        if (got < 0) {
            // ECHILD: someone else reaped it (SIGCHLD ignored process-wide); the status is lost.
            if (errno != ECHILD) return base::fail(base::AppError::io_errno(errno));
            output_.exit.code = -1;
        } else if (WIFEXITED(status)) {
            output_.exit.code = WEXITSTATUS(status);
        } else if (WIFSIGNALED(status)) {
            output_.exit.code = -1;
            output_.exit.signal = WTERMSIG(status);
        }
        reaped_ = true;
        pidfd_.reset();
        // Everything the child wrote is in the pipes by now. Whatever it left running may keep
        // them open, so take what is there and stop listening.
        for (size_t i = 0; i < streams_.size(); ++i) {
            auto drained = drain(i);
            streams_[i].reset();
            if (!drained) return drained;
        }
        return {};
    }

    pid_t pid_;
    // When the time-out runs out; unset without one.
    std::optional<Clock::time_point> kill_at_;
    std::array<Fd, 2> streams_;
    Fd pidfd_;
    bool reaped_ = false;
    ProcessOutput output_;
};

struct SpawnAttributes {
    posix_spawnattr_t attr{};
    posix_spawn_file_actions_t actions{};
    SpawnAttributes() {
        posix_spawnattr_init(&attr);
        posix_spawn_file_actions_init(&actions);
    }
    ~SpawnAttributes() {
        posix_spawn_file_actions_destroy(&actions);
        posix_spawnattr_destroy(&attr);
    }
    SpawnAttributes(const SpawnAttributes&) = delete;
    SpawnAttributes& operator=(const SpawnAttributes&) = delete;
};

base::Result<std::pair<Fd, Fd>> make_pipe() {
    std::array<int, 2> ends{};
    if (::pipe2(ends.data(), O_CLOEXEC) < 0) return base::fail(base::AppError::io_errno(errno));
    Fd read_end(ends[0]);
    Fd write_end(ends[1]);
    const int flags = ::fcntl(read_end.get(), F_GETFL);
    if (flags < 0 || ::fcntl(read_end.get(), F_SETFL, flags | O_NONBLOCK) < 0)
        return base::fail(base::AppError::io_errno(errno));
    return std::pair<Fd, Fd>(std::move(read_end), std::move(write_end));
}

}  // namespace

base::Result<ProcessOutput> ProcessRunner::run(const ProcessOptions& options) {
    auto child = TRY(start(options));
    return child->wait();
}

base::Result<std::unique_ptr<RunningProcess>> LinuxProcessRunner::start(const ProcessOptions& options) {
    if (options.argv.empty() || options.argv.front().empty()) return base::invalid_input("no program to start");
    for (const auto& arg : options.argv)
        if (has_nul(arg)) return base::invalid_input("process argument contains a NUL byte");
    if (has_nul(options.working_dir.native())) return base::invalid_input("working folder contains a NUL byte");
    const std::string& program = options.argv.front();
    if (!usable_working_folder(options.working_dir))
        return base::fail(cannot_enter(program, options.working_dir));

    std::vector<std::string> args = options.argv;
    std::vector<std::string> env = TRY(child_environment(options));
    std::vector<char*> c_args = c_strings(args);
    std::vector<char*> c_env = c_strings(env);

    auto [out_read, out_write] = TRY(make_pipe());
    auto [err_read, err_write] = TRY(make_pipe());

    SpawnAttributes sp;
    sigset_t empty_mask;
    sigemptyset(&empty_mask);
    sigset_t defaults;
    sigemptyset(&defaults);
    sigaddset(&defaults, SIGPIPE);
    // Our own signal mask and ignored SIGPIPE are not the child's business; its own process group
    // lets a kill reach whatever it starts in turn.
    posix_spawnattr_setflags(&sp.attr, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETPGROUP);
    posix_spawnattr_setsigmask(&sp.attr, &empty_mask);
    posix_spawnattr_setsigdefault(&sp.attr, &defaults);
    posix_spawnattr_setpgroup(&sp.attr, 0);

    if (!options.working_dir.empty()) posix_spawn_file_actions_addchdir_np(&sp.actions, options.working_dir.c_str());
    posix_spawn_file_actions_addopen(&sp.actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(&sp.actions, out_write.get(), STDOUT_FILENO);
    posix_spawn_file_actions_adddup2(&sp.actions, err_write.get(), STDERR_FILENO);
    // Descriptors other code opened without O_CLOEXEC must not leak into the child.
    posix_spawn_file_actions_addclosefrom_np(&sp.actions, STDERR_FILENO + 1);

    pid_t pid = 0;
    const bool has_slash = options.argv.front().find('/') != std::string::npos;
    const int rc = has_slash ? ::posix_spawn(&pid, c_args[0], &sp.actions, &sp.attr, c_args.data(), c_env.data())
                             : ::posix_spawnp(&pid, c_args[0], &sp.actions, &sp.attr, c_args.data(), c_env.data());
    if (rc != 0) return base::fail(cannot_run(program, rc, options.chosen_by));

    out_write.reset();
    err_write.reset();
    return std::unique_ptr<RunningProcess>(
        std::make_unique<LinuxRunningProcess>(pid, std::move(out_read), std::move(err_read), options.timeout));
}

ProcessRunner& system_process_runner() {
    static LinuxProcessRunner runner;
    return runner;
}

base::Result<ProcessOutput> run_process(const ProcessOptions& options) { return system_process_runner().run(options); }

void ignore_sigpipe() {
    struct sigaction action {};
    action.sa_handler = SIG_IGN;
    sigemptyset(&action.sa_mask);
    sigaction(SIGPIPE, &action, nullptr);
}

void raise_open_file_limit() {
    constexpr rlim_t kWanted = 8192;
    rlimit limit{};
    if (::getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_cur >= kWanted) return;
    limit.rlim_cur = limit.rlim_max == RLIM_INFINITY ? kWanted : std::min(kWanted, limit.rlim_max);
    (void)::setrlimit(RLIMIT_NOFILE, &limit);
}

}  // namespace platform
