#pragma once

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <system_error>

#include "base/unique_fd.h"
#include "net/http.h"
#include "net/http_response.h"

namespace net {

// A server's stop request: a flag, and a descriptor that becomes readable once it is set, so
// a loop can wait on its connections and on the stop together. Shared between the owner and
// the thread; `request` may be called from any thread, any number of times.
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

struct ServeConfig {
    HttpLimits limits;
    // Threads that answer complete requests; reading and writing never take one.
    std::size_t workers = 16;
    // Connections held open at once; when full, the one idle longest is closed to make room.
    // Lowered to what the process's descriptor limit leaves.
    std::size_t max_connections = 4096;
    // Request bodies held at once, between their head and their answer (as many as 16 workers
    // held before); a body that does not fit waits, unread, until one is answered.
    std::uint64_t max_body_bytes_in_flight = 1ull << 30;
    // After refusing a request over a limit, how long its surplus input is read away, so the
    // answer reaches a peer that is still sending instead of being lost to a reset.
    std::chrono::milliseconds linger_after_refusal{1000};
};

struct ServeHandlers {
    // The bytes that answer a complete request (its body decoded), whole or as head and body.
    // Runs on a worker thread, several at once; an exception that escapes is reported and the
    // connection closed.
    std::function<HttpAnswer(HttpRequest request)> answer;
    // The bytes that refuse a request that could not be read (status 400 and the reader's text).
    // Runs on the loop's thread, so it must be quick.
    std::function<std::string(std::uint16_t status, std::string_view text)> refuse;
    std::function<void(std::string_view text)> warn;
};

struct ServeOutcome {
    bool listener_failed = false;  // false: the stop was requested
    std::error_code error;
};

// Serves the non-blocking `listener` on the calling thread until `stop` is requested or the
// listener breaks: one epoll loop accepts, reads each request as its bytes arrive (within the
// limits and the whole-request deadline) and writes each answer as the peer takes it; only a
// complete request goes to a worker. A silent, trickling or half-sent connection costs a
// descriptor and the bytes it has sent, nothing more.
//
// On the stop the listener is closed at once, and so is every connection that has sent
// nothing; the others are answered (or reach their deadline) first. Returns after that, with
// every worker joined.
ServeOutcome serve_connections(base::UniqueFd listener, const StopSignal& stop, const ServeConfig& config,
                               const ServeHandlers& handlers);

}  // namespace net
