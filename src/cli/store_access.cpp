// How the command line finds and opens the store file and the task a command is about. Each
// verb opens its own connection for its whole run; nothing here creates a file or a folder.

#include "cli/store_access.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <vector>

#include "agent/task_reference.h"
#include "cli/store_reads.h"
#include "commands/command_error.h"
#include "base/text.h"
#include "platform/data_dir.h"

namespace cli {
namespace {

// The two path variables are raw bytes: a path need not be UTF-8.
std::optional<std::string> non_empty_env(const char* name) {
    const char* value = std::getenv(name);
    if (value == nullptr || *value == '\0') return std::nullopt;
    return std::string(value);
}

std::string display_path(const std::filesystem::path& path) { return base::text::lossy_utf8(path.native()); }

}  // namespace

std::expected<std::filesystem::path, std::string> database_path() {
    if (auto db = non_empty_env("KESTROVAN_DB")) return std::filesystem::path(*db);
    if (auto dir = non_empty_env("KESTROVAN_DATA_DIR")) return std::filesystem::path(*dir) / kDatabaseFileName;
    // The data folder needs the home folder unless XDG_DATA_HOME names an absolute one.
    const char* xdg = std::getenv("XDG_DATA_HOME");
    const bool xdg_absolute = xdg != nullptr && *xdg == '/';
    if (!xdg_absolute && std::getenv("HOME") == nullptr) return std::unexpected(std::string("HOME is not set"));
    return platform::app_data_dir(platform::kDesktopBundleId) / kDatabaseFileName;
}

std::expected<core::ConnectMode, std::string> connect_mode(StoreUse use, bool writable,
                                                           const std::filesystem::path& path) {
    if (writable) return core::ConnectMode::ReadWrite;
    if (use == StoreUse::Read) return core::ConnectMode::ReadOnly;
    return std::unexpected("cannot change " + display_path(path) + ": the file is read-only for this user");
}

std::expected<core::AppDb, std::string> open_db(StoreUse use) {
    const auto path = TRY(database_path());
    // Opening creates a missing file, so its absence is checked first.
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0) {
        return std::unexpected("no Kestrovan database at " + display_path(path) +
                               " \u2014 open Plovendale once to create it, or set KESTROVAN_DB");
    }
    // access(2) asks with the real user's rights, as the open itself will be judged.
    const auto mode = TRY(connect_mode(use, ::access(path.c_str(), W_OK) == 0, path));
    auto store = core::AppDb::connect_path(path, mode);
    if (!store) {
        // A refused file is named in the store's own text.
        if (store.error().is_invalid_input()) return std::unexpected(store.error().message());
        return std::unexpected("cannot open " + display_path(path) + ": " + store.error().message());
    }
    return std::move(*store);
}

std::expected<std::int64_t, std::string> resolve_todo_id(core::AppDb& store, std::string_view reference) {
    if (auto id = read_i64(reference)) return *id;
    return commands::as_command_result(agent::find_display_id(store, reference));
}

core::Actor external_actor(std::string_view sender_name) { return core::Actor{"external", std::string(sender_name)}; }

std::expected<std::int64_t, std::string> read_project_id(std::string_view text) {
    if (auto id = read_i64(text)) return *id;
    return std::unexpected("--project must be a numeric project id, got " + std::string(text));
}

commands::CommandResult<std::int64_t> create_project_id(core::AppDb& store, const Options& options,
                                                       std::optional<std::int64_t> parent_id) {
    if (parent_id) return TRY(store.get_todo(*parent_id)).project_id;
    if (options.project) return TRY(read_project_id(*options.project));
    return TRY(read_snapshot(store, std::nullopt, std::nullopt)).selected_project_id;
}

std::expected<commands::models::CreateTodoCommand, std::string> create_command(const Options& options,
                                                                               std::int64_t project_id,
                                                                               std::optional<std::int64_t> parent_id) {
    const std::string_view title =
        options.positional.empty() ? std::string_view() : base::text::trim(options.positional.front());
    if (title.empty())
        return std::unexpected(std::string("create requires a title, e.g. create \"Write release notes\""));
    return commands::models::CreateTodoCommand{
        .project_id = project_id,
        .title = std::string(title),
        .description_markdown = options.description,
        .parent_id = parent_id,
        .position = options.position,
    };
}

}  // namespace cli
