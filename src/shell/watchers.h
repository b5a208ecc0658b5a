#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <utility>

#include "base/error.h"
#include "commands/app_handle.h"

// Changes of the database files and of task artifacts become "todos:changed" events, so every
// window re-reads what another process (the command line, an agent) wrote.
namespace shell {

inline constexpr std::chrono::milliseconds kDatabaseQuietPeriod{300};
inline constexpr std::chrono::milliseconds kArtifactQuietPeriod{200};

// When a burst of database changes is told to the windows. A file event comes before the commit
// that wrote it is visible (SQLite publishes a commit through its mmapped -shm index, which
// inotify never reports), so the watcher reads the file's data version, which moves with every
// commit by any connection: the burst's first visible commit is told at once, and when the
// burst has gone quiet a last notice goes out if anything was committed since the last one.
// Without a version (nullopt: the file could not be read) the first change and the quiet end
// are told, so the writer's last state is always read after it is complete.
class DatabaseBurst {
public:
    explicit DatabaseBurst(std::optional<std::int64_t> version) : version_(version) {}

    // A path changed; `version` is the data version read just after. True when a notice goes
    // out now.
    bool changed(bool database, std::optional<std::int64_t> version) {
        if (!database) return false;
        pending_ = true;
        return settle(version);
    }
    // Whether a change was seen whose commit has not been told: the watcher then reads the
    // version again soon instead of waiting for the burst to go quiet.
    bool waiting() const { return pending_ && !told_in_burst_; }
    // The version read again while waiting; true when a notice goes out now.
    bool poll(std::optional<std::int64_t> version) { return waiting() && settle(version); }
    // The burst went quiet; true when its last notice goes out now. Starts the next burst.
    bool quiet(std::optional<std::int64_t> version) {
        const bool tell = version && version_ ? *version != *version_ : pending_;
        if (version) version_ = version;
        pending_ = false;
        told_in_burst_ = false;
        return tell;
    }

private:
    bool settle(std::optional<std::int64_t> version) {
        if (told_in_burst_) return false;
        if (version && version_ && *version == *version_) return false;  // not visible yet
        told_in_burst_ = true;
        if (version) {
            version_ = version;
            pending_ = false;
        }
        return true;
    }

    std::optional<std::int64_t> version_;  // as of the last notice
    bool pending_ = false;                 // a database change since the last notice
    bool told_in_burst_ = false;
};

// How often the version is read while a change waits to become visible.
inline constexpr std::chrono::milliseconds kDatabaseVersionPoll{5};

// The file name starts with "kestrovan.sqlite3" (the database and its -wal and -shm files).
bool is_database_path(const std::filesystem::path& path);

// artifacts/project-<id>/<displayId>.md: the project id and the trimmed display id.
std::optional<std::pair<std::int64_t, std::string>> parse_artifact_path(const std::filesystem::path& path);

// Emits the artifact event when the path names an existing task of the managed store.
void emit_for_path(commands::AppHandle& app, const std::filesystem::path& path);

// A running watch and its thread; dropping it stops both.
class Watcher {
public:
    virtual ~Watcher() = default;
};

// Nothing (and no error) when the app has no store yet.
base::Result<std::unique_ptr<Watcher>> spawn_database_watcher(std::shared_ptr<commands::AppHandle> app,
                                                               std::chrono::milliseconds quiet = kDatabaseQuietPeriod);
base::Result<std::unique_ptr<Watcher>> spawn_artifact_watcher(std::shared_ptr<commands::AppHandle> app,
                                                              std::chrono::milliseconds quiet = kArtifactQuietPeriod);

}  // namespace shell
