/*
 * Reads an answer from the database on a worker thread ahead of its being asked for, and hands it
 * out once if the data version has not moved. start leaves a future in pending_; the worker keeps
 * its connection open inside the result, because take_locked asks that same connection for the
 * version again. mutex_ guards pending_, and both public takes hold it while they call
 * take_locked.
 */
#include "shell/first_snapshot.h"

#include <chrono>
#include <utility>

namespace shell {

void FirstSnapshot::start(const std::filesystem::path& database, Read read, Pack pack) {
    std::lock_guard lock(mutex_);
    pending_ = std::async(std::launch::async, [database, read = std::move(read),
                                               pack = std::move(pack)]() -> std::optional<Done> {
        auto reader = core::AppDb::connect_path(database, core::ConnectMode::ReadOnly);
        if (!reader) return std::nullopt;
        Done done{std::make_unique<core::AppDb>(std::move(*reader)), 0, {}};
        // The version is noted before the read, so a commit during the read also shows as a
        // difference later.
        auto version = done.reader->data_version();
        if (!version) return std::nullopt;
        done.version = *version;
        done.taken.answer = read(*done.reader);
        if (pack && done.taken.answer) done.taken.packed = pack(*done.taken.answer);
        return done;
    });
}

std::optional<FirstSnapshot::Taken> FirstSnapshot::take() {
    std::lock_guard lock(mutex_);
    return take_locked();
}

std::optional<FirstSnapshot::Taken> FirstSnapshot::take_if_done() {
    std::lock_guard lock(mutex_);
    if (!pending_.valid() || pending_.wait_for(std::chrono::seconds(0)) != std::future_status::ready) return std::nullopt;
    return take_locked();
}

std::optional<FirstSnapshot::Taken> FirstSnapshot::take_locked() {
    if (!pending_.valid()) return std::nullopt;
    auto done = pending_.get();
    if (!done || !done->taken.answer) return std::nullopt;
    const auto now = done->reader->data_version();
    if (!now || *now != done->version) return std::nullopt;
    return std::move(done->taken);
}

}  // namespace shell
