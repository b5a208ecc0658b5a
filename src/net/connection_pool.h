#pragma once

#include <atomic>
#include <cstddef>
#include <expected>
#include <functional>
#include <memory>
#include <string_view>
#include <system_error>

#include "base/unique_fd.h"

namespace net {

// A server's stop request: a flag, and a descriptor that becomes readable once it is set, so
// an accept loop can wait on its listener and on the stop together. Shared between the owner
// and the thread; `request` may be called from any thread, any number of times.
class StopSignal {
public:
    static std::expected<std::shared_ptr<StopSignal>, std::error_code> create();

    void request();
    bool requested() const { return requested_.load(std::memory_order_acquire); }
    int fd() const { return event_.get(); }

    explicit StopSignal(base::UniqueFd event) : event_(std::move(event)) {}

private:
    std::atomic<bool> requested_{false};
    base::UniqueFd event_;
};

inline constexpr std::size_t kDefaultConnectionWorkers = 16;

// Serves one accepted connection to its end. Runs on a worker thread, several at once; it must
// catch what it throws (a throw that escapes is caught, reported, and the connection closed).
using ConnectionHandler = std::function<void(base::UniqueFd connection)>;
using WarningSink = std::function<void(std::string_view text)>;

struct ServeOutcome {
    bool listener_failed = false;  // false: the stop was requested
    std::error_code error;
};

// Accepts on the non-blocking `listener` until `stop` is requested or the listener breaks,
// serving connections on at most `workers` threads (the calling thread among them). With every
// thread busy no connection is taken: further clients wait in the listen queue. There is no
// sleep between looks: one thread waits in poll on the listener and the stop, and serves the
// connection it accepts itself.
//
// Returns only after every thread has finished the connection it holds and been joined.
ServeOutcome serve_connections(int listener, const StopSignal& stop, const ConnectionHandler& handler,
                               std::size_t workers, const WarningSink& warn);

}  // namespace net
