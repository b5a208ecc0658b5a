#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/error.h"
#include "base/json.h"

namespace net {

// One request of a loopback server: exactly one per connection, read whole into memory.
struct HttpRequest {
    std::string method;
    std::string path;
    // Arrival order, duplicates kept; names trimmed and ASCII-lower-cased, values trimmed.
    std::vector<std::pair<std::string, std::string>> headers;
    // Exactly the declared length, invalid UTF-8 replaced by U+FFFD.
    std::string body;
    // The third token of the request line, e.g. "HTTP/1.1"; empty when the line has none.
    std::string version{};

    // The first header with this lower-case name, or null.
    const std::string* first_header(std::string_view name) const;
};

// What one request may cost a server: each connection holds one of a few workers meanwhile.
struct HttpLimits {
    std::size_t max_line_bytes = 8192;  // a line without its line ending
    std::size_t max_header_lines = 100;
    std::uint64_t max_body_bytes = 64ull << 20;
    std::chrono::milliseconds read_timeout{10'000};  // for the whole request, from the first read
};

// Reads one request from a connected socket in blocking mode. Errors are the texts a server
// answers with 400: the system's text for a failed read, "stream did not contain valid UTF-8",
// "failed to fill whole buffer", the time-out's text (all Io), or a limit's own text
// (InvalidInput, so a server can tell a peer that may still be sending). The end of the
// stream before any byte gives an empty request, not an error. A second Host header, or a
// Content-Length header whose value differs from an earlier one, is refused (InvalidInput)
// before any body is read: a proxy and this server could otherwise disagree on where the
// request ends or whom it is for.
base::Result<HttpRequest> read_http_request(int connection, const HttpLimits& limits = {});

// A request read whole that is still not served: a request line without a version (400) or a
// version other than HTTP/1.0 and HTTP/1.1 (505). Nothing for an empty request.
struct HttpRefusal {
    std::uint16_t status = 400;
    std::string text;
};
std::optional<HttpRefusal> version_refusal(const HttpRequest& request);

// The HTTP/1.1 answer with a JSON body: status line, Content-Type, Content-Length and
// "Connection: close". Sent without SIGPIPE; neither flushes nor closes the connection.
base::Unit write_http_response(int connection, std::uint16_t status, std::string_view reason, std::string_view body);

// The MCP server's reason phrases; unknown statuses read "OK".
std::string_view reason_phrase(std::uint16_t status);

// Writes `value` as compact JSON (keys in byte order) with the MCP server's reason phrase.
base::Unit write_json(int connection, std::uint16_t status, base::Json value);

}  // namespace net
