#pragma once

#include <cstdint>
#include <expected>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/json.h"
#include "commands/app_handle.h"
#include "commands/command_table.h"

// The dispatch of a page's named command: it looks the name up in the command catalogue, takes
// the parameters the catalogue lists for it from the invocation, and runs it.
namespace shell {

using Headers = commands::Headers;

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
// store) and the MCP server state ("mcp"), and is what the catalogue's desktop halves get.
struct SharedObjects {
    commands::DesktopContext desktop;
    void* tunnel = nullptr;
};

// A command's answer as JSON text, or its error text.
using Answer = std::expected<std::string, std::string>;
using Runner = std::function<Answer(SharedObjects&, const commands::CommandCall&)>;

// What runs each catalogue command: its desktop half, or a stand-in a test puts there.
class InvokeTable {
public:
    InvokeTable();
    // Replaces the runner of a catalogue command; false for a name outside the catalogue.
    bool set(std::string_view name, Runner runner);
    const Runner* runner(std::string_view name) const;

private:
    std::vector<Runner> runners_;  // parallel to the catalogue
};

// Every command with its desktop half.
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
