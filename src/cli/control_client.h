#pragma once

#include <chrono>
#include <cstdint>
#include <expected>
#include <string>
#include <string_view>

#include "base/json.h"

namespace cli {

// Connect, read and write time-out of one exchange with the running application.
inline constexpr std::chrono::milliseconds kControlTimeout{10'000};

// One HTTP/1.1 `POST /mcp` to 127.0.0.1:port carrying `body`, read to the end of the stream.
// A token with control characters is refused before connecting: it would end the
// Authorization header and let the rest of the token write headers of its own.
std::expected<std::string, std::string> http_post(std::uint16_t port, std::string_view token, std::string_view body,
                                                  std::chrono::milliseconds timeout = kControlTimeout);

// One JSON-RPC 2.0 call (id 1) to the application's control endpoint: the result member, or
// null when the answer has none; the error text otherwise.
std::expected<base::Json, std::string> call_method(std::uint16_t port, std::string token, std::string_view method,
                                                   base::Json params,
                                                   std::chrono::milliseconds timeout = kControlTimeout);

}  // namespace cli
