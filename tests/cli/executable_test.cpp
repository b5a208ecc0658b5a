#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "cli/help_text.h"
#include "support/temp_dir.h"

extern char** environ;

namespace {

struct Outcome {
    int status = -1;
    std::string out;
    std::string err;
};

std::string read_all(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Runs the built program with its standard streams in files, as a shell would.
Outcome run_program(const std::vector<std::string>& args) {
    test_support::TempDir dir;
    const std::string program = KESTROVAN_BINARY_DIR "/apps/kestrovan_tasks";
    const std::string out_path = (dir / "out").string();
    const std::string err_path = (dir / "err").string();

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_addopen(&actions, 2, err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);

    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(program.c_str()));
    for (const auto& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
    argv.push_back(nullptr);

    Outcome outcome;
    pid_t pid = 0;
    const int rc = posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (rc != 0) {
        ADD_FAILURE() << "cannot start " << program;
        return outcome;
    }
    int wait_status = 0;
    waitpid(pid, &wait_status, 0);
    outcome.status = WIFEXITED(wait_status) ? WEXITSTATUS(wait_status) : -1;
    outcome.out = read_all(out_path);
    outcome.err = read_all(err_path);
    return outcome;
}

TEST(Executable, CommandLineOrDesktopByTheFirstArgument) {
    struct Case {
        std::vector<std::string> args;
        int status;
        std::string out;
        std::string err;
    };
    const std::string help(cli::kHelpText);
    const std::string desktop =
        "kestrovan_tasks: the desktop window is not built yet; see README.md for what works today\n";
    const Case kCases[] = {
        {{"--help"}, 0, help + "\n", ""},
        {{"-h"}, 0, help + "\n", ""},
        {{"help"}, 0, help + "\n\n", ""},
        {{"help", "--bogus"}, 0, help + "\n\n", ""},
        {{"state", "Doing", "--bogus"}, 1, "", "kestrovan: unknown flag: --bogus\n"},
        {{"get", "--port", "65536"}, 1, "", "kestrovan: --port must be a number, got 65536\n"},
        {{}, 1, "", desktop},
        {{"HELP"}, 1, "", desktop},
        {{"--todo", "K-7", "state", "Doing"}, 1, "", desktop},
    };
    for (const auto& c : kCases) {
        const Outcome got = run_program(c.args);
        const std::string name = c.args.empty() ? "(no arguments)" : c.args[0];
        EXPECT_EQ(got.status, c.status) << name;
        EXPECT_EQ(got.out, c.out) << name;
        EXPECT_EQ(got.err, c.err) << name;
    }
}

}  // namespace
