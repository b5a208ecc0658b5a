#pragma once

#include <chrono>
#include <cstdint>
#include <expected>
#include <system_error>

#include "base/unique_fd.h"

namespace net {

using base::UniqueFd;

// A listening TCP socket on 127.0.0.1 only; port 0 lets the system choose. Errors keep their
// errno so a caller can tell "address in use" from the rest.
std::expected<UniqueFd, std::error_code> bind_loopback_listener(std::uint16_t port);
std::expected<std::uint16_t, std::error_code> local_port(int socket);
std::error_code set_nonblocking(int fd, bool nonblocking);
// Bounds each blocking send, so a peer that stops reading cannot hold the serving thread.
std::error_code set_send_timeout(int fd, std::chrono::milliseconds timeout);

struct AcceptOutcome {
    enum class Kind {
        Connection,  // `connection` holds the accepted socket
        Idle,        // nobody waiting on the non-blocking listener
        Retry,       // the attempt was spoiled (signal, client gone first): try again at once
        Exhausted,   // out of descriptors or memory: try again after a short pause
        Failed,      // the listener itself is unusable
    };
    Kind kind = Kind::Failed;
    UniqueFd connection;
    std::error_code error;
};

// One accept attempt. Only errors that say the listener is broken are Failed; the rest must
// not end a server's accept loop.
AcceptOutcome accept_connection(int listener);

// Ends a served connection. Input the peer already sent is read away before the close,
// because closing a socket with unread input resets the connection and can destroy the answer
// before the peer reads it. `linger` bounds how long to wait for more input, with the write
// side shut first so the peer knows the answer is complete (0: only what has arrived).
void finish_connection(UniqueFd connection, std::chrono::milliseconds linger);

}  // namespace net
