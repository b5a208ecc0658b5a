#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <expected>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "commands/app_handle.h"
#include "commands/mcp_settings.h"
#include "base/error.h"
#include "base/json.h"
#include "core/projects/settings.h"
#include "net/connection_loop.h"
#include "net/http.h"
#include "net/http_socket.h"
#include "mcp/store_reads.h"

namespace mcp {

inline constexpr std::string_view kThreadNamePrefix = "kestrovan-mcp-";
inline constexpr std::string_view kMcpPath = "/mcp";

using Headers = std::vector<std::pair<std::string, std::string>>;

// The settings row as the server sees it. Read afresh for every `POST /mcp`, so a changed
// switch or token counts from the next request on.
class McpSettingsAccess {
public:
    virtual ~McpSettingsAccess() = default;
    virtual base::Result<McpSettings> read() = 0;
    // Stores the port the server moved to; yields the settings read back.
    virtual base::Result<McpSettings> store_port(std::int64_t port) = 0;
};

struct BoundListener {
    base::UniqueFd socket;
    std::uint16_t port = 0;
    bool moved = false;  // the configured port was taken and the system chose this one
};

// 127.0.0.1 at `port`, or at a system-chosen port when that one is in use.
std::expected<BoundListener, std::string> bind_loopback_listener_with_fallback(std::uint16_t port);

// "kestrovan-mcp-{port}"; the system keeps only its first 15 bytes.
std::string server_thread_name(std::uint16_t port);

// False when any header is named "origin": a web page on this machine must not reach agents'
// door, whatever the value.
bool mcp_origin_is_allowed(const Headers& headers);

// True when an "authorization" header is "Bearer {token}" or an "x-kestrovan-token" header is
// the token (the configured token trimmed; empty never passes). Compared in constant time.
bool mcp_token_is_authorized(const Headers& headers, std::string_view token);

// A response: the status and its JSON body, or no body at all (202 to a notification).
struct HttpAnswer {
    std::uint16_t status = 200;
    std::optional<base::Json> body;
};

// The checks in their order (origin, OPTIONS, path, method, settings, switch, token, the body's
// nesting), then the dispatcher. Runs on several workers at once.
HttpAnswer answer_request(const net::HttpRequest& request, commands::AppHandle& app, McpSettingsAccess& settings);

struct ServerContext {
    std::shared_ptr<commands::AppHandle> app;
    std::shared_ptr<McpSettingsAccess> settings;
    net::ServeConfig serve;  // request limits, workers, the bound on open connections
};

// The whole body of the server thread: serves the non-blocking `listener` on the shared
// connection loop until `stop` is requested or the listener breaks, then answers the
// connections in hand. Catches everything. The application handle and the settings access are
// used from several workers at once; the store takes its own lock.
void run_server_loop(ServerContext context, base::UniqueFd listener, std::shared_ptr<net::StopSignal> stop);

// Whether an MCP server runs and on which port. The mutex guards only the swap of the value,
// never a bind, a spawn or a request. Saving the settings form re-applies them through it.
class McpServerState final : public commands::McpSettingsApplier {
public:
    // Starts, keeps, restarts or stops the server to match `current`; yields the settings to
    // show (re-read when the port moved) or the text of why no server runs.
    std::expected<McpSettings, std::string> apply_settings(std::shared_ptr<commands::AppHandle> app,
                                                           std::shared_ptr<McpSettingsAccess> settings,
                                                           const McpSettings& current, const net::ServeConfig& serve = {});
    // The same over the settings record the desktop just read or saved, with the store the
    // application registered; yields the record to show (the port moved, when it had to).
    commands::CommandResult<core::AppSettingsSummary> apply_settings(std::shared_ptr<commands::AppHandle> app,
                                                                     const core::AppSettingsSummary& settings) override;
    // Tells the running thread to end and forgets it; does not wait. An idle thread ends at
    // once, a busy one after the connections it is serving.
    void stop();

    std::optional<std::uint16_t> running_port() const;

private:
    struct RunningMcpServer {
        std::shared_ptr<net::StopSignal> stop;
        std::uint16_t port = 0;
    };

    mutable std::mutex mutex_;
    std::optional<RunningMcpServer> running_;
};

}  // namespace mcp
