// The one detached start of a program: a double fork, so the program is re-parented at once and
// nobody has to reap it, and a pipe that reports a failed exec. Called from any thread.

#include "platform/detached_spawn.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>

#include "base/unique_fd.h"
#include "platform/start_failure.h"

namespace platform {

base::Unit spawn_detached(const std::vector<std::string>& argv, std::string_view chosen_by,
                          const std::filesystem::path& working_dir) {
    if (argv.empty()) return base::fail(base::AppError::io("no program to start"));
    std::vector<char*> args;
    for (const auto& arg : argv) args.push_back(const_cast<char*>(arg.c_str()));
    args.push_back(nullptr);
    // Everything the children need is ready before the fork: between fork and exec only
    // async-signal-safe calls are made.
    const char* folder = working_dir.empty() ? nullptr : working_dir.c_str();

    // The grandchild reports a failed exec through this pipe; a successful exec closes it.
    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0) return base::fail(base::AppError::io_errno(errno));
    base::UniqueFd read_end(fds[0]);
    base::UniqueFd write_end(fds[1]);

    const pid_t child = fork();
    if (child < 0) return base::fail(base::AppError::io_errno(errno));
    if (child == 0) {
        setsid();
        const pid_t grandchild = fork();
        if (grandchild != 0) _exit(grandchild < 0 ? 1 : 0);
        signal(SIGPIPE, SIG_DFL);
        const int devnull = open("/dev/null", O_RDWR);
        if (devnull >= 0) {
            dup2(devnull, STDIN_FILENO);
            dup2(devnull, STDOUT_FILENO);
        }
        // What failed goes back as {step, errno}: 0 the folder, 1 the program.
        int report[2] = {0, 0};
        if (folder == nullptr || chdir(folder) == 0) {
            execvp(args[0], args.data());
            report[0] = 1;
        }
        report[1] = errno;
        [[maybe_unused]] const auto written = write(write_end.get(), report, sizeof report);
        _exit(127);
    }
    write_end.reset();
    int status = 0;
    while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    int report[2] = {0, 0};
    ssize_t got = 0;
    do {
        got = read(read_end.get(), report, sizeof report);
    } while (got < 0 && errno == EINTR);
    if (got == static_cast<ssize_t>(sizeof report)) {
        if (report[0] == 0) return base::fail(cannot_enter(argv.front(), working_dir, report[1]));
        return base::fail(cannot_run(argv.front(), report[1], chosen_by));
    }
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return base::fail(base::AppError::io("could not start a process"));
    return {};
}

}  // namespace platform
