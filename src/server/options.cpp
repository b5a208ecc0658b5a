/*
 * Turns the environment and the argument list into a ServerOptions, then into a database path, and
 * builds the texts the program prints. Environment values are read first and arguments overwrite
 * them, so the later setting wins. parse_server_args touches no files; resolve_database_path takes
 * its result and may create the data folder. Failures travel as message strings in std::expected,
 * with arguments and paths passed through shown or quoted_path so that their bytes cannot make a
 * message invalid UTF-8.
 */
#include "server/options.h"

#include <cstdlib>
#include <system_error>

#include "base/text.h"
#include "platform/data_dir.h"

namespace server {
namespace {

// A variable set to nothing comes back as an empty string, distinct from nullopt for an unset one;
// resolve_database_path relies on this to refuse an empty PLOVENDALE_DB instead of falling back to
// the data folder.
std::optional<std::string> env(const char* name) {
    const char* value = std::getenv(name);
    if (value == nullptr) return std::nullopt;
    return std::string(value);
}

// An optional single '+', then decimal digits, 0 to 65535.
std::optional<std::uint16_t> parse_port(std::string_view text) {
    if (!text.empty() && text.front() == '+') text.remove_prefix(1);
    if (text.empty()) return std::nullopt;
    std::uint32_t value = 0;
    for (const char c : text) {
        if (c < '0' || c > '9') return std::nullopt;
        value = value * 10 + static_cast<std::uint32_t>(c - '0');
        // Checking after every digit keeps value at most 65535 before the next step, so value * 10
        // + 9 stays within 655359 and cannot overflow however long the text is. "65536" passes as
        // 6553, then fails on its last digit; "00080" gives 80.
        if (value > 65535) return std::nullopt;
    }
    return static_cast<std::uint16_t>(value);
}

std::string hex_byte(unsigned char byte) {
    constexpr char kDigits[] = "0123456789ABCDEF";
    return std::string("\\x") + kDigits[byte >> 4] + kDigits[byte & 0xF];
}

std::string escaped_code_point(char32_t c) {
    constexpr char kDigits[] = "0123456789abcdef";
    std::string hex;
    for (auto v = static_cast<std::uint32_t>(c); v != 0 || hex.empty(); v >>= 4)
        hex.insert(hex.begin(), kDigits[v & 0xF]);
    return "\\u{" + hex + "}";
}

// The length a UTF-8 sequence starting with `lead` would have.
std::size_t sequence_length(unsigned char lead) {
    // Continuation bytes (0x80 to 0xBF) fall into the two-byte case; quoted_path uses the length
    // only to cut out a candidate, which is_valid_utf8 then refuses.
    if (lead < 0x80) return 1;
    if (lead < 0xE0) return 2;
    if (lead < 0xF0) return 3;
    return 4;
}

// Text for a message: invalid UTF-8 in an argument must not make the message invalid.
std::string shown(std::string_view text) { return base::text::lossy_utf8(text); }

}  // namespace

std::expected<std::variant<ServerOptions, ShowUsage>, std::string> parse_server_args(
    std::span<const std::string> args) {
    ServerOptions options;
    if (auto dir = env("PLOVENDALE_DATA_DIR")) options.data_dir = std::filesystem::path(*dir);
    if (auto db = env("PLOVENDALE_DB")) {
        options.db = std::filesystem::path(*db);
        options.db_source = DbSource::Environment;
    }

    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& arg = args[i];
        const bool has_value = i + 1 < args.size();
        if (arg == "-h" || arg == "--help") return ShowUsage{};
        if (arg == "-p" || arg == "--port") {
            if (!has_value) return std::unexpected("--port requires a value");
            // The next argument is taken as the value whatever it looks like: "--port --help"
            // fails with an invalid value and shows no usage.
            const std::string& value = args[++i];
            const auto port = parse_port(value);
            if (!port) return std::unexpected("invalid --port value: " + shown(value));
            options.port = *port;
        } else if (arg == "--data-dir") {
            if (!has_value) return std::unexpected("--data-dir requires a value");
            options.data_dir = std::filesystem::path(args[++i]);
        } else if (arg == "--db") {
            if (!has_value) return std::unexpected("--db requires a value");
            options.db = std::filesystem::path(args[++i]);
            options.db_source = DbSource::Option;
        } else {
            return std::unexpected("unknown argument: " + shown(arg));
        }
    }
    return options;
}

std::string usage_text() {
    const std::string port = std::to_string(kDefaultPort);
    return "plovendale-server \u2014 headless Plovendale host for thin-client / WSL use\n\n"
           "USAGE:\n"
           "    plovendale-server [--port <port>] [--data-dir <dir>] [--db <file>]\n\n"
           "OPTIONS:\n"
           "    -p, --port <port>      Loopback port to listen on (default " +
           port +
           ")\n"
           "        --data-dir <dir>   Directory holding " +
           std::string(kDatabaseFileName) +
           "\n"
           "        --db <file>        Explicit path to the SQLite database\n"
           "    -h, --help             Show this help\n";
}

std::expected<std::filesystem::path, std::string> resolve_database_path(const ServerOptions& options) {
    if (options.db) {
        // An empty path would open a throw-away database and lose every write.
        if (options.db->empty()) {
            return std::unexpected(options.db_source == DbSource::Option ? "--db must not be empty"
                                                                         : "PLOVENDALE_DB must not be empty");
        }
        return *options.db;
    }
    std::filesystem::path folder;
    if (options.data_dir) {
        folder = *options.data_dir;
    } else {
        const auto xdg = env("XDG_DATA_HOME");
        // An XDG_DATA_HOME that is unset, empty or relative does not count, so HOME is then
        // required before app_data_dir is asked for the folder.
        const bool needs_home = !xdg || xdg->empty() || xdg->front() != '/';
        if (needs_home && !env("HOME")) return std::unexpected("HOME is not set");
        folder = platform::app_data_dir(platform::kServerBundleId);
    }
    std::error_code ec;
    std::filesystem::create_directories(folder, ec);
    if (ec) return std::unexpected("cannot create " + quoted_path(folder) + ": " + ec.message());
    return folder / std::string(kDatabaseFileName);
}

std::string quoted_path(const std::filesystem::path& path) {
    const std::string& bytes = path.native();
    std::string out = "\"";
    std::size_t pos = 0;
    while (pos < bytes.size()) {
        const auto byte = static_cast<unsigned char>(bytes[pos]);
        // Validates the bytes of one sequence only, cut short at the end of the path. A bad byte
        // is escaped alone and scanning resumes at the next one, so the byte 0xFF between "a" and
        // "b" prints as a\xFFb and the rest stays readable.
        if (!base::text::is_valid_utf8(std::string_view(bytes).substr(pos, sequence_length(byte)))) {
            out += hex_byte(byte);
            ++pos;
            continue;
        }
        const std::size_t start = pos;
        const char32_t c = base::text::next_code_point(bytes, pos);
        switch (c) {
            case '"':
                out += "\\\"";
                break;
            case '\\':
                out += "\\\\";
                break;
            case '\n':
                out += "\\n";
                break;
            case '\r':
                out += "\\r";
                break;
            case '\t':
                out += "\\t";
                break;
            case '\0':
                out += "\\0";
                break;
            default:
                if (c < 0x20 || (c >= 0x7F && c < 0xA0)) {
                    out += escaped_code_point(c);
                } else {
                    // next_code_point has moved pos past the character, so start to pos spans its
                    // original bytes, which are copied unchanged.
                    out.append(bytes, start, pos - start);
                }
        }
    }
    out += '"';
    return out;
}

std::string start_lines(std::uint16_t bound_port, const std::filesystem::path& db) {
    return std::string(kProgramName) + " listening on http://127.0.0.1:" + std::to_string(bound_port) +
           " (db: " + base::text::lossy_utf8(db.native()) + ")\n" +
           "Connect from a remote Plovendale via an SSH tunnel to this loopback port.\n";
}

std::string error_line(std::string_view message) {
    return std::string(kProgramName) + ": " + std::string(message) + "\n";
}

}  // namespace server
