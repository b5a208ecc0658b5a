#pragma once

#include <filesystem>
#include <functional>
#include <memory>

#include "base/error.h"

namespace platform {

// Watches a folder with inotify and reports the path of every entry that is created, changed,
// removed, renamed or has its metadata changed. Recursive watches follow folders created later.
// The callback runs on the watch's own thread; it must not block for long.
class FileWatch {
public:
    using Callback = std::function<void(const std::filesystem::path&)>;

    // Fails with the system's text when inotify cannot be set up or the folder not watched.
    static base::Result<std::unique_ptr<FileWatch>> start(const std::filesystem::path& folder, bool recursive,
                                                          Callback on_path);

    virtual ~FileWatch() = default;
};

}  // namespace platform
