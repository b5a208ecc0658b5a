// The task server: its guard, its two routes, its writer and its accept thread. Connections
// are served by the shared worker pool (net/connection_pool), several at once, each with its
// own read deadline and send time-out; every store operation still takes the store's one lock.
// The thread owns the listener and the dispatch (with the store) and drops them when it ends.

#include "server/loopback_server.h"

#include <pthread.h>

#include <cstdio>
#include <exception>

#include "base/text.h"

namespace server {
namespace {

// A peer refused for a request over a limit may still be sending; reading its surplus away for
// a moment lets the 400 answer reach it instead of a reset.
constexpr std::chrono::milliseconds kLingerAfterOversizedRequest{1000};
// The system keeps 15 bytes of a thread name.
constexpr std::size_t kSystemThreadNameBytes = 15;

base::Json failure(std::string text) { return base::Json{{"error", std::move(text)}, {"ok", false}}; }

void warn(std::string_view what) {
    std::string line = "warning: task server: ";
    line += what;
    line += '\n';
    std::fputs(line.c_str(), stderr);
}

std::string_view path_without_query(std::string_view path) { return path.substr(0, path.find('?')); }

bool host_is_loopback(std::string_view value) {
    const std::size_t colon = value.rfind(':');
    const std::string_view host = colon == std::string_view::npos ? value : value.substr(0, colon);
    return host == "127.0.0.1" || base::text::ascii_iequals(host, "localhost");
}

void serve_connection(base::UniqueFd connection, CommandDispatch& dispatch, const ServerConfig& config) {
    const int fd = connection.get();
    (void)net::set_nonblocking(fd, false);
    (void)net::set_send_timeout(fd, config.limits.read_timeout);
    auto request = net::read_http_request(fd, config.limits);
    if (request) {
        if (auto refusal = net::version_refusal(*request)) {
            (void)write_json(fd, refusal->status, failure(std::move(refusal->text)));
            net::finish_connection(std::move(connection), std::chrono::milliseconds(0));
            return;
        }
    } else {
        (void)write_json(fd, 400, failure(request.error().message()));
        // Only a request over a limit leaves a peer that may still be sending; a silent or
        // broken one gets no more time.
        const bool over_limit = request.error().is_invalid_input();
        net::finish_connection(std::move(connection),
                               over_limit ? kLingerAfterOversizedRequest : std::chrono::milliseconds(0));
        return;
    }
    auto [status, body] = answer_request(*request, dispatch);
    (void)net::write_http_response(fd, status, reason_phrase(status), body);
    body = std::string();
    net::finish_connection(std::move(connection), std::chrono::milliseconds(0));
}

}  // namespace

RunningServer::RunningServer(std::shared_ptr<net::StopSignal> stop, std::thread thread, std::uint16_t port,
                             std::string thread_name)
    : stop_(std::move(stop)), thread_(std::move(thread)), port_(port), thread_name_(std::move(thread_name)) {}

RunningServer& RunningServer::operator=(RunningServer&& other) noexcept {
    if (this != &other) {
        stop();
        stop_ = std::move(other.stop_);
        thread_ = std::move(other.thread_);
        other.thread_.reset();
        port_ = other.port_;
        thread_name_ = std::move(other.thread_name_);
    }
    return *this;
}

RunningServer::~RunningServer() { stop(); }

void RunningServer::stop() {
    if (stop_) stop_->request();
    if (thread_ && thread_->joinable()) thread_->join();
    thread_.reset();
}

void RunningServer::wait() && {
    if (thread_ && thread_->joinable()) thread_->join();
    thread_.reset();
}

bool request_is_allowed(const std::vector<std::pair<std::string, std::string>>& headers) {
    const std::string* host = nullptr;
    for (const auto& [name, value] : headers) {
        if (name == "origin") return false;
        if (host == nullptr && name == "host") host = &value;
    }
    return host == nullptr || host_is_loopback(*host);
}

std::string_view reason_phrase(std::uint16_t status) {
    switch (status) {
        case 400:
            return "Bad Request";
        case 403:
            return "Forbidden";
        case 404:
            return "Not Found";
        case 505:
            return "HTTP Version Not Supported";
        default:
            return "OK";
    }
}

base::Unit write_json(int connection, std::uint16_t status, base::Json value) {
    const std::string body = base::dump_compact(value);
    value = nullptr;
    return net::write_http_response(connection, status, reason_phrase(status), body);
}

std::pair<std::uint16_t, std::string> answer_request(const net::HttpRequest& request, CommandDispatch& dispatch) {
    const auto json = [](base::Json value) { return base::dump_compact(value); };
    if (!request_is_allowed(request.headers)) return {403, json(failure(std::string(kRefusedText)))};
    const std::string_view path = path_without_query(request.path);
    if (request.method == "POST" && path == "/command") {
        auto answer = handle_command(dispatch, request.body);
        return {answer.ok ? 200 : 400, std::move(answer.text)};
    }
    if (request.method == "GET" && path == "/health") {
        return {200, json(base::Json{{"name", "plovendale-server"}, {"ok", true}, {"version", "0.1.0"}})};
    }
    return {404, json(failure("not found"))};
}

void accept_loop(base::UniqueFd listener, std::shared_ptr<net::StopSignal> stop, CommandDispatch dispatch,
                 ServerConfig config) {
    try {
        const net::ConnectionHandler handler = [&](base::UniqueFd connection) {
            serve_connection(std::move(connection), dispatch, config);
        };
        (void)net::serve_connections(listener.get(), *stop, handler, config.workers, warn);
    } catch (const std::exception& e) {
        warn(std::string("accept loop ended: ") + e.what());
    } catch (...) {
        warn("accept loop ended");
    }
}

std::expected<RunningServer, std::error_code> spawn(CommandDispatch dispatch, std::uint16_t port, ServerConfig config) {
    auto listener = TRY(net::bind_loopback_listener(port));
    const auto bound = TRY(net::local_port(listener.get()));
    if (const auto ec = net::set_nonblocking(listener.get(), true)) return std::unexpected(ec);

    auto stop = TRY(net::StopSignal::create());
    std::string name = std::string(kThreadNamePrefix) + std::to_string(bound);
    try {
        std::thread thread([socket = std::move(listener), stop, dispatch = std::move(dispatch),
                            config = std::move(config)]() mutable {
            accept_loop(std::move(socket), std::move(stop), std::move(dispatch), std::move(config));
        });
        // Named from here so the name is in place once spawn returns; a failure only loses the name.
        pthread_setname_np(thread.native_handle(), name.substr(0, kSystemThreadNameBytes).c_str());
        return RunningServer(std::move(stop), std::move(thread), bound, std::move(name));
    } catch (const std::system_error& e) {
        return std::unexpected(e.code());
    }
}

}  // namespace server
