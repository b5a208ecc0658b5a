#pragma once

#include <expected>
#include <optional>
#include <ostream>
#include <span>
#include <string>
#include <string_view>

namespace cli {

// True when the first argument hands the process to the command line: a verb, "help", "-h"
// or "--help", compared exactly. Anything else is the desktop application's.
bool is_cli_invocation(std::string_view first_argument);

// Runs one verb (args[0]) with its arguments. Prints nothing except the usage text of "help",
// which it writes to `out` before returning an empty output.
std::expected<std::string, std::string> execute(std::span<const std::string> args, std::ostream& out);

// The command line's whole run: nullopt when the arguments are not for it, else the exit
// status after the output (stdout side) or the one "kestrovan: " error line (stderr side).
std::optional<int> run(std::span<const std::string> args, std::ostream& out, std::ostream& err);

// `run` on the process's arguments after the program name, with the standard streams.
std::optional<int> run_if_cli(int argc, char** argv);

}  // namespace cli
