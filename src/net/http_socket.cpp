#include "net/http_socket.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <cerrno>

namespace net {
namespace {

std::error_code last_error() { return {errno, std::system_category()}; }

sockaddr_in loopback_address(std::uint16_t port) {
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(port);
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    return addr;
}

// The drain never holds more than this much of a peer's surplus input.
constexpr std::size_t kMaxDrainBytes = 1 << 20;

}  // namespace

std::expected<UniqueFd, std::error_code> bind_loopback_listener(std::uint16_t port) {
    UniqueFd socket(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
    if (!socket) return std::unexpected(last_error());
    // Lets a restarted server take its port while old connections linger in TIME_WAIT; on
    // Linux it still refuses a port that another socket listens on.
    const int on = 1;
    if (::setsockopt(socket.get(), SOL_SOCKET, SO_REUSEADDR, &on, sizeof on) != 0) {
        return std::unexpected(last_error());
    }
    const sockaddr_in addr = loopback_address(port);
    if (::bind(socket.get(), reinterpret_cast<const sockaddr*>(&addr), sizeof addr) != 0) {
        return std::unexpected(last_error());
    }
    if (::listen(socket.get(), SOMAXCONN) != 0) return std::unexpected(last_error());
    return socket;
}

std::expected<std::uint16_t, std::error_code> local_port(int socket) {
    sockaddr_in addr{};
    socklen_t len = sizeof addr;
    if (::getsockname(socket, reinterpret_cast<sockaddr*>(&addr), &len) != 0) {
        return std::unexpected(last_error());
    }
    return ntohs(addr.sin_port);
}

std::error_code set_nonblocking(int fd, bool nonblocking) {
    const int flags = ::fcntl(fd, F_GETFL);
    if (flags < 0) return last_error();
    const int wanted = nonblocking ? (flags | O_NONBLOCK) : (flags & ~O_NONBLOCK);
    if (wanted != flags && ::fcntl(fd, F_SETFL, wanted) != 0) return last_error();
    return {};
}

std::error_code set_send_timeout(int fd, std::chrono::milliseconds timeout) {
    timeval tv{};
    tv.tv_sec = static_cast<time_t>(timeout.count() / 1000);
    tv.tv_usec = static_cast<suseconds_t>((timeout.count() % 1000) * 1000);
    if (::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof tv) != 0) return last_error();
    return {};
}

AcceptOutcome accept_connection(int listener) {
    AcceptOutcome out;
    const int fd = ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd >= 0) {
        out.kind = AcceptOutcome::Kind::Connection;
        out.connection = UniqueFd(fd);
        return out;
    }
    const int err = errno;
    out.error = {err, std::system_category()};
    switch (err) {
        case EAGAIN:
#if EWOULDBLOCK != EAGAIN
        case EWOULDBLOCK:
#endif
            out.kind = AcceptOutcome::Kind::Idle;
            break;
        // A signal, or a client that vanished before it was taken; Linux also hands pending
        // network errors of the new connection to accept, and those concern only that client.
        case EINTR:
        case ECONNABORTED:
        case EPROTO:
        case EPERM:
        case ENETDOWN:
        case ENOPROTOOPT:
        case EHOSTDOWN:
        case ENONET:
        case EHOSTUNREACH:
        case EOPNOTSUPP:
        case ENETUNREACH:
            out.kind = AcceptOutcome::Kind::Retry;
            break;
        case EMFILE:
        case ENFILE:
        case ENOBUFS:
        case ENOMEM:
            out.kind = AcceptOutcome::Kind::Exhausted;
            break;
        default:
            out.kind = AcceptOutcome::Kind::Failed;
            break;
    }
    return out;
}

void finish_connection(UniqueFd connection, std::chrono::milliseconds linger) {
    if (!connection) return;
    const int fd = connection.get();
    // Without a linger the close itself sends the end of the stream once the input is drained,
    // so the shutdown is needed only to tell a peer that is still sending that we are done.
    if (linger.count() > 0) ::shutdown(fd, SHUT_WR);
    const auto deadline = std::chrono::steady_clock::now() + linger;
    char scratch[8192];
    std::size_t drained = 0;
    while (drained < kMaxDrainBytes) {
        // Reads first: most peers have sent nothing more, and then no poll is needed.
        const ssize_t n = ::recv(fd, scratch, sizeof scratch, MSG_DONTWAIT);
        if (n > 0) {
            drained += static_cast<std::size_t>(n);
            continue;
        }
        if (n == 0) break;
        if (errno == EINTR) continue;
        if (errno != EAGAIN && errno != EWOULDBLOCK) break;
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) break;
        pollfd p{fd, POLLIN, 0};
        const int ready = ::poll(&p, 1, static_cast<int>(left.count()));
        if (ready < 0 && errno == EINTR) continue;
        if (ready <= 0) break;
    }
}

}  // namespace net
