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

Result<AppDb> AppDb::connect_path(const std::filesystem::path& path) { return open_with(path, false); }

Result<AppDb> AppDb::open_with(const std::filesystem::path& path, bool owner) {
    auto shared = std::make_unique<Shared>();
    // On failure the connection closes with `shared`; what the migration wrote stays.
    shared->conn = TRY(sql::Connection::open(path.native(), kOpenFlags));
    // A connecting process is short-lived and its open scans whole tables: reading one page at a
    // time costs a system call each, reading through a memory map does not. The owner keeps its
    // own cache warm for its whole run and its memory to what it allocates.
    if (!owner) TRY(shared->conn.execute_batch("PRAGMA mmap_size = 268435456"));
    TRY(schema::migrate(shared->conn));
    if (owner) TRY(clear_process_execution_terminals(shared->conn));
    return AppDb(std::move(shared), data_dir_for(path));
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
