#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <utility>
#include <span>
#include <string>
#include <string_view>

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

// The data commands as one table: each row names the command, reads its argument record from
// the call's "input", and points at its store half (which the task server runs on its own
// database) and at its desktop half (which the window's invoke handler runs). The invoke
// handler and the task server's dispatch are both readers of this table.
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

private:
    std::unique_ptr<core::SnapshotAnswer> snapshot_;
    mutable std::optional<base::Json> value_;
};

using StoreRun = CommandResult<StoreAnswer> (*)(core::AppDb& db, const base::Json& args);
// A desktop half's answer as JSON text in the records' own field order, as the window gets it.
using DesktopRun = CommandResult<std::string> (*)(const DesktopContext& context, const base::Json& args);

struct CommandDescriptor {
    std::string_view name;
    // Null when the task server does not serve the command.
    StoreRun run_in_db = nullptr;
    DesktopRun run_on_desktop = nullptr;
    // Runs on a worker thread rather than the window's own.
    bool asynchronous = false;
};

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
