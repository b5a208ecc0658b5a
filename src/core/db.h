#pragma once

#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/error.h"
#include "core/projects/project_store.h"
#include "core/read/read_store.h"
#include "core/read/snapshot_cache.h"
#include "core/sessions/session_store.h"
#include "core/tasks/task_store.h"
#include "core/worktrees/worktree_store.h"
#include "core/store/base_types.h"
#include "core/store/sqlite.h"

namespace core {

// How a process that does not own the store opens it.
enum class ConnectMode {
    ReadWrite,  // migrated like the owner's open
    ReadOnly,   // nothing written, the file not even locked for writing; refused when out of date
};

// The task store handle: one writing SQLite connection behind one mutex, read-only connections
// beside it for the reads that neither write nor follow the writer, and the folder of the file.
// Every public operation takes the mutex (or one read connection) once for its whole run and
// hands the connection to `*_locked` helpers, which never lock. Neither is re-entrant: a
// public operation never calls another one while holding it.
class AppDb : public TaskStore,
              public ProjectStore,
              public SessionStore,
              public WorktreeStore,
              public ReadStore {
public:
    // Opens (creating the file, not its folder), migrates, then repairs the terminal and
    // agent-session rows a previous run of the program left behind.
    static Result<AppDb> open_path(const std::filesystem::path& path);
    // As `open_path` without the repair (the desktop application may be running meanwhile),
    // and for an existing store only: a missing file, an empty one or another program's
    // database is refused with "{path} is not a Kestrovan database" and left byte for byte as
    // it was. Read-only fails when the file would need migrating.
    static Result<AppDb> connect_path(const std::filesystem::path& path, ConnectMode mode = ConnectMode::ReadWrite);

    AppDb(AppDb&&) noexcept = default;
    AppDb& operator=(AppDb&&) noexcept = default;
    AppDb(const AppDb&) = delete;
    AppDb& operator=(const AppDb&) = delete;
    ~AppDb() = default;

    // The folder part of the path the handle was opened with: empty for a bare file name,
    // "." when the path has no parent at all.
    const std::filesystem::path& data_dir() const { return data_dir_; }

    // The connection, held under the store mutex for the life of the object.
    class Locked {
    public:
        sql::Connection& conn() { return *conn_; }
        // Kept under the same mutex as the connection whose writes it follows.
        SnapshotCache& snapshot_cache() { return *cache_; }

    private:
        friend class AppDb;
        Locked(std::mutex& mutex, sql::Connection& conn, SnapshotCache& cache)
            : lock_(mutex), conn_(&conn), cache_(&cache) {}
        std::unique_lock<std::mutex> lock_;
        sql::Connection* conn_;
        SnapshotCache* cache_;
    };
    Locked lock_conn() const { return Locked(shared_->mutex, shared_->conn, *shared_->cache); }

    // A connection for a read that writes nothing and keeps nothing: one of the handle's
    // read-only connections beside the writer, in one read transaction for the object's life,
    // so the read sees one state and never waits for a write in progress (write-ahead logging
    // lets readers run beside the writer). A handle without them (the command line's, an
    // in-memory store) reads on the writer under the store lock.
private:
    struct Shared;

public:
    class Reading {
    public:
        Reading(Reading&& other) noexcept
            : shared_(std::exchange(other.shared_, nullptr)),
              reader_(std::exchange(other.reader_, nullptr)),
              locked_(std::exchange(other.locked_, std::nullopt)) {}
        Reading& operator=(Reading&&) = delete;
        Reading(const Reading&) = delete;
        Reading& operator=(const Reading&) = delete;
        ~Reading();
        sql::Connection& conn() { return reader_ != nullptr ? reader_->conn : locked_->conn(); }

    private:
        friend class AppDb;
        struct Reader {
            sql::Connection conn;
        };
        Reading(Shared* shared, Reader* reader) : shared_(shared), reader_(reader) {}
        explicit Reading(Locked locked) : locked_(std::move(locked)) {}
        Shared* shared_ = nullptr;
        Reader* reader_ = nullptr;  // null on the writer
        std::optional<Locked> locked_;
    };
    Reading read_conn() const;

private:
    struct Shared {
        std::mutex mutex;
        sql::Connection conn;
        std::unique_ptr<SnapshotCache> cache;

        // Read-only connections, opened as reads need them, up to a few; idle ones wait here.
        std::string read_path;  // empty: the handle has none
        std::mutex readers_mutex;
        std::condition_variable reader_free;
        std::vector<std::unique_ptr<Reading::Reader>> readers;
        std::vector<Reading::Reader*> idle;
    };
    static void give_back(Shared& shared, Reading::Reader* reader);

    static Result<AppDb> open_with(const std::filesystem::path& path, bool owner);
    // The handle over an open, migrated connection; its cache follows the connection's writes.
    static AppDb over(std::unique_ptr<Shared> shared, const std::filesystem::path& path);
    static Result<AppDb> open_read_only(const std::filesystem::path& path);
    AppDb(std::unique_ptr<Shared> shared, std::filesystem::path data_dir)
        : shared_(std::move(shared)), data_dir_(std::move(data_dir)) {}

    std::unique_ptr<Shared> shared_;
    std::filesystem::path data_dir_;
};

// Each area reaches the handle it is part of.
inline AppDb& ReadStore::db() { return static_cast<AppDb&>(*this); }
inline AppDb& ProjectStore::db() { return static_cast<AppDb&>(*this); }
inline AppDb& TaskStore::db() { return static_cast<AppDb&>(*this); }
inline AppDb& SessionStore::db() { return static_cast<AppDb&>(*this); }
inline AppDb& WorktreeStore::db() { return static_cast<AppDb&>(*this); }

// The folder part of a database path, as `AppDb::data_dir` reports it.
std::filesystem::path data_dir_for(const std::filesystem::path& db_path);

// Removes every terminal row and closes agent sessions left "running" by a run of the program
// that ended without closing them. Two autocommit statements; the second is skipped when the
// first fails.
Unit clear_process_execution_terminals(sql::Connection& conn);

// The running executable's path (invalid UTF-8 replaced), or "kestrovan" when unknown.
std::string current_binary_path();

// Positive ids in order of first occurrence, repeats dropped; refuses a zero or negative id and
// an empty list.
Result<std::vector<std::int64_t>> unique_todo_ids(std::span<const std::int64_t> ids);

}  // namespace core
