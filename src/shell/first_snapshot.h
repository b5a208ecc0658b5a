#pragma once

#include <filesystem>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "core/db.h"
#include "shell/invoke.h"

namespace shell {

// The main window's first snapshot, read on a worker while the page's process starts: the page
// asks for it as soon as its script runs, and a large store takes a good part of a second to
// read. It is read through a read-only connection of its own, whose data version tells whether
// anything committed to the file since; a stale or failed read is never served.
class FirstSnapshot {
public:
    using Read = std::function<Answer(core::AppDb&)>;
    // The answer's text packed for a page that unpacks it; none when it is not worth packing.
    using Pack = std::function<std::optional<std::string>(const std::string& text)>;
    // The answer, packed too when a packer was given: the page waits for its first snapshot,
    // so it is packed while the page's process still starts.
    struct Taken {
        Answer answer;
        std::optional<std::string> packed;
    };

    FirstSnapshot() = default;
    FirstSnapshot(const FirstSnapshot&) = delete;
    FirstSnapshot& operator=(const FirstSnapshot&) = delete;

    void start(const std::filesystem::path& database, Read read, Pack pack = {});
    // The answer read at start when nothing was committed since; waits for the read when it is
    // still running. Only the first call can answer: later ones, and a stale read, get nullopt
    // and the caller reads afresh.
    std::optional<Taken> take();
    // As `take`, but only when the read has finished: nullopt, and the read left for `take`, while
    // it still runs.
    std::optional<Taken> take_if_done();

private:
    std::optional<Taken> take_locked();
    struct Done {
        std::unique_ptr<core::AppDb> reader;
        std::int64_t version = 0;
        Taken taken;
    };
    std::mutex mutex_;
    // From std::async: destroying it waits for a read still running.
    std::future<std::optional<Done>> pending_;
};

}  // namespace shell
