#pragma once

#include <chrono>
#include <cstdint>
#include <expected>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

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

// The errno's text, with "would block" and "in progress" named as the time-outs they are.
std::string client_error_text(int error_number);

bool has_control_character(std::string_view text);

}  // namespace net
