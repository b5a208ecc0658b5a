#pragma once

#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "cli/app_requests.h"
#include "cli/options.h"
#include "commands/command_error.h"
#include "core/db.h"

namespace cli {

// What every verb gets once its arguments have parsed.
struct VerbRun {
    std::string_view verb;
    const Options& options;
    std::string sender_name;
    std::optional<std::string> conversation_id;
};

// The output text on success, the error text (printed after "kestrovan: ") on failure.
using VerbResult = commands::CommandResult<std::string>;

struct VerbEntry {
    std::string_view name;
    VerbResult (*run)(const VerbRun& run);
};

// The verbs after which the command line parses options ("help" parses nothing and is not
// here). A verb is one entry and one function.
std::span<const VerbEntry> verb_table();
const VerbEntry* find_verb(std::string_view name);

// The control port and token of the store's settings row.
commands::CommandResult<ControlSettings> read_control_settings(core::AppDb& store);

}  // namespace cli
