#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "cli/options.h"
#include "commands/command_error.h"
#include "commands/models/todo_records.h"
#include "core/db.h"
#include "core/store/models.h"

// How the command line finds the application's database and the task a command is about.
namespace cli {

inline constexpr std::string_view kDatabaseFileName = "kestrovan.sqlite3";

// $KESTROVAN_DB, else $KESTROVAN_DATA_DIR/kestrovan.sqlite3, else the file in the desktop
// application's data folder. The error is the text printed after "kestrovan: ".
std::expected<std::filesystem::path, std::string> database_path();

// What a verb does with the store.
enum class StoreUse { Read, Write };

// How a verb opens a file: a reading verb opens one the user may not write read-only; a writing
// verb is refused at once rather than failing at its first write.
std::expected<core::ConnectMode, std::string> connect_mode(StoreUse use, bool writable,
                                                           const std::filesystem::path& path);

// Opens the database at `database_path()` without ever creating it: a missing file is the
// user's cue to start the desktop application once. A file that holds no store (an empty
// file, another program's database) is refused and left untouched.
std::expected<core::AppDb, std::string> open_db(StoreUse use = StoreUse::Write);

// A decimal number is taken as the task id without a lookup; anything else is searched as a
// display id (`agent::find_display_id`).
std::expected<std::int64_t, std::string> resolve_todo_id(core::AppDb& store, std::string_view reference);

// Changes made from the command line are recorded as an outside actor under the sender name.
core::Actor external_actor(std::string_view sender_name);

// The --project text as a project id.
std::expected<std::int64_t, std::string> read_project_id(std::string_view text);

// The parent's project; else --project; else the most recently used project (0 without one).
commands::CommandResult<std::int64_t> create_project_id(core::AppDb& store, const Options& options,
                                                       std::optional<std::int64_t> parent_id);

// The task to create from the trimmed first positional argument and the create options.
std::expected<commands::models::CreateTodoCommand, std::string> create_command(const Options& options,
                                                                               std::int64_t project_id,
                                                                               std::optional<std::int64_t> parent_id);

}  // namespace cli
