#include "cli/control_client.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>

#include "core/text.h"

namespace cli {
namespace {

// Closes the stream on every path out of the exchange.
class Socket {
public:
    explicit Socket(int fd) : fd_(fd) {}
    ~Socket() {
        if (fd_ >= 0) ::close(fd_);
    }
    Socket(const Socket&) = delete;
    Socket& operator=(const Socket&) = delete;
    int fd() const { return fd_; }

private:
    int fd_;
};

// A time-out shows up as "would block" (or, for connect, "in progress"); say what it is.
std::string os_error_text(int err) {
    if (err == EAGAIN || err == EWOULDBLOCK || err == EINPROGRESS) err = ETIMEDOUT;
    return std::generic_category().message(err);
}

bool has_control_character(std::string_view text) {
    for (char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte < 0x20 || byte == 0x7F) return true;
    }
    return false;
}

bool set_timeouts(int fd, std::chrono::milliseconds timeout) {
    timeval tv{};
    tv.tv_sec = static_cast<time_t>(timeout.count() / 1000);
    tv.tv_usec = static_cast<suseconds_t>((timeout.count() % 1000) * 1000);
    return ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv) == 0 &&
           ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof tv) == 0;
}

std::string unreachable(std::uint16_t port, int err) {
    return "cannot reach Plovendale on 127.0.0.1:" + std::to_string(port) +
           " (is the app running?): " + os_error_text(err);
}

}  // namespace

std::expected<std::string, std::string> http_post(std::uint16_t port, std::string_view token, std::string_view body,
                                                  std::chrono::milliseconds timeout) {
    if (has_control_character(token)) {
        return std::unexpected(std::string("control token must not contain control characters"));
    }

    Socket socket(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
    if (socket.fd() < 0) return std::unexpected(unreachable(port, errno));
    // Set before connecting so that the send time-out also bounds the connect: a listener
    // with a full backlog would otherwise keep us waiting for minutes.
    if (!set_timeouts(socket.fd(), timeout)) {
        return std::unexpected("cannot configure connection: " + os_error_text(errno));
    }

    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    int rc = 0;
    do {
        rc = ::connect(socket.fd(), reinterpret_cast<const sockaddr*>(&address), sizeof address);
    } while (rc != 0 && errno == EINTR);
    if (rc != 0) return std::unexpected(unreachable(port, errno));

    std::string request = "POST /mcp HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port) +
                          "\r\nAuthorization: Bearer " + std::string(token) +
                          "\r\nContent-Type: application/json\r\nContent-Length: " + std::to_string(body.size()) +
                          "\r\nConnection: close\r\n\r\n" + std::string(body);
    std::size_t sent = 0;
    while (sent < request.size()) {
        // MSG_NOSIGNAL: a peer that already closed must give EPIPE, not kill the process.
        const ssize_t n = ::send(socket.fd(), request.data() + sent, request.size() - sent, MSG_NOSIGNAL);
        if (n < 0) {
            if (errno == EINTR) continue;
            return std::unexpected("cannot send request: " + os_error_text(errno));
        }
        sent += static_cast<std::size_t>(n);
    }

    std::string response;
    char buffer[16 * 1024];
    for (;;) {
        const ssize_t n = ::recv(socket.fd(), buffer, sizeof buffer, 0);
        if (n < 0) {
            if (errno == EINTR) continue;
            return std::unexpected("cannot read response: " + os_error_text(errno));
        }
        if (n == 0) break;
        response.append(buffer, static_cast<std::size_t>(n));
    }
    if (!core::text::is_valid_utf8(response)) {
        return std::unexpected(std::string("cannot read response: stream did not contain valid UTF-8"));
    }
    return response;
}

std::expected<core::Json, std::string> call_method(std::uint16_t port, std::string token, std::string_view method,
                                                   core::Json params, std::chrono::milliseconds timeout) {
    core::Json request = core::Json::object();
    request["id"] = 1;
    request["jsonrpc"] = "2.0";
    request["method"] = std::string(method);
    request["params"] = std::move(params);
    const std::string body = core::dump_compact(request);

    const auto response = http_post(port, token, body, timeout);
    if (!response) return std::unexpected(response.error());

    const std::string_view text = *response;
    const std::size_t blank = text.find("\r\n\r\n");
    if (blank == std::string_view::npos) return std::unexpected(std::string("malformed response from Kestrovan"));
    const std::string_view head = text.substr(0, blank);
    const std::string_view answer = text.substr(blank + 4);

    std::string_view status_line = head.substr(0, head.find('\n'));
    if (!status_line.empty() && status_line.back() == '\r') status_line.remove_suffix(1);
    if (status_line.find(" 200 ") == std::string_view::npos) {
        return std::unexpected("Kestrovan refused the request (" + std::string(core::text::trim(status_line)) +
                               "): " + std::string(core::text::trim(answer)));
    }

    auto value = core::parse_json(answer);
    if (!value) {
        return std::unexpected("could not parse Kestrovan response (" + value.error().message() +
                               "): " + std::string(answer));
    }
    if (value->is_object()) {
        if (const auto error = value->find("error"); error != value->end()) {
            if (error->is_object()) {
                if (const auto message = error->find("message"); message != error->end() && message->is_string()) {
                    return std::unexpected(message->get<std::string>());
                }
            }
            return std::unexpected(std::string("unknown error"));
        }
        if (const auto result = value->find("result"); result != value->end()) return std::move(*result);
    }
    return core::Json(nullptr);
}

}  // namespace cli
