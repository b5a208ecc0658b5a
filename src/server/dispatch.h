#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>

#include "commands/command_error.h"
#include "commands/command_table.h"
#include "base/json.h"

namespace core {
class AppDb;
}

namespace server {

// A command's result as the dynamic JSON form, or the error text the peer is shown.
using DispatchResult = commands::CommandResult<commands::StoreAnswer>;

// One served command: its name, compared byte for byte, and its run over the store with the
// request's "args" (null when missing). A null `run` is a name the server knows but cannot
// serve yet; it answers like an unknown name.
template <typename Store>
struct CommandEntry {
    std::string_view name;
    DispatchResult (*run)(Store& store, const base::Json& args);
};

// "command \"{name}\" is not supported over a remote connection yet"
std::string not_supported_text(std::string_view name);

// The argument readers are the command table's.
using commands::input_value;
using commands::invalid_args_text;
using commands::read_input;
using commands::snapshot_selection;
using commands::SnapshotSelection;

template <typename Store>
DispatchResult dispatch(std::span<const CommandEntry<Store>> table, Store& store, std::string_view name,
                        const base::Json& args) {
    for (const auto& entry : table) {
        if (entry.name != name) continue;
        if (entry.run == nullptr) break;
        return entry.run(store, args);
    }
    return std::unexpected(not_supported_text(name));
}

// Every command the task server serves over the task store.
std::span<const CommandEntry<core::AppDb>> served_commands();

}  // namespace server
