#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/error.h"

namespace net {

// One request of a loopback server: exactly one per connection, read whole into memory.
struct HttpRequest {
    std::string method;
    std::string path;
    // Arrival order, duplicates kept; names trimmed and ASCII-lower-cased, values trimmed.
    std::vector<std::pair<std::string, std::string>> headers;
    // Exactly the declared length; invalid UTF-8 replaced by U+FFFD once `decode_body` ran.
    std::string body;
    // The third token of the request line, e.g. "HTTP/1.1"; empty when the line has none.
    std::string version{};

    // The first header with this lower-case name, or null.
    const std::string* first_header(std::string_view name) const;
};

// What one request may cost a server.
struct HttpLimits {
    std::size_t max_line_bytes = 8192;  // a line without its line ending
    std::size_t max_header_lines = 100;
    std::uint64_t max_body_bytes = 64ull << 20;
    std::chrono::milliseconds read_timeout{10'000};  // for the whole request, from the accept
};

// The refusal of a request that did not arrive within `limits.read_timeout` (an Io error).
base::AppError deadline_error(const HttpLimits& limits);

// Reads one request from bytes as they arrive, in pieces of any size, without ever waiting.
// Errors are the texts a server answers with 400: "stream did not contain valid UTF-8" and
// "failed to fill whole buffer" (Io), or a limit's own text (InvalidInput, so a server can
// tell a peer that may still be sending). The end of the stream before any byte gives an empty
// request. A second Host header, or a Content-Length header whose value differs from an earlier
// one, is refused before any body is read: a proxy and this server could otherwise disagree on
// where the request ends or whom it is for. Bytes past the declared body are not part of it.
class RequestParser {
public:
    enum class State { NeedMore, Complete, Failed };

    explicit RequestParser(const HttpLimits& limits) : limits_(&limits) {}

    // Takes the next bytes of the stream. Past the head, prefer `body_space`: the body is then
    // received in place, without a copy.
    State feed(std::string_view bytes);
    // The peer closed its side.
    State end_of_stream();

    // While the body is being read: its declared length, where its next bytes go (the whole
    // rest of it, allocated at the first call and not touched until bytes land in it, so memory
    // is committed only as the body arrives), and how many were put there.
    bool in_body() const { return phase_ == Phase::Body; }
    std::uint64_t declared_body_bytes() const { return declared_; }
    std::span<char> body_space();
    State body_received(std::size_t count);

    State state() const { return state_; }
    bool started() const { return started_; }
    const base::AppError& error() const { return *error_; }
    // The complete request, its body still as received (see `decode_body`).
    HttpRequest take() { return std::move(request_); }

private:
    enum class Phase { RequestLine, Headers, Body, Done };

    State take_line(std::string_view line);
    State finish_head();
    State fail(base::AppError error);
    State complete();

    const HttpLimits* limits_;
    Phase phase_ = Phase::RequestLine;
    State state_ = State::NeedMore;
    bool started_ = false;
    std::string line_;
    std::size_t header_lines_ = 0;
    std::uint64_t declared_ = 0;
    std::optional<std::string> length_text_;
    bool has_host_ = false;
    std::size_t body_filled_ = 0;
    bool body_allocated_ = false;
    // Body bytes that came before `body_space` was first asked for (with the end of the head).
    std::string early_body_;
    HttpRequest request_;
    std::optional<base::AppError> error_;
};

// Replaces each invalid UTF-8 sequence of the body by U+FFFD (a pass over the body: done by
// whoever serves the request, not by the thread that reads connections).
void decode_body(HttpRequest& request);

// A request read whole that is still not served: a request line without a version (400) or a
// version other than HTTP/1.0 and HTTP/1.1 (505). Nothing for an empty request.
struct HttpRefusal {
    std::uint16_t status = 400;
    std::string text;
};
std::optional<HttpRefusal> version_refusal(const HttpRequest& request);

// JSON bodies may nest arrays and objects this deep; a deeper one is refused before it is parsed.
inline constexpr std::size_t kMaxJsonBodyDepth = 256;
std::optional<HttpRefusal> json_depth_refusal(std::string_view body);

}  // namespace net
