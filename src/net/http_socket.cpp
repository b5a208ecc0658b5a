// Loopback listeners and the accept call of both servers: which accept errors end a server and
// which concern only the one client. No state and no thread rule.

#include "net/http_socket.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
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

AcceptOutcome accept_connection(int listener) {
    AcceptOutcome out;
    const int fd = ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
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

}  // namespace net
