// The MCP server: its checks, its lifecycle state and its loop thread. The thread is detached
// and runs the shared connection loop (net/connection_loop), which reads and writes every
// connection without blocking and answers complete requests on its workers, several at once;
// store access goes through the store's one lock. The state's mutex guards only the swap of the
// running server's record.

#include "mcp/server.h"

#include <cstdio>
#include <exception>
#include <system_error>
#include <thread>

#include "base/text.h"
#include "commands/command_error.h"
#include "commands/events.h"
#include "mcp/json_rpc.h"
#include "mcp/task_tools.h"
#include "net/http_response.h"
#include "platform/threads.h"

namespace mcp {
namespace {

constexpr std::string_view kBrowserRefused = "browser origins are not allowed";
constexpr std::string_view kBearerPrefix = "Bearer ";

base::Json error_body(std::string_view text) { return base::Json{{"error", std::string(text)}}; }

void warn(std::string_view what) {
    std::string line = "warning: MCP server: ";
    line += what;
    line += '\n';
    std::fputs(line.c_str(), stderr);
}

// Every byte is looked at whatever the inputs, so the time taken tells nothing of how much
// of the token a guess got right.
bool constant_time_equals(std::string_view a, std::string_view b) {
    // The longer length sets the number of rounds, and the shorter input is padded with zero
    // bytes.
    const std::size_t length = a.size() > b.size() ? a.size() : b.size();
    // Unequal lengths start with a bit already set. Without it "ab" would equal "ab" followed by a
    // zero byte, since the padding XORs to 0 there.
    unsigned difference = a.size() == b.size() ? 0u : 1u;
    for (std::size_t i = 0; i < length; ++i) {
        const auto x = static_cast<unsigned char>(i < a.size() ? a[i] : 0);
        const auto y = static_cast<unsigned char>(i < b.size() ? b[i] : 0);
        // Differences are only ever added: 'a' against 'c' leaves 0x61 ^ 0x63 = 0x02, and no later
        // equal byte can clear it.
        difference |= static_cast<unsigned>(x ^ y);
    }
    return difference == 0;
}

// Keeps the record the store answered a moved port with, so the caller shows exactly that.
class StoreSettingsAccess final : public McpSettingsAccess {
public:
    explicit StoreSettingsAccess(std::shared_ptr<commands::AppHandle> app) : app_(std::move(app)) {}

    base::Result<McpSettings> read() override {
        core::AppDb* store = app_->managed_store();
        // A store that is not open becomes an ordinary error, which answer_request sends as a 500
        // instead of dereferencing null.
        if (store == nullptr) return base::fail(base::AppError::database("the task store is not open"));
        return read_mcp_settings(*store);
    }
    base::Result<McpSettings> store_port(std::int64_t port) override {
        core::AppDb* store = app_->managed_store();
        if (store == nullptr) return base::fail(base::AppError::database("the task store is not open"));
        // A failed write returns here, before moved_ is set, so moved() reports only a port that
        // was really stored.
        auto stored = TRY(store->set_mcp_port(port));
        std::lock_guard lock(mutex_);
        moved_ = stored;
        return McpSettings{stored.mcp_enabled, stored.mcp_port, stored.mcp_token};
    }
    // Empty as long as no port was stored through this object; apply_settings then falls back to
    // the record it was given.
    std::optional<core::AppSettingsSummary> moved() {
        std::lock_guard lock(mutex_);
        return moved_;
    }

private:
    std::shared_ptr<commands::AppHandle> app_;
    std::mutex mutex_;
    std::optional<core::AppSettingsSummary> moved_;
};

std::string json_answer(std::uint16_t status, base::Json value) {
    return net::json_response(status, std::move(value), net::kMcpReasonPhrases);
}

std::string wire_answer(HttpAnswer answer) {
    // The answer is taken by value so that its JSON can be moved out instead of copied. An answer
    // without a body, such as the 202, takes the plain response below with empty content.
    if (answer.body) return json_answer(answer.status, std::move(*answer.body));
    return net::http_response(answer.status, net::reason_phrase(net::kMcpReasonPhrases, answer.status), "");
}

// Sends two things: a settings event carrying both ports as data, and a notice with text for the
// user. Both results are discarded, because the server already runs on the new port and a failed
// announcement must not undo that.
void emit_port_moved(commands::AppHandle& app, std::int64_t previous, std::uint16_t port) {
    base::OrderedJson changed = base::OrderedJson::object();
    changed["changeType"] = "mcp_port_changed";
    changed["port"] = port;
    changed["previousPort"] = previous;
    (void)app.emit_to_all("settings:changed", changed);

    (void)commands::emit_notice(app, "warning", "MCP port changed",
                                "Port " + std::to_string(previous) + " was already in use, so Kestrovan moved MCP to " +
                                    std::to_string(port) + ".");
}

}  // namespace

std::expected<BoundListener, std::string> bind_loopback_listener_with_fallback(std::uint16_t port) {
    auto bound = net::bind_loopback_listener(port);
    if (bound) {
        // A nonzero port that was bound is by definition the one asked for, so only port 0 needs
        // the socket queried.
        if (port != 0) return BoundListener{std::move(*bound), port, false};
        // Port 0 asks the system to choose; the thread and the state name the chosen one.
        auto chosen = net::local_port(bound->get());
        if (!chosen) return std::unexpected("cannot read MCP listener port: " + chosen.error().message());
        return BoundListener{std::move(*bound), *chosen, false};
    }
    const std::string configured = "cannot bind MCP server on 127.0.0.1:" + std::to_string(port);
    // Only a port in use leads to the fallback. Any other bind error, such as missing permission,
    // is returned with the configured address in its text.
    if (bound.error() != std::errc::address_in_use) return std::unexpected(configured + ": " + bound.error().message());

    // With 8787 taken, binding port 0 lets the system pick, say, 50123; the result is then
    // {socket, 50123, moved = true}, and moved is what makes apply_settings store and announce the
    // port.
    auto fallback = net::bind_loopback_listener(0);
    if (!fallback) return std::unexpected(configured + ", and fallback failed: " + fallback.error().message());
    auto chosen = net::local_port(fallback->get());
    if (!chosen) return std::unexpected("cannot read fallback MCP listener port: " + chosen.error().message());
    return BoundListener{std::move(*fallback), *chosen, true};
}

std::string server_thread_name(std::uint16_t port) { return std::string(kThreadNamePrefix) + std::to_string(port); }

bool mcp_origin_is_allowed(const Headers& headers) {
    for (const auto& [name, value] : headers) {
        // Trimming and lowercasing make "Origin" and " ORIGIN " count alike, as header names are
        // case-insensitive.
        if (base::text::ascii_lower(base::text::trim(name)) == "origin") return false;
    }
    return true;
}

bool mcp_token_is_authorized(const Headers& headers, std::string_view token) {
    const std::string_view configured = base::text::trim(token);
    // An empty configured token must be refused before the loop, otherwise a token header with an
    // empty value would compare equal to it.
    if (configured.empty() || headers.empty()) return false;
    // For the token "abc" the expected value is "Bearer abc". Only header names are lowercased, so
    // the word "Bearer" and its single space must match exactly.
    const std::string bearer = std::string(kBearerPrefix) + std::string(configured);
    bool accepted = false;
    // Every header is compared, so the answer's timing does not tell which one matched.
    for (const auto& [raw_name, raw_value] : headers) {
        const std::string name = base::text::ascii_lower(base::text::trim(raw_name));
        if (name.empty()) continue;
        const std::string_view value = base::text::trim(raw_value);
        // The |= evaluates its right side even when a match was already found, unlike ||, so the
        // comparison is never skipped.
        if (name == "authorization") accepted |= constant_time_equals(value, bearer);
        if (name == "x-kestrovan-token") accepted |= constant_time_equals(value, configured);
    }
    return accepted;
}

HttpAnswer answer_request(const net::HttpRequest& request, commands::AppHandle& app, McpSettingsAccess& settings) {
    if (!mcp_origin_is_allowed(request.headers)) return {403, error_body(kBrowserRefused)};
    if (request.method == "OPTIONS") return {403, error_body(kBrowserRefused)};
    if (request.path != kMcpPath) return {404, error_body("not found")};
    if (request.method != "POST") return {405, error_body("method not allowed")};

    // Settings are read only after the checks that need nothing but the request, so a wrong path
    // or method costs no store access.
    auto current = settings.read();
    if (!current) return {500, error_body(current.error().message())};
    if (!current->enabled) return {503, error_body("MCP server disabled")};
    // The token is checked before the body is looked at, so an unauthorized caller gets 401
    // whatever it sent.
    if (!mcp_token_is_authorized(request.headers, current->token)) return {401, error_body("unauthorized")};
    // Nesting is checked on the raw text, before handle_json_rpc parses it.
    if (auto refusal = net::json_depth_refusal(request.body)) return {refusal->status, error_body(refusal->text)};

    auto outcome = handle_json_rpc(app, request.body);
    // A failed call still travels as HTTP 200; the error object in the body carries the failure.
    // Other statuses are kept for requests that never reached the dispatcher.
    if (!outcome) return {200, failure_envelope(std::move(outcome.error()))};
    // Two layers are unwrapped: the expected says whether the call succeeded, the optional inside
    // whether there is anything to send. A notification succeeds with nothing.
    if (!*outcome) return {202, std::nullopt};
    return {200, std::move(**outcome)};
}

void run_server_loop(ServerContext context, base::UniqueFd listener, std::shared_ptr<net::StopSignal> stop) {
    // An exception leaving a thread's function would end the whole process, so both handlers below
    // turn it into a warning and let the thread finish.
    try {
        const net::ServeHandlers handlers{
            .answer =
                [&](net::HttpRequest request) {
                    // The HTTP version is judged ahead of every check in answer_request. The
                    // lambda captures context by reference, which holds because context lives in
                    // this frame until serve_connections has returned.
                    if (auto refusal = net::version_refusal(request)) {
                        return json_answer(refusal->status, error_body(refusal->text));
                    }
                    return wire_answer(answer_request(request, *context.app, *context.settings));
                },
            .refuse = [](std::uint16_t status, std::string_view text) { return json_answer(status, error_body(text)); },
            .warn = warn,
        };
        // The loop closes the listener when it ends, so the port is given back before the shell
        // handle is, and whoever sees the handle let go can bind it again.
        const auto outcome = net::serve_connections(std::move(listener), *stop, context.serve, handlers);
        if (outcome.listener_failed) warn("accept failed: " + outcome.error.message());
    } catch (const std::exception& e) {
        warn(std::string("server loop ended: ") + e.what());
    } catch (...) {
        warn("server loop ended");
    }
}

std::expected<McpSettings, std::string> McpServerState::apply_settings(std::shared_ptr<commands::AppHandle> app,
                                                                       std::shared_ptr<McpSettingsAccess> settings,
                                                                       const McpSettings& current,
                                                                       const net::ServeConfig& serve) {
    if (!current.enabled) {
        stop();
        return current;
    }
    // The range is checked before narrowing, since a cast would turn 70000 into 4464 and bind a
    // different port. Returning ahead of stop() also leaves a server that is already running
    // untouched.
    if (current.port < 0 || current.port > 65535)
        return std::unexpected("invalid MCP port: " + std::to_string(current.port));
    const auto configured = static_cast<std::uint16_t>(current.port);
    {
        std::lock_guard lock(mutex_);
        // The same port needs no restart even when the token changed, because each request reads
        // the settings afresh. The lock ends with this block, as stop() takes the same
        // non-recursive mutex.
        if (running_ && running_->port == configured) return current;
    }
    // The old server is told to end before the new port is bound. From here on, a failure leaves
    // no server recorded as running.
    stop();

    auto bound = TRY(bind_loopback_listener_with_fallback(configured));
    if (const auto ec = net::set_nonblocking(bound.socket.get(), true)) {
        return std::unexpected("cannot configure MCP listener: " + ec.message());
    }
    McpSettings result = current;
    // The new port is stored before the thread starts. If storing fails, the call returns with no
    // server started, so clients are never served on a port the settings do not show.
    if (bound.moved) result = TRY(commands::as_command_result(settings->store_port(bound.port)));

    auto signal = net::StopSignal::create();
    if (!signal) return std::unexpected("cannot start MCP server thread: " + signal.error().message());
    // Shared by the thread, which watches it, and by running_, through which stop() raises it;
    // either side may let go first.
    std::shared_ptr<net::StopSignal> flag = std::move(*signal);
    auto thread = platform::start_named_thread(
        server_thread_name(bound.port),
        [context = ServerContext{app, std::move(settings), serve}, socket = std::move(bound.socket), flag]() mutable {
            run_server_loop(std::move(context), std::move(socket), std::move(flag));
        });
    if (!thread) return std::unexpected("cannot start MCP server thread: " + thread.error().message());
    // Once detached the thread cannot be joined, so the stop signal recorded next is the remaining
    // way to end it.
    thread->detach();
    {
        std::lock_guard lock(mutex_);
        running_ = RunningMcpServer{flag, bound.port};
    }
    // Announced last, when the thread runs and running_port() already gives the new port.
    if (bound.moved) emit_port_moved(*app, current.port, bound.port);
    return result;
}

commands::CommandResult<core::AppSettingsSummary> McpServerState::apply_settings(
    std::shared_ptr<commands::AppHandle> app, const core::AppSettingsSummary& settings) {
    auto access = std::make_shared<StoreSettingsAccess>(app);
    // The access object is kept here as well as handed to the server, so its moved record can be
    // asked for after the call.
    TRY(apply_settings(std::move(app), access, McpSettings{settings.mcp_enabled, settings.mcp_port, settings.mcp_token}));
    // The stored record is returned whole when the port moved; otherwise the caller's own record
    // still holds and is handed back.
    return access->moved().value_or(settings);
}

void McpServerState::stop() {
    std::optional<RunningMcpServer> taken;
    {
        std::lock_guard lock(mutex_);
        // The record is taken out under the lock and signalled outside it. A second stop() finds
        // nothing and does nothing.
        taken = std::exchange(running_, std::nullopt);
    }
    if (taken) taken->stop->request();
}

std::optional<std::uint16_t> McpServerState::running_port() const {
    std::lock_guard lock(mutex_);
    if (!running_) return std::nullopt;
    return running_->port;
}

}  // namespace mcp
