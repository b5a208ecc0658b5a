#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>

#include "commands/models/record_binding.h"
#include "base/json.h"

namespace core {
class AppDb;
}

namespace server {

// A command's result as the dynamic JSON form, or the error text the peer is shown.
using DispatchResult = std::expected<base::Json, std::string>;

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
// "invalid args for {name}: {description}"
std::string invalid_args_text(std::string_view name, std::string_view description);

// A copy of args.input when args is an object that has it, otherwise null.
base::Json input_value(const base::Json& args);

// The selection `app_snapshot` reads from args itself (not from args.input): a member counts
// only as a JSON integer that fits a signed 64-bit number.
struct SnapshotSelection {
    std::optional<std::int64_t> project_id;
    std::optional<std::int64_t> todo_id;
};
SnapshotSelection snapshot_selection(const base::Json& args);

// The command's argument record, read from args.input only; a missing input reads as null
// and so fails like any other unreadable value.
template <typename Record>
std::expected<Record, std::string> read_input(std::string_view command, const base::Json& args) {
    auto record = commands::models::read_record<Record>(input_value(args));
    if (!record) return std::unexpected(invalid_args_text(command, record.error().message()));
    return std::move(*record);
}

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
