#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <memory>
#include <optional>
#include <utility>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/read/snapshot_answer.h"
#include "base/json.h"
#include "commands/agent_terminal_input.h"
#include "commands/app_handle.h"
#include "commands/command_error.h"
#include "commands/mcp_settings.h"
#include "commands/models/record_binding.h"
#include "commands/remote_mode.h"
#include "commands/task_titles.h"

namespace core {
class AppDb;
class SnapshotAnswer;
}
namespace pty {
class PtyState;
}

// The window's commands as one catalogue: each descriptor names the command, says what the
// window's invoke handler takes from a call and in which order, whether it runs off the window's
// thread, and points at its store half (which the task server runs on its own database) and at
// its desktop half (which the window runs). The invoke handler, the task server's dispatch and
// the tests all read this one table.
namespace commands {

// What a desktop half may need besides its record. The shell fills it once; the pointers
// outlive every call.
struct DesktopContext {
    std::shared_ptr<AppHandle> app;
    core::AppDb* db = nullptr;
    TerminalTextInput* terminals = nullptr;
    // The terminal registry, for the commands that start, control or close terminals.
    pty::PtyState* pty = nullptr;
    McpSettingsApplier* mcp = nullptr;
    task_titles::TitleGenerationLauncher launch_title_generation;
    // The SSH tunnel and the remote command client; null where the process has no remote mode.
    RemoteMode* remote = nullptr;
};

// One parameter of a command as the window's invoke handler takes it from a call.
enum class Param : std::uint8_t {
    App,               // "app": the application handle
    Store,             // "state": the task store
    TerminalsAsState,  // "state": the terminal registry (the pty_ commands)
    TunnelAsState,     // "state": the remote tunnel
    Terminals,         // "pty": the terminal registry beside the store
    Mcp,               // "mcp": the MCP server state
    Input,             // "input": the command's argument record
    Id,                // "id": signed 64-bit integer
    Owner,             // "owner": text
    Cols,              // "cols": unsigned 16-bit integer
    Rows,              // "rows": unsigned 16-bit integer
    Raw,               // the body and headers as they arrived
};

// The key that names the parameter in the handler's error texts.
std::string_view param_key(Param param);

// A command's parameters in the order the handler takes them (four at most).
class Params {
public:
    constexpr Params(std::initializer_list<Param> params) {
        for (const auto param : params) slots_[count_++] = param;
    }
    constexpr std::span<const Param> list() const { return {slots_.data(), count_}; }

private:
    std::array<Param, 4> slots_{};
    std::size_t count_ = 0;
};

using Headers = std::vector<std::pair<std::string, std::string>>;

// What the handler took from one call for the command: the JSON argument object and the decoded
// named arguments, or the raw body with its headers. Views into the call, valid while it runs.
struct CommandCall {
    CommandCall() = default;
    explicit CommandCall(const base::Json& arguments) : json(&arguments) {}

    // The JSON argument (null for a raw body or an empty one).
    const base::Json& args() const;

    const base::Json* json = nullptr;
    bool raw = false;
    std::string_view body;
    const Headers* headers = nullptr;
    std::int64_t id = 0;
    std::string owner;
    std::uint16_t cols = 0;
    std::uint16_t rows = 0;
};

// A store half's answer in the dynamic form (keys sorted at every depth), as the task server
// sends it; null for a half that answers nothing. A snapshot stays the store's kept texts
// until it is written, so the answer is put together without a JSON tree per task.
class StoreAnswer {
public:
    StoreAnswer(base::Json value) : value_(std::move(value)) {}  // NOLINT(google-explicit-constructor)
    explicit StoreAnswer(core::SnapshotAnswer snapshot);
    StoreAnswer(StoreAnswer&&) noexcept;
    StoreAnswer& operator=(StoreAnswer&&) noexcept;
    ~StoreAnswer();

    // Appends the compact text, keys sorted at every depth.
    void append_text(std::string& out) const;
    std::string text() const;
    // The answer as a value (a snapshot read back from its text).
    const base::Json& value() const;
    // The snapshot, when the answer is one: its text can then be written a part at a time.
    const std::shared_ptr<const core::SnapshotAnswer>& snapshot() const { return snapshot_; }

private:
    std::shared_ptr<const core::SnapshotAnswer> snapshot_;
    mutable std::optional<base::Json> value_;
};

using StoreRun = CommandResult<StoreAnswer> (*)(core::AppDb& db, const base::Json& args);
// A desktop half's answer as JSON text in the records' own field order, as the window gets it.
using DesktopRun = CommandResult<std::string> (*)(const DesktopContext& context, const CommandCall& call);

struct CommandDescriptor {
    std::string_view name;
    // Null when the task server does not serve the command.
    StoreRun run_in_db = nullptr;
    DesktopRun run_on_desktop = nullptr;
    // Runs on a worker thread rather than the window's own.
    bool asynchronous = false;
    // What the handler takes before the desktop half runs. Most halves take the application, the
    // store and the record; a row whose half takes anything else names its own.
    Params params{Param::App, Param::Store, Param::Input};
};

// All 95 commands of the window, none twice.
std::span<const CommandDescriptor> command_table();

// The row with exactly this name (byte for byte), or null.
const CommandDescriptor* find_command(std::string_view name);

// "invalid args for {name}: {description}"
std::string invalid_args_text(std::string_view name, std::string_view description);

// A copy of args.input when args is an object that has it, otherwise null.
base::Json input_value(const base::Json& args);

// "invalid args `{key}` for command `{name}`: {reason}": the window's text for a named
// argument that is missing or does not decode.
std::string invalid_key_text(std::string_view name, std::string_view key, std::string_view reason);

// The command's argument record, read from args.input only; a missing input reads as null
// and so fails like any other unreadable value. The task server's text.
template <typename Record>
CommandResult<Record> read_input(std::string_view command, const base::Json& args) {
    auto record = models::read_record<Record>(input_value(args));
    if (!record) return std::unexpected(invalid_args_text(command, record.error().message()));
    return std::move(*record);
}

// The same record for a desktop half, refused in the window's words, which name the key.
template <typename Record>
CommandResult<Record> read_desktop_input(std::string_view command, const base::Json& args) {
    auto record = models::read_record<Record>(input_value(args));
    if (!record) return std::unexpected(invalid_key_text(command, "input", record.error().message()));
    return std::move(*record);
}

// The selection `app_snapshot` reads from args itself (not from args.input): a member counts
// only as a JSON integer that fits a signed 64-bit number.
struct SnapshotSelection {
    std::optional<std::int64_t> project_id;
    std::optional<std::int64_t> todo_id;
};
SnapshotSelection snapshot_selection(const base::Json& args);

}  // namespace commands
