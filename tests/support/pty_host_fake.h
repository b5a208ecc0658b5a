/*
 * Emitting threads append events under a mutex and signal a condition variable; the test copies
 * the list or blocks until a predicate over it holds.
 */
#pragma once

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "base/json.h"
#include "pty/pty_host.h"

namespace test_support {

// Records the terminal threads' events and lets a test wait for one.
class RecordingPtyHost final : public pty::PtyHost {
public:
    struct Event {
        std::string name;
        base::OrderedJson payload;
    };

    explicit RecordingPtyHost(core::AppDb* store = nullptr) : store_(store) {}

    std::expected<void, std::string> emit_to_all(std::string_view event, const base::OrderedJson& payload) override {
        {
            std::lock_guard lock(mutex_);
            events_.push_back({std::string(event), payload});
        }
        // Notified after the lock's scope ends, so a woken waiter need not block on a mutex still
        // held here.
        changed_.notify_all();
        return {};
    }
    core::AppDb* managed_store() override { return store_; }

    std::vector<Event> events() const {
        std::lock_guard lock(mutex_);
        return events_;
    }

    // Waits (generously) until `done` holds over the recorded events.
    bool wait_for(const std::function<bool(const std::vector<Event>&)>& done,
                  std::chrono::milliseconds limit = std::chrono::seconds(30)) const {
        std::unique_lock lock(mutex_);
        // `done` runs with the mutex held, so it must not call `events()`. It is tested before
        // sleeping, so earlier events count; false means it still failed at the limit.
        return changed_.wait_for(lock, limit, [&] { return done(events_); });
    }

private:
    // Not deleted here; null unless a test passes a store.
    core::AppDb* store_;
    mutable std::mutex mutex_;
    mutable std::condition_variable changed_;
    std::vector<Event> events_;
};

}  // namespace test_support
