#pragma once

#include <chrono>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "base/error.h"

namespace platform {

// What to start. No shell is involved: argv[0] is the program, found on this process's own
// PATH when it holds no "/", and every argument reaches it as one word.
struct ProcessOptions {
    std::vector<std::string> argv;
    // Empty: the child starts in our current folder.
    std::filesystem::path working_dir;
    // Applied in order on top of our environment: a value sets the variable, nullopt removes it.
    std::vector<std::pair<std::string, std::optional<std::string>>> env;
    // When set, the child is killed once this much time has passed since it started (checked
    // while it is polled or waited for) and its exit says so.
    std::optional<std::chrono::milliseconds> timeout;
    // How the user picks another program, for the start failure's words (`cannot_run`); empty
    // when no setting chooses it.
    std::string chosen_by{};
};

struct ProcessExit {
    // The status the child exited with; -1 when a signal ended it.
    int code = -1;
    // The signal that ended the child, 0 when it exited by itself.
    int signal = 0;
    // The time-out ran out and the child was killed for it.
    bool timed_out = false;

    bool success() const { return code == 0 && signal == 0 && !timed_out; }
};

struct ProcessOutput {
    ProcessExit exit;
    // Raw bytes as the child wrote them; callers decide how to decode.
    std::string stdout_text;
    std::string stderr_text;
};

// A started child. Its standard input is /dev/null; standard output and error are read together
// whenever it is polled or waited for, so a child that writes a lot to either never stalls.
// Destroying a child that has not finished kills it and reaps it.
class RunningProcess {
public:
    virtual ~RunningProcess() = default;

    virtual int pid() const = 0;

    // Reads what the child has written so far and returns its output once it has ended (the same
    // output on every later call). Waits at most `wait` for the child to end; 0 never blocks.
    // The time-out is enforced here as in `wait`, so a caller may simply poll.
    virtual base::Result<std::optional<ProcessOutput>> poll(std::chrono::milliseconds wait) = 0;

    // Blocks until the child has ended (or its time-out has killed it) and returns its output.
    virtual base::Result<ProcessOutput> wait() = 0;

    // Ends the child (and whatever it started in its process group) with SIGKILL. Killing a child
    // that has already ended does nothing; `poll` or `wait` then report how it ended.
    virtual base::Unit kill() = 0;
};

// The facility as an interface, so code that starts programs can be tested with a fake.
class ProcessRunner {
public:
    virtual ~ProcessRunner() = default;

    // A program that cannot be started (missing, not executable, working folder missing) is the
    // Io error of `cannot_run` or `cannot_enter`.
    virtual base::Result<std::unique_ptr<RunningProcess>> start(const ProcessOptions& options) = 0;

    // Starts the child and waits for it.
    base::Result<ProcessOutput> run(const ProcessOptions& options);
};

// The real runner, for Linux.
class LinuxProcessRunner final : public ProcessRunner {
public:
    base::Result<std::unique_ptr<RunningProcess>> start(const ProcessOptions& options) override;
};

// The runner the program uses outside tests.
ProcessRunner& system_process_runner();

// Shorthand for system_process_runner().run(options).
base::Result<ProcessOutput> run_process(const ProcessOptions& options);

// Writing to a pipe or socket whose reader has gone must be an error value, not the end of the
// program. Each main calls this once before it starts threads; children get the default SIGPIPE
// back, so the programs they run behave as they would from a terminal.
void ignore_sigpipe();

// Raises the soft limit on open descriptors towards the hard one (at most 8192), so a server
// can hold its bound of connections open. Each main calls this once; a failure leaves the limit.
void raise_open_file_limit();

}  // namespace platform
