// The task server: its guard, its two routes and its loop thread. Connections are read and
// written by the shared connection loop (net/connection_loop); complete requests are answered
// on its workers, several at once, and every store operation still takes the store's one lock.
// The thread owns the listener and the dispatch (with the store) and drops them when it ends.

#include "server/loopback_server.h"

#include <cstdio>
#include <exception>

#include "base/text.h"
#include "net/http_response.h"
#include "platform/threads.h"

namespace server {
namespace {

base::Json failure(std::string text) { return base::Json{{"error", std::move(text)}, {"ok", false}}; }

std::string json_answer(std::uint16_t status, base::Json value) {
    return net::json_response(status, std::move(value), net::kTaskServerReasonPhrases);
}

// The line is put together first and written with one fputs call, so warnings from several threads
// do not mix within a line.
void warn(std::string_view what) {
    std::string line = "warning: task server: ";
    line += what;
    line += '\n';
    std::fputs(line.c_str(), stderr);
}

// Without a '?' find gives npos and substr keeps the whole path; "/command?x=1" becomes
// "/command".
std::string_view path_without_query(std::string_view path) { return path.substr(0, path.find('?')); }

bool host_is_loopback(std::string_view value) {
    const std::size_t colon = value.rfind(':');
    const std::string_view host = colon == std::string_view::npos ? value : value.substr(0, colon);
    return host == "127.0.0.1" || base::text::ascii_iequals(host, "localhost");
}

}  // namespace

RunningServer::RunningServer(std::shared_ptr<net::StopSignal> stop, std::thread thread, std::uint16_t port,
                             std::string thread_name)
    : stop_(std::move(stop)), thread_(std::move(thread)), port_(port), thread_name_(std::move(thread_name)) {}

// The server held so far is stopped and joined first, because assigning over a joinable
// std::thread ends the process. Without the self check, assigning a handle to itself would stop
// its own server.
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

// The request must precede the join, or the join would wait for a loop nobody told to end. A
// repeated call, or one on a moved-from handle, finds no thread left to join. The loop thread must
// not call this, since it cannot join itself.
void RunningServer::stop() {
    if (stop_) stop_->request();
    if (thread_ && thread_->joinable()) thread_->join();
    thread_.reset();
}

// Joins without requesting a stop, so it blocks until the loop ends for some other reason. The
// destructor's later stop() then has nothing to join.
void RunningServer::wait() && {
    if (thread_ && thread_->joinable()) thread_->join();
    thread_.reset();
}

// Names are compared in lower case, so the headers must arrive with lowered names. The scan goes
// on after a Host is found because an Origin further down still refuses the request. A request
// with no Host is allowed.
bool request_is_allowed(const std::vector<std::pair<std::string, std::string>>& headers) {
    const std::string* host = nullptr;
    for (const auto& [name, value] : headers) {
        if (name == "origin") return false;
        if (host == nullptr && name == "host") host = &value;
    }
    return host == nullptr || host_is_loopback(*host);
}

// The header guard comes before routing, so it covers /health and unknown paths too. A known path
// with the wrong method, such as GET /command, falls through to the 404.
net::HttpAnswer answer_request(const net::HttpRequest& request, CommandDispatch& dispatch) {
    const auto answer = [](std::uint16_t status, std::string body) {
        // The answer text goes to the socket as it was made, a large one uncopied.
        return net::http_answer(status, net::reason_phrase(net::kTaskServerReasonPhrases, status), std::move(body));
    };
    const auto json = [](base::Json value) { return base::dump_compact(value); };
    if (!request_is_allowed(request.headers)) return answer(403, json(failure(std::string(kRefusedText))));
    const std::string_view path = path_without_query(request.path);
    if (request.method == "POST" && path == "/command") {
        // Nesting is checked before handle_command parses the body, and a refusal keeps the status
        // the check gave it.
        if (auto refusal = net::json_depth_refusal(request.body)) {
            return answer(refusal->status, json(failure(std::move(refusal->text))));
        }
        auto handled = handle_command(dispatch, request.body);
        const std::uint16_t status = handled.ok ? 200 : 400;
        // A snapshot answer leaves its text empty and carries a body source instead, so this case
        // must be taken before the text is sent.
        if (handled.body) {
            return net::http_answer(status, net::reason_phrase(net::kTaskServerReasonPhrases, status),
                                    std::move(handled.body));
        }
        return answer(status, std::move(handled.text));
    }
    if (request.method == "GET" && path == "/health") {
        return answer(200, json(base::Json{{"name", "plovendale-server"}, {"ok", true}, {"version", "0.1.0"}}));
    }
    return answer(404, json(failure("not found")));
}

// Nothing may be thrown out of here: an exception leaving a thread's function ends the process.
// The handlers refer to this call's own dispatch, which workers call without a lock, so the
// callable must bear concurrent calls.
void accept_loop(base::UniqueFd listener, std::shared_ptr<net::StopSignal> stop, CommandDispatch dispatch,
                 ServerConfig config) {
    try {
        const net::ServeHandlers handlers{
            .answer =
                [&](net::HttpRequest request) -> net::HttpAnswer {
                    if (auto refusal = net::version_refusal(request)) {
                        return json_answer(refusal->status, failure(std::move(refusal->text)));
                    }
                    return answer_request(request, dispatch);
                },
            .refuse = [](std::uint16_t status, std::string_view text) {
                return json_answer(status, failure(std::string(text)));
            },
            .warn = warn,
        };
        (void)net::serve_connections(std::move(listener), *stop, config, handlers);
    } catch (const std::exception& e) {
        warn(std::string("accept loop ended: ") + e.what());
    } catch (...) {
        warn("accept loop ended");
    }
}

// Binding happens on the caller's thread, so a port in use is returned as an error before any
// thread exists. For port 0 the system picks one, and the port read back is what the handle and
// the thread name carry.
std::expected<RunningServer, std::error_code> spawn(CommandDispatch dispatch, std::uint16_t port, ServerConfig config) {
    auto listener = TRY(net::bind_loopback_listener(port));
    const auto bound = TRY(net::local_port(listener.get()));
    if (const auto ec = net::set_nonblocking(listener.get(), true)) return std::unexpected(ec);

    auto stop = TRY(net::StopSignal::create());
    std::string name = std::string(kThreadNamePrefix) + std::to_string(bound);
    // The stop signal is copied, since the returned handle shares it; the listener and dispatch
    // are moved, so they belong to the thread alone. The lambda is mutable so that it can move
    // them on into accept_loop.
    auto body = [socket = std::move(listener), stop, dispatch = std::move(dispatch),
                 config = std::move(config)]() mutable {
        accept_loop(std::move(socket), std::move(stop), std::move(dispatch), std::move(config));
    };
    auto thread = TRY(platform::start_named_thread(name, std::move(body)));
    return RunningServer(std::move(stop), std::move(thread), bound, std::move(name));
}

}  // namespace server
