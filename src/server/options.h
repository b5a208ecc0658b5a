#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>

namespace server {

inline constexpr std::uint16_t kDefaultPort = 8790;
inline constexpr std::string_view kDatabaseFileName = "kestrovan.sqlite3";
inline constexpr std::string_view kProgramName = "plovendale-server";

// Where a database path came from, for the refusal of an empty one.
enum class DbSource { Option, Environment };

struct ServerOptions {
    std::uint16_t port = kDefaultPort;
    std::optional<std::filesystem::path> data_dir;
    std::optional<std::filesystem::path> db;
    DbSource db_source = DbSource::Option;
};

struct ShowUsage {};

// The settings from PLOVENDALE_DATA_DIR, PLOVENDALE_DB and then `args` (without the program
// name) in order, or the first error's message; ShowUsage for "-h"/"--help".
std::expected<std::variant<ServerOptions, ShowUsage>, std::string> parse_server_args(std::span<const std::string> args);

std::string usage_text();

// The database file to open: the given file unchanged, or kestrovan.sqlite3 in the data folder
// (the given one, else the per-user default), which is created with its parents.
std::expected<std::filesystem::path, std::string> resolve_database_path(const ServerOptions& options);

// A path between double quotes with quotes, backslashes, control characters and bytes that
// are not UTF-8 escaped, for error messages.
std::string quoted_path(const std::filesystem::path& path);

// The two lines printed once the server listens.
std::string start_lines(std::uint16_t bound_port, const std::filesystem::path& db);

// "plovendale-server: {message}\n"
std::string error_line(std::string_view message);

}  // namespace server
