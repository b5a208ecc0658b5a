#pragma once

#include <chrono>
#include <cstdint>
#include <expected>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/unique_fd.h"

namespace net {

// Where a client exchange failed, with the errno of the failing call (a time-out is ETIMEDOUT).
struct ClientError {
    enum class Stage { Connect, Send, Receive };
    Stage stage;
    int error_number;
};

using Header = std::pair<std::string, std::string>;

// One HTTP/1.1 POST to 127.0.0.1:port, read to the end of the stream ("Connection: close"):
// the whole answer, head and body. The time-out bounds the connect and every read and write.
// Header values must hold no control characters; callers check that with their own words.
std::expected<std::string, ClientError> post_loopback(std::uint16_t port, std::string_view target,
                                                      const std::vector<Header>& headers, std::string_view body,
                                                      std::chrono::milliseconds timeout);

// A TCP connection to 127.0.0.1:port on which the connect and every later read and write wait at
// most `timeout`.
std::expected<base::UniqueFd, ClientError> connect_loopback(std::uint16_t port, std::chrono::milliseconds timeout);

// Writes all of `bytes`; a peer that has gone gives EPIPE, never SIGPIPE.
std::expected<void, ClientError> send_all(int socket, std::string_view bytes);

// The errno's text, with "would block" and "in progress" named as the time-outs they are.
std::string client_error_text(int error_number);

bool has_control_character(std::string_view text);

}  // namespace net
