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

// When a burst of database changes is told to the windows: at its first change, so a write by
// another process shows at once, and once more when the burst has gone quiet, so the state the
// writer left (its last commit, and the shared-memory index that inotify never reports) is
// always read after it is complete. Changes in between are coalesced into that last notice.
class DatabaseBurst {
public:
    // A path changed inside the burst; true when a notice goes out now.
    bool changed(bool database) {
        if (!database || told_) return false;
        told_ = true;
        return true;
    }
    // The burst went quiet; true when its last notice goes out now. Starts the next burst.
    bool quiet() { return std::exchange(told_, false); }

private:
    bool told_ = false;
};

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
