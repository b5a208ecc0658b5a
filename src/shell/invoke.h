#pragma once

#include <array>
#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/json.h"
#include "commands/app_handle.h"
#include "commands/command_table.h"

// The page's named commands: which exist, what each takes from an invocation and in which
// order, and the dispatch that decodes those parameters before a command runs.
namespace shell {

// One parameter of a command, in the order the command takes them.
enum class Param : std::uint8_t {
    App,          // "app": the application handle
    Store,        // "state": the task store
    TerminalsAsState,  // "state": the terminal registry (the pty_ commands)
    TunnelAsState,     // "state": the remote tunnel
    Terminals,    // "pty": the terminal registry beside the store
    Mcp,          // "mcp": the MCP server state
    Input,        // "input": the command's argument record
    Id,           // "id": signed 64-bit integer
    Owner,        // "owner": text
    Cols,         // "cols": unsigned 16-bit integer
    Rows,         // "rows": unsigned 16-bit integer
    Raw,          // the body and headers as they arrived
};

std::string_view param_key(Param param);

struct CommandSpec {
    std::string_view name;
    std::array<Param, 4> param_slots{};
    std::uint8_t param_count = 0;
    bool asynchronous = false;

    std::span<const Param> params() const { return {param_slots.data(), param_count}; }
};

// All 95 commands.
std::span<const CommandSpec> command_catalogue();
// Exact, case-sensitive match; nullptr for any other name.
const CommandSpec* find_command(std::string_view name);

using Headers = std::vector<std::pair<std::string, std::string>>;

// One call from a page: a JSON argument object or a raw byte body, with the request headers.
struct Invocation {
    std::string command;
    bool raw = false;
    base::Json json;   // the argument when !raw (null when the body was empty)
    std::string body;  // the bytes when raw
    Headers headers;
};

// The shared objects the setup hook registered; null until then. The desktop context holds
// the store ("state"), the terminal registry ("state" of the pty_ commands, "pty" beside the
// store) and the MCP server state ("mcp"), and is what the command table's desktop halves get.
struct SharedObjects {
    commands::DesktopContext desktop;
    void* tunnel = nullptr;
};

// The decoded parameters handed to a command.
struct CommandArgs {
    const Invocation* invocation = nullptr;
    const base::Json* input = nullptr;
    std::int64_t id = 0;
    std::string owner;
    std::uint16_t cols = 0;
    std::uint16_t rows = 0;
};

// A command's answer as JSON text, or its error text.
using Answer = std::expected<std::string, std::string>;
using Runner = std::function<Answer(SharedObjects&, const CommandArgs&)>;

// The invoke table: every catalogue name with its runner, or none yet.
class InvokeTable {
public:
    InvokeTable();
    // Replaces the runner of a catalogue command; false for a name outside the catalogue.
    bool set(std::string_view name, Runner runner);
    const Runner* runner(std::string_view name) const;

private:
    std::vector<Runner> runners_;  // parallel to the catalogue
};

// The table over the command layer: every desktop half of the command table, and the
// terminal I/O commands, which take decoded ids and raw bodies.
InvokeTable desktop_invoke_table();

// Decodes the parameters and runs the command; nullopt for a name that is not a command.
std::optional<Answer> dispatch(const InvokeTable& table, SharedObjects& shared, const Invocation& invocation);

// The shell's own texts.
std::string not_found_text(std::string_view command);
std::string missing_key_text(std::string_view command, std::string_view key);
std::string bytes_payload_text(std::string_view command, std::string_view key);
std::string not_registered_text(std::string_view command, std::string_view key);
std::string not_available_text(std::string_view command);

// The strict decoders of "id" and "cols"/"rows"; the error is the reason.
std::expected<std::int64_t, std::string> decode_id(const base::Json& value);
std::expected<std::uint16_t, std::string> decode_u16(const base::Json& value);

}  // namespace shell
