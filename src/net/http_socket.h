#pragma once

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

struct AcceptOutcome {
    enum class Kind {
        Connection,  // `connection` holds the accepted socket, in non-blocking mode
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

}  // namespace net
