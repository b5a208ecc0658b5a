#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

#include "base/error.h"
#include "base/json.h"
#include "net/connection_loop.h"
#include "net/http.h"
#include "net/http_socket.h"
#include "server/command_handler.h"
#include "server/dispatch.h"

namespace server {

inline constexpr std::string_view kThreadNamePrefix = "plovendale-server-";
inline constexpr std::string_view kRefusedText = "browser / cross-origin requests are not allowed";

// Request limits, workers and the bound on open connections.
using ServerConfig = net::ServeConfig;

// The loop thread of a started server. Dropping it (or `stop`) requests the stop and joins
// the thread, which sees the request at once and ends after the connections in hand.
class RunningServer {
public:
    RunningServer(std::shared_ptr<net::StopSignal> stop, std::thread thread, std::uint16_t port,
                  std::string thread_name);
    RunningServer(RunningServer&&) noexcept = default;
    RunningServer& operator=(RunningServer&& other) noexcept;
    RunningServer(const RunningServer&) = delete;
    RunningServer& operator=(const RunningServer&) = delete;
    ~RunningServer();

    std::uint16_t port() const { return port_; }
    // "plovendale-server-{port}"; the system's own thread name holds only its first 15 bytes.
    const std::string& thread_name() const { return thread_name_; }

    void stop();
    // Waits until the accept loop ends by itself; does not request the stop.
    void wait() &&;

private:
    std::shared_ptr<net::StopSignal> stop_;
    std::optional<std::thread> thread_;
    std::uint16_t port_ = 0;
    std::string thread_name_;
};

// True unless the headers carry an Origin header (any value), or the first Host header names
// something other than 127.0.0.1 or localhost: a web page on this machine must not reach the port.
// (The reader already refuses a request with two Host headers.)
bool request_is_allowed(const std::vector<std::pair<std::string, std::string>>& headers);

// The answer to one request (guard, then routes): its status, and a compact JSON body. Runs on
// several workers at once.
net::HttpAnswer answer_request(const net::HttpRequest& request, CommandDispatch& dispatch);

// The thread body: serves the non-blocking `listener` on the shared connection loop until
// `stop` is requested or the listener fails; returns after the connections in hand are
// answered. Catches everything it runs. `dispatch` is called from several workers at once: the
// store it runs on takes its own lock.
void accept_loop(base::UniqueFd listener, std::shared_ptr<net::StopSignal> stop, CommandDispatch dispatch,
                 ServerConfig config);

// Binds 127.0.0.1:`port` (0: the system chooses) and starts the accept thread, which owns
// `dispatch` from then on and drops it when it ends (after its workers).
std::expected<RunningServer, std::error_code> spawn(CommandDispatch dispatch, std::uint16_t port,
                                                    ServerConfig config = {});

// The same over a store handle and a command table; the store moves into the thread. Its
// operations run on several workers at once, so it must be safe to share between threads.
template <typename Store>
std::expected<RunningServer, std::error_code> spawn(Store store, std::uint16_t port,
                                                    std::span<const CommandEntry<Store>> table,
                                                    ServerConfig config = {}) {
    return spawn(
        CommandDispatch([store = std::move(store), table](std::string_view name, const base::Json& args) mutable {
            return dispatch(table, store, name, args);
        }),
        port, std::move(config));
}

}  // namespace server
