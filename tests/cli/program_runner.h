/*
 * Starts the built program as a child process and gives back its exit status and what it wrote to
 * its two output streams. The caller's changes are laid over the test's own environment, and the
 * child writes into files in a temporary folder, which are read after it has ended and before the
 * folder goes. With files in place of pipes, a child with much output cannot block while the
 * parent waits for it.
 */
#pragma once

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "support/temp_dir.h"

extern char** environ;

namespace cli_test {

struct Outcome {
    // Stays -1 when the program could not be started or was ended by a signal; an exit code is
    // never negative.
    int status = -1;
    std::string out;
    std::string err;
};

// Changes to the test's own environment for one child: a value sets a variable, nullopt
// removes it.
using EnvChanges = std::map<std::string, std::optional<std::string>>;

inline std::string read_file(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Runs the built program as a shell would: streams in files, standard input empty.
inline Outcome run_kestrovan(const std::vector<std::string>& args, const EnvChanges& env = {}) {
    test_support::TempDir dir;
    const std::string program = KESTROVAN_BINARY_DIR "/apps/kestrovan_tasks";
    const std::string out_path = (dir / "out").string();
    const std::string err_path = (dir / "err").string();

    std::vector<std::string> env_text;
    for (char** e = environ; *e != nullptr; ++e) {
        const std::string entry(*e);
        // A name found in env is dropped here even if it gets a new value below, so the child
        // never sees it twice.
        if (!env.contains(entry.substr(0, entry.find('=')))) env_text.push_back(entry);
    }
    for (const auto& [name, value] : env) {
        if (value) env_text.push_back(name + "=" + *value);
    }
    std::vector<char*> envp;
    // Pointers are taken only once env_text is complete, since a later push_back could move the
    // strings.
    for (auto& entry : env_text) envp.push_back(entry.data());
    envp.push_back(nullptr);

    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(program.c_str()));
    for (const auto& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
    argv.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_addopen(&actions, 2, err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);

    Outcome outcome;
    pid_t pid = 0;
    const int rc = posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    if (rc != 0) {
        ADD_FAILURE() << "cannot start " << program;
        return outcome;
    }
    int wait_status = 0;
    waitpid(pid, &wait_status, 0);
    outcome.status = WIFEXITED(wait_status) ? WEXITSTATUS(wait_status) : -1;
    outcome.out = read_file(out_path);
    outcome.err = read_file(err_path);
    return outcome;
}

}  // namespace cli_test
