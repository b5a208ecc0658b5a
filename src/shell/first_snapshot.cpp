#include "shell/first_snapshot.h"

#include <chrono>
#include <utility>

namespace shell {

void FirstSnapshot::start(const std::filesystem::path& database, Read read) {
    std::lock_guard lock(mutex_);
    pending_ = std::async(std::launch::async, [database, read = std::move(read)]() -> std::optional<Done> {
        auto reader = core::AppDb::connect_path(database, core::ConnectMode::ReadOnly);
        if (!reader) return std::nullopt;
        Done done{std::make_unique<core::AppDb>(std::move(*reader)), 0, {}};
        auto version = done.reader->data_version();
        if (!version) return std::nullopt;
        done.version = *version;
        done.answer = read(*done.reader);
        return done;
    });
}

std::optional<Answer> FirstSnapshot::take() {
    std::lock_guard lock(mutex_);
    return take_locked();
}

std::optional<Answer> FirstSnapshot::take_if_done() {
    std::lock_guard lock(mutex_);
    if (!pending_.valid() || pending_.wait_for(std::chrono::seconds(0)) != std::future_status::ready) return std::nullopt;
    return take_locked();
}

std::optional<Answer> FirstSnapshot::take_locked() {
    if (!pending_.valid()) return std::nullopt;
    auto done = pending_.get();
    if (!done || !done->answer) return std::nullopt;
    const auto now = done->reader->data_version();
    if (!now || *now != done->version) return std::nullopt;
    return std::move(done->answer);
}

}  // namespace shell
