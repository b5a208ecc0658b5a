/*
 * Sorts the process's arguments into those for the command line and those for the desktop
 * application, and runs the former to an exit status. `run_if_cli` copies argv into strings for
 * `run`, which tests the first one, calls `execute`, and turns its value into status 0 or its
 * error into status 1. Verbs hand back text instead of printing it, so `run` alone writes results
 * and errors to the streams.
 */
#include "cli/cli.h"

#include <iostream>
#include <vector>

#include "cli/help_text.h"
#include "cli/options.h"
#include "cli/verbs.h"
#include "base/error.h"

namespace cli {

bool is_cli_invocation(std::string_view first_argument) {
    return first_argument == "-h" || first_argument == "--help" || first_argument == "help" ||
           find_verb(first_argument) != nullptr;
}

std::expected<std::string, std::string> execute(std::span<const std::string> args, std::ostream& out) {
    // An empty span is allowed here: the verb becomes empty, `subspan(1)`, which would be out of
    // range, is not called, and the result is the "unknown command: " error.
    const std::string_view verb = args.empty() ? std::string_view() : std::string_view(args.front());
    if (verb == "help") {
        out << kHelpText << '\n';
        return std::string();
    }
    // Arguments are checked before the verb is looked at, so a bad option is reported first.
    const auto options = TRY(parse_options(args.empty() ? args : args.subspan(1)));
    const VerbEntry* entry = find_verb(verb);
    if (entry == nullptr) return std::unexpected("unknown command: " + std::string(verb));
    const VerbRun run{
        .verb = verb,
        .options = options,
        .sender_name = sender_name(options),
        .conversation_id = conversation_id(options),
    };
    return entry->run(run);
}

std::optional<int> run(std::span<const std::string> args, std::ostream& out, std::ostream& err) {
    if (args.empty() || !is_cli_invocation(args.front())) return std::nullopt;
    if (args.front() == "-h" || args.front() == "--help") {
        out << kHelpText << '\n' << std::flush;
        return 0;
    }
    auto result = execute(args, out);
    if (!result) {
        err << "kestrovan: " << result.error() << '\n' << std::flush;
        return 1;
    }
    out << *result << '\n' << std::flush;
    return 0;
}

std::optional<int> run_if_cli(int argc, char** argv) {
    std::vector<std::string> args;
    for (int i = 1; i < argc; ++i) args.emplace_back(argv[i]);
    return run(args, std::cout, std::cerr);
}

}  // namespace cli
