#include "cli/verbs.h"

namespace cli {
namespace {

// The database verbs wait for the store; until it is linked in they stop here, after their
// arguments have been checked.
VerbResult needs_store(const VerbRun&) { return std::unexpected(std::string(kStoreUnavailable)); }

// `codex` and `claude`: the verb is the provider kind.
VerbResult start_terminal(const VerbRun& run) {
    auto settings = read_control_settings();
    if (!settings) return std::unexpected(settings.error());
    return start_provider_terminal(run.verb, run.options, run.sender_name, *settings);
}

constexpr VerbEntry kVerbs[] = {
    {"get", needs_store},     {"list", needs_store},     {"state", needs_store},     {"create", needs_store},
    {"message", needs_store}, {"codex", start_terminal}, {"claude", start_terminal},
};

}  // namespace

std::span<const VerbEntry> verb_table() { return kVerbs; }

const VerbEntry* find_verb(std::string_view name) {
    for (const auto& entry : kVerbs) {
        if (entry.name == name) return &entry;
    }
    return nullptr;
}

std::expected<ControlSettings, std::string> read_control_settings() {
    return std::unexpected(std::string(kStoreUnavailable));
}

}  // namespace cli
