/*
 * Runs the program through run_kestrovan with a table of argument lists and checks status, output
 * and error text, pinning which first arguments the command line handles itself and which fall
 * through to the desktop window.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "cli/help_text.h"
#include "program_runner.h"

namespace {

using cli_test::Outcome;
using cli_test::run_kestrovan;

TEST(Executable, CommandLineOrDesktopByTheFirstArgument) {
    struct Case {
        std::vector<std::string> args;
        int status;
        std::string out;
        std::string err;
    };
    const std::string help(cli::kHelpText);
    // Arguments the command line declines start the desktop window; with no display to open
    // it fails there, not in the command line (whose errors start "kestrovan: ").
    const std::string desktop = "<desktop>";
    ::unsetenv("DISPLAY");
    ::unsetenv("WAYLAND_DISPLAY");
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
        const Outcome got = run_kestrovan(c.args);
        const std::string name = c.args.empty() ? "(no arguments)" : c.args[0];
        EXPECT_EQ(got.status, c.status) << name;
        EXPECT_EQ(got.out, c.out) << name;
        if (c.err == desktop) {
            EXPECT_FALSE(got.err.starts_with("kestrovan: ")) << name << ": " << got.err;
            EXPECT_NE(got.err.find("display"), std::string::npos) << name << ": " << got.err;
        } else {
            EXPECT_EQ(got.err, c.err) << name;
        }
    }
}

}  // namespace
