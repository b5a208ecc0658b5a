#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "commands/command_error.h"

namespace commands {

// One program to start, described before anything runs. `command` is for people and for the
// records that keep a command line; it is never executed.
struct ProcessCommandSpec {
    std::string program;
    std::vector<std::string> args;
    std::string cwd;
    std::string command;

    bool operator==(const ProcessCommandSpec&) const = default;
};

// The trimmed value, or "{field} is required".
CommandResult<std::string> required_command_text(std::string_view field, std::string_view value);

// The program unchanged, then each argument: plain words as they are, anything else in double
// quotes with backslash escapes (control, non-printable and combining characters as \u{hex}).
std::string shell_join(std::string_view program, const std::vector<std::string>& args);

// One value for a bash script's text: plain words (and the empty text) bare, anything else in
// single quotes, each quote inside written as '"'"'. The result is always one word to bash.
std::string shell_script_arg(std::string_view value);

}  // namespace commands
