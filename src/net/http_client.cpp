// The small HTTP client of the command line and the remote client: one request per connection
// to a loopback port, read until the peer closes. No thread rule: each call owns its socket.
#include "net/http_client.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <new>
#include <optional>
#include <system_error>

#include "base/error.h"
#include "base/text.h"
#include "net/http_socket.h"

namespace net {
namespace {

bool set_timeouts(int fd, std::chrono::milliseconds timeout) {
    timeval tv{};
    tv.tv_sec = static_cast<time_t>(timeout.count() / 1000);
    tv.tv_usec = static_cast<suseconds_t>((timeout.count() % 1000) * 1000);
    return ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv) == 0 &&
           ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof tv) == 0;
}

std::unexpected<ClientError> failed(ClientError::Stage stage, int err) {
    if (err == EAGAIN || err == EWOULDBLOCK || err == EINPROGRESS) err = ETIMEDOUT;
    return std::unexpected(ClientError{stage, err});
}

constexpr std::size_t kReceiveBytes = 64 * 1024;
constexpr std::size_t kMaxReserveBytes = std::size_t{1} << 30;

// The Content-Length of an answer's head (status line and headers), when it has a readable one.
std::optional<std::size_t> content_length(std::string_view head) {
    std::size_t at = head.find("\r\n");
    while (at != std::string_view::npos) {
        const std::size_t start = at + 2;
        const std::size_t end = std::min(head.find("\r\n", start), head.size());
        const std::string_view line = head.substr(start, end - start);
        const std::size_t colon = line.find(':');
        if (colon != std::string_view::npos &&
            base::text::ascii_iequals(base::text::trim(line.substr(0, colon)), "content-length")) {
            const std::string_view value = base::text::trim(line.substr(colon + 1));
            std::size_t length = 0;
            const auto [ptr, ec] = std::from_chars(value.data(), value.data() + value.size(), length);
            if (ec == std::errc() && ptr != value.data()) return length;
            return std::nullopt;
        }
        at = end < head.size() ? end : std::string_view::npos;
    }
    return std::nullopt;
}

}  // namespace

std::string client_error_text(int error_number) {
    if (error_number == EAGAIN || error_number == EWOULDBLOCK || error_number == EINPROGRESS) {
        error_number = ETIMEDOUT;
    }
    return base::errno_text(error_number);
}

bool has_control_character(std::string_view text) {
    for (char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte < 0x20 || byte == 0x7F) return true;
    }
    return false;
}

std::expected<UniqueFd, ClientError> connect_loopback(std::uint16_t port, std::chrono::milliseconds timeout) {
    UniqueFd socket(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
    if (!socket) return failed(ClientError::Stage::Connect, errno);
    // Set before connecting so that the send time-out also bounds the connect: a listener
    // with a full backlog would otherwise keep us waiting for minutes.
    if (!set_timeouts(socket.get(), timeout)) return failed(ClientError::Stage::Connect, errno);

    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    int rc = 0;
    do {
        rc = ::connect(socket.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address);
    } while (rc != 0 && errno == EINTR);
    if (rc != 0) return failed(ClientError::Stage::Connect, errno);
    return socket;
}

std::expected<void, ClientError> send_all(int socket, std::string_view bytes) {
    std::size_t sent = 0;
    while (sent < bytes.size()) {
        // MSG_NOSIGNAL: a peer that already closed must give EPIPE, not kill the process.
        const ssize_t n = ::send(socket, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
        if (n < 0) {
            if (errno == EINTR) continue;
            return failed(ClientError::Stage::Send, errno);
        }
        sent += static_cast<std::size_t>(n);
    }
    return {};
}

std::expected<std::string, ClientError> post_loopback(std::uint16_t port, std::string_view target,
                                                      const std::vector<Header>& headers, std::string_view body,
                                                      std::chrono::milliseconds timeout) {
    auto socket = connect_loopback(port, timeout);
    if (!socket) return std::unexpected(socket.error());

    std::string request = "POST " + std::string(target) + " HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port);
    for (const auto& [name, value] : headers) request += "\r\n" + name + ": " + value;
    request += "\r\nContent-Length: " + std::to_string(body.size()) + "\r\nConnection: close\r\n\r\n";
    request += body;
    if (auto sent = send_all(socket->get(), request); !sent) return std::unexpected(sent.error());

    // Read straight into the answer, which is made as large as its head says once the head is
    // in: a snapshot of many megabytes then arrives without being copied or regrown.
    std::string response;
    std::size_t head_searched = 0;
    bool head_seen = false;
    char spare[kReceiveBytes];
    for (;;) {
        const std::size_t had = response.size();
        const std::size_t room = response.capacity() - had;
        ssize_t n = 0;
        if (room >= kReceiveBytes) {
            response.resize_and_overwrite(had + room, [&](char* data, std::size_t) {
                n = ::recv(socket->get(), data + had, room, 0);
                return had + static_cast<std::size_t>(std::max<ssize_t>(n, 0));
            });
        } else {
            // Nearly full: the peer's closing read must not grow a whole answer.
            n = ::recv(socket->get(), spare, sizeof spare, 0);
            if (n > 0) response.append(spare, static_cast<std::size_t>(n));
        }
        if (n < 0) {
            if (errno == EINTR) continue;
            return failed(ClientError::Stage::Receive, errno);
        }
        if (n == 0) break;
        if (!head_seen) {
            const auto end = response.find("\r\n\r\n", head_searched);
            if (end == std::string::npos) {
                head_searched = response.size() > 3 ? response.size() - 3 : 0;
                continue;
            }
            head_seen = true;
            if (const auto length = content_length(std::string_view(response).substr(0, end))) {
                // A peer's word is not a reason to fail: an answer too large to reserve still reads.
                try {
                    response.reserve(end + 4 + std::min<std::size_t>(*length, kMaxReserveBytes));
                } catch (const std::bad_alloc&) {
                }
            }
        }
    }
    return response;
}

}  // namespace net
