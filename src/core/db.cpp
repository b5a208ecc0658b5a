// The store handle's opens. The owner's open creates and migrates the file; a connecting
// process (the command line) opens only a file that already holds the store's tables, and
// looks first through a read-only connection so that a file it refuses is never written: an
// SQLite open for writing would switch the file to write-ahead logging and add the tables.

#include "core/db.h"

#include <system_error>
#include <unordered_set>

#include "core/store/migration.h"
#include "core/store/base_types.h"
#include "base/text.h"
#include "base/timestamp.h"

namespace core {
namespace {

// SQLite's own per-connection mutex is off: the store mutex already serialises every use.
constexpr int kOpenFlags = SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_URI | SQLITE_OPEN_NOMUTEX;
constexpr int kExistingFlags = SQLITE_OPEN_READWRITE | SQLITE_OPEN_URI | SQLITE_OPEN_NOMUTEX;
constexpr int kReadOnlyFlags = SQLITE_OPEN_READONLY | SQLITE_OPEN_URI | SQLITE_OPEN_NOMUTEX;

// The tables every version of the store has had; a file without them is not one.
constexpr std::string_view kStoreTablesSql =
    "SELECT COUNT(*) FROM sqlite_schema WHERE type = 'table' AND name IN ('projects', 'todos')";

std::string not_a_store(const std::filesystem::path& path) {
    return text::lossy_utf8(path.native()) + " is not a Kestrovan database";
}

// A read-only connection that has been able to read the schema: SQLite opens lazily, so the
// first query is where a missing, foreign or unreadable file shows.
Result<sql::Connection> open_existing_read_only(const std::filesystem::path& path, const std::string& name) {
    auto conn = TRY(sql::Connection::open(name, kReadOnlyFlags));
    TRY(conn.execute_batch("PRAGMA busy_timeout = 5000"));
    auto tables = sql::query_one(conn, kStoreTablesSql, sql::first_int64);
    if (!tables) {
        // Not an SQLite file at all reads as "file is not a database".
        if ((tables.error().sqlite_code() & 0xff) == SQLITE_NOTADB) return invalid_input(not_a_store(path));
        return fail(tables.error());
    }
    if (*tables != 2) return invalid_input(not_a_store(path));
    return conn;
}

// "file:" URI of a path, every byte outside the unreserved set and "/" percent-encoded.
std::string immutable_uri(const std::filesystem::path& path) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string uri = "file:";
    for (const char c : path.native()) {
        const auto byte = static_cast<unsigned char>(c);
        const bool plain = (byte >= 'a' && byte <= 'z') || (byte >= 'A' && byte <= 'Z') || (byte >= '0' && byte <= '9') ||
                           c == '/' || c == '-' || c == '.' || c == '_' || c == '~';
        if (plain) {
            uri += c;
        } else {
            uri += '%';
            uri += kHex[byte >> 4];
            uri += kHex[byte & 0xf];
        }
    }
    return uri + "?immutable=1";
}

// A file in write-ahead logging whose shared-memory file is missing cannot be read by a
// connection that may not create it; it is then read as immutable, which the owner's clean
// close (no log left behind) makes exact.
Result<sql::Connection> open_store_read_only(const std::filesystem::path& path) {
    auto conn = open_existing_read_only(path, path.native());
    if (!conn && conn.error().is_database()) {
        const int code = conn.error().sqlite_code() & 0xff;
        if (code == SQLITE_CANTOPEN || code == SQLITE_READONLY) return open_existing_read_only(path, immutable_uri(path));
    }
    return conn;
}

}  // namespace

std::filesystem::path data_dir_for(const std::filesystem::path& db_path) {
    // A trailing separator names no further component, so "a/b/" has the parent "a".
    std::string text = db_path.native();
    const size_t root_length = db_path.root_path().native().size();
    while (text.size() > root_length && text.back() == '/') text.pop_back();
    const std::filesystem::path trimmed(text);
    if (trimmed.empty() || trimmed.relative_path().empty()) return ".";
    return trimmed.parent_path();
}

Result<AppDb> AppDb::open_path(const std::filesystem::path& path) { return open_with(path, true); }

Result<AppDb> AppDb::connect_path(const std::filesystem::path& path, ConnectMode mode) {
    if (mode == ConnectMode::ReadOnly) return open_read_only(path);
    {
        // Looked at first without write access; closed before the real open.
        auto check = TRY(open_store_read_only(path));
    }
    auto shared = std::make_unique<Shared>();
    shared->conn = TRY(sql::Connection::open(path.native(), kExistingFlags));
    // Pages are read into the connection's own cache, not through a memory map: a fresh
    // connection's scans fault in every mapped page, which costs more than the copies, most of
    // all on a virtual machine.
    TRY(schema::migrate(shared->conn));
    return over(std::move(shared), path);
}

AppDb AppDb::over(std::unique_ptr<Shared> shared, const std::filesystem::path& path) {
    auto data_dir = data_dir_for(path);
    shared->cache = std::make_unique<SnapshotCache>(data_dir);
    shared->cache->attach(shared->conn);
    return AppDb(std::move(shared), std::move(data_dir));
}

Result<AppDb> AppDb::open_read_only(const std::filesystem::path& path) {
    auto conn = TRY(open_store_read_only(path));
    if (TRY(schema::needs_migration(conn))) {
        return fail(AppError::database(text::lossy_utf8(path.native()) +
                                       " needs an update that a read-only file cannot take; open it once with "
                                       "Plovendale as a user who may write it",
                                       SQLITE_READONLY));
    }
    auto shared = std::make_unique<Shared>();
    shared->conn = std::move(conn);
    return over(std::move(shared), path);
}

namespace {
// Enough for the window to find one free while many agents read through the MCP port (each
// request reads the settings); a read past them waits for one to be free. Each costs its own
// page cache, up to 2 MB.
constexpr std::size_t kMaxReaders = 8;
}  // namespace

AppDb::Reading::~Reading() {
    if (reader_ == nullptr) return;
    // Ends the read transaction; a read that changed nothing cannot fail to end.
    (void)reader_->conn.execute_batch("COMMIT");
    give_back(*shared_, reader_);
}

void AppDb::give_back(Shared& shared, Reading::Reader* reader) {
    {
        std::lock_guard lock(shared.readers_mutex);
        shared.idle.push_back(reader);
    }
    shared.reader_free.notify_one();
}

AppDb::Reading AppDb::read_conn() const {
    Shared& s = *shared_;
    if (s.read_path.empty()) return Reading(lock_conn());
    Reading::Reader* reader = nullptr;
    {
        std::unique_lock lock(s.readers_mutex);
        if (s.idle.empty() && s.readers.size() < kMaxReaders) {
            auto conn = sql::Connection::open(s.read_path, kReadOnlyFlags);
            if (conn && conn->execute_batch("PRAGMA busy_timeout = 5000")) {
                s.readers.push_back(std::make_unique<Reading::Reader>(Reading::Reader{std::move(*conn)}));
                s.idle.push_back(s.readers.back().get());
            }
        }
        // None could be opened: the writer serves.
        if (s.readers.empty()) {
            lock.unlock();
            return Reading(lock_conn());
        }
        s.reader_free.wait(lock, [&] { return !s.idle.empty(); });
        reader = s.idle.back();
        s.idle.pop_back();
    }
    if (!reader->conn.execute_batch("BEGIN")) {
        give_back(s, reader);
        return Reading(lock_conn());
    }
    return Reading(&s, reader);
}

Result<AppDb> AppDb::open_with(const std::filesystem::path& path, bool owner) {
    auto shared = std::make_unique<Shared>();
    // On failure the connection closes with `shared`; what the migration wrote stays.
    shared->conn = TRY(sql::Connection::open(path.native(), kOpenFlags));
    TRY(schema::migrate(shared->conn));
    if (owner) TRY(clear_process_execution_terminals(shared->conn));
    // The owner serves windows, agents and a server's workers at once: its reads get
    // connections of their own where the file is in write-ahead logging.
    if (owner) {
        const auto mode = TRY(sql::query_one(shared->conn, "PRAGMA journal_mode", sql::first_text));
        if (mode == "wal") shared->read_path = path.native();
    }
    return over(std::move(shared), path);
}

Unit clear_process_execution_terminals(sql::Connection& conn) {
    TRY(sql::execute(conn, "DELETE FROM execution_terminals"));
    TRY(sql::execute(conn,
                     "UPDATE agent_sessions SET state = 'exited', "
                     "last_activity = 'session ended when Plovendale closed', "
                     "ended_at = COALESCE(ended_at, ?1), updated_at = ?1 WHERE state = 'running'",
                     now_string()));
    return {};
}

std::string current_binary_path() {
    std::error_code ec;
    const auto path = std::filesystem::read_symlink("/proc/self/exe", ec);
    if (ec || path.empty()) return "kestrovan";
    return text::lossy_utf8(path.native());
}

Result<std::vector<std::int64_t>> unique_todo_ids(std::span<const std::int64_t> ids) {
    std::vector<std::int64_t> unique;
    std::unordered_set<std::int64_t> seen;
    for (const auto id : ids) {
        if (id <= 0) return invalid_input("todo id is required");
        if (seen.insert(id).second) unique.push_back(id);
    }
    if (unique.empty()) return invalid_input("at least one todo id is required");
    return unique;
}

}  // namespace core
