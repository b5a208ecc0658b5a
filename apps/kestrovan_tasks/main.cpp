#include <cstdio>

#include "cli/cli.h"
#include "platform/process.h"

// The command line runs first: a verb, "help", "-h" or "--help" ends the process with its
// status before anything of the desktop application exists.
int main(int argc, char** argv) {
    // A peer that hangs up must end one write, never the process.
    platform::ignore_sigpipe();
    if (auto status = cli::run_if_cli(argc, argv)) return *status;
    std::fputs("kestrovan_tasks: the desktop window is not built yet; see README.md for what works today\n", stderr);
    return 1;
}
