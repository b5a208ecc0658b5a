// The window's invoke dispatch over the one command catalogue (commands/command_table.h): the
// name is looked up there, the catalogue's parameters are taken from the invocation in order, and
// the first that cannot be taken answers for the command before it runs. Stateless; called on
// the UI thread for synchronous commands and on a worker for the others.
#include "shell/invoke.h"

#include <algorithm>
#include <limits>

namespace shell {
namespace {

using commands::invalid_key_text;
using commands::Param;

using P = Param;

// Gives the row's position in the catalogue, or -1 when no row has the name. InvokeTable keeps its
// runners at these same positions, so both depend on the catalogue keeping one order.
std::ptrdiff_t catalogue_index(std::string_view name) {
    const auto table = commands::command_table();
    const auto it = std::ranges::find(table, name, &commands::CommandDescriptor::name);
    return it == table.end() ? -1 : it - table.begin();
}

// Only parameters backed by a shared pointer can be absent here. The rest count as present, so
// they never stop a command at this check; both terminal parameters look at the same pty pointer.
bool shared_present(const SharedObjects& shared, Param param) {
    switch (param) {
        case P::Store: return shared.desktop.db != nullptr;
        case P::TerminalsAsState:
        case P::Terminals: return shared.desktop.pty != nullptr;
        case P::TunnelAsState: return shared.tunnel != nullptr;
        case P::Mcp: return shared.desktop.mcp != nullptr;
        default: return true;
    }
}

// These are the parameters read by key from the JSON payload, which a bytes call cannot supply. A
// parameter added here also needs a case in the switch of take_params, or its value is checked for
// presence and then dropped.
bool is_named_argument(Param param) {
    return param == P::Input || param == P::Id || param == P::Owner || param == P::Cols || param == P::Rows;
}

// Takes the parameters in order; the first that cannot be taken answers for the command.
std::expected<commands::CommandCall, std::string> take_params(const commands::CommandDescriptor& launch,
                                                               const SharedObjects& shared, const Invocation& invocation) {
    commands::CommandCall args;
    args.raw = invocation.raw;
    if (invocation.raw) {
        args.body = invocation.body;
    } else {
        // A pointer into the invocation, as the headers below are, so the invocation must outlive
        // the returned call.
        args.json = &invocation.json;
    }
    args.headers = &invocation.headers;
    for (const auto param : launch.params.list()) {
        const auto key = commands::param_key(param);
        // Checked before the payload is looked at, so for one parameter a missing shared object is
        // reported ahead of a missing or malformed key.
        if (!shared_present(shared, param)) return std::unexpected(not_registered_text(launch.name, key));
        if (!is_named_argument(param)) continue;
        if (invocation.raw) return std::unexpected(bytes_payload_text(launch.name, key));
        const auto& payload = invocation.json;
        // The payload may be an array, a number or null; end() only fills the variable then, and
        // the test below turns such a payload into the missing-key answer before the iterator is
        // read.
        const auto member = payload.is_object() ? payload.find(std::string(key)) : payload.end();
        if (!payload.is_object() || member == payload.end()) {
            return std::unexpected(missing_key_text(launch.name, key));
        }
        switch (param) {
            // Only the key's presence is checked; the value stays reachable through args.json.
            case P::Input: break;
            case P::Id: {
                auto id = decode_id(*member);
                if (!id) return std::unexpected(invalid_key_text(launch.name, key, id.error()));
                args.id = *id;
                break;
            }
            case P::Owner:
                if (!member->is_string()) {
                    return std::unexpected(invalid_key_text(launch.name, key, "invalid type: expected a string"));
                }
                args.owner = member->get<std::string>();
                break;
            case P::Cols:
            case P::Rows: {
                auto size = decode_u16(*member);
                if (!size) return std::unexpected(invalid_key_text(launch.name, key, size.error()));
                (param == P::Cols ? args.cols : args.rows) = *size;
                break;
            }
            default: break;
        }
    }
    return args;
}

std::string S(std::string_view text) {
    return std::string(text);
}

// What a refused value was, as the decoders' texts name it.
std::string json_kind(const base::Json& value) {
    // For example, 1.5 reads "floating point `1.5`", while a string keeps the quotes that dump()
    // puts round it.
    if (value.is_number_float()) return "floating point `" + value.dump() + "`";
    if (value.is_string()) return "string " + value.dump();
    return value.type_name();
}

}  // namespace

// Fills a slot for each catalogue row. The lambda holds its own copy of the row's function, hands
// it only the desktop part of the shared objects, and turns its error into the plain string an
// Answer carries.
InvokeTable desktop_invoke_table() {
    InvokeTable table;
    for (const auto& row : commands::command_table()) {
        table.set(row.name, [run = row.run_on_desktop](SharedObjects& shared, const commands::CommandCall& call) -> Answer {
            auto answer = run(shared.desktop, call);
            if (!answer) return std::unexpected(std::string(std::move(answer.error())));
            return std::move(*answer);
        });
    }
    return table;
}

// One empty slot per catalogue row; a slot left empty makes runner() return null.
InvokeTable::InvokeTable() : runners_(commands::command_table().size()) {}

// An unknown name changes nothing and returns false; setting a known name again replaces its
// runner.
bool InvokeTable::set(std::string_view name, Runner runner) {
    const auto index = catalogue_index(name);
    if (index < 0) return false;
    runners_[static_cast<std::size_t>(index)] = std::move(runner);
    return true;
}

// Null means either an unknown name or an empty slot. The pointer leads into the table's own
// storage, so the table must outlive its use.
const Runner* InvokeTable::runner(std::string_view name) const {
    const auto index = catalogue_index(name);
    if (index < 0) return nullptr;
    const auto& runner = runners_[static_cast<std::size_t>(index)];
    return runner ? &runner : nullptr;
}

// An empty optional means the catalogue has no such command; every later failure is an Answer
// holding an error text. The runner is looked up before the parameters are taken, so a command
// without one says so even when its arguments are wrong too.
std::optional<Answer> dispatch(const InvokeTable& table, SharedObjects& shared, const Invocation& invocation) {
    const auto* launch = commands::find_command(invocation.command);
    if (launch == nullptr) return std::nullopt;
    const auto* runner = table.runner(launch->name);
    if (runner == nullptr) return Answer(std::unexpected(not_available_text(launch->name)));
    auto args = take_params(*launch, shared, invocation);
    if (!args) return Answer(std::unexpected(std::move(args.error())));
    return (*runner)(shared, *args);
}

std::string not_found_text(std::string_view command) {
    return "command " + S(command) + " not found";
}

std::string missing_key_text(std::string_view command, std::string_view key) {
    return "invalid args `" + S(key) + "` for command `" + S(command) + "`: command " + S(command) +
           " missing required key " + S(key);
}

std::string bytes_payload_text(std::string_view command, std::string_view key) {
    return invalid_key_text(command, key, "the call used a bytes payload, not a JSON object");
}

std::string not_registered_text(std::string_view command, std::string_view key) {
    return "state not registered for `" + S(key) + "` on command `" + S(command) + "`";
}

std::string not_available_text(std::string_view command) {
    return S(command) + " is not available in this build yet";
}

// Parsed JSON stores non-negative integers as unsigned and negative ones as signed, hence the two
// branches. 9223372036854775807 passes, one more is refused as out of range, -5 takes the signed
// branch, and 3.0 is refused as a floating point value.
std::expected<std::int64_t, std::string> decode_id(const base::Json& value) {
    if (value.is_number_unsigned()) {
        const auto number = value.get<std::uint64_t>();
        if (number > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) {
            return std::unexpected("invalid value: integer `" + std::to_string(number) + "`, expected i64");
        }
        return static_cast<std::int64_t>(number);
    }
    if (value.is_number_integer()) return value.get<std::int64_t>();
    return std::unexpected("invalid type: " + json_kind(value) + ", expected i64");
}

// Accepts 0 to 65535: 65536 fails the range check before the cast could wrap it to 0.
std::expected<std::uint16_t, std::string> decode_u16(const base::Json& value) {
    if (value.is_number_unsigned()) {
        const auto number = value.get<std::uint64_t>();
        if (number > std::numeric_limits<std::uint16_t>::max()) {
            return std::unexpected("invalid value: integer `" + std::to_string(number) + "`, expected u16");
        }
        return static_cast<std::uint16_t>(number);
    }
    // Unsigned values have already returned, so a parsed integer that gets here is negative; it is
    // reported as a bad value, not a bad type.
    if (value.is_number_integer()) {
        return std::unexpected("invalid value: integer `" + std::to_string(value.get<std::int64_t>()) + "`, expected u16");
    }
    return std::unexpected("invalid type: " + json_kind(value) + ", expected u16");
}

}  // namespace shell
