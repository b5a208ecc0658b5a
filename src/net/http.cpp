#include "net/http.h"

#include <poll.h>
#include <sys/socket.h>
#include <sys/uio.h>

#include <array>
#include <cerrno>
#include <cstring>
#include <limits>

#include "base/text.h"

namespace net {
namespace {

using Clock = std::chrono::steady_clock;

constexpr std::size_t kReadBufferBytes = 8192;

std::string seconds_text(std::chrono::milliseconds timeout) {
    if (timeout.count() % 1000 == 0) return std::to_string(timeout.count() / 1000) + " s";
    return std::to_string(timeout.count()) + " ms";
}

// Buffered reads from one socket, all under one deadline.
class ConnectionReader {
public:
    ConnectionReader(int fd, const HttpLimits& limits)
        : fd_(fd), timeout_(limits.read_timeout), deadline_(Clock::now() + limits.read_timeout) {}

    // Appends bytes up to and including the next line feed, or up to the end of the stream.
    // Fails once the line, less its final "\r\n" or "\n", is longer than `max_bytes`.
    base::Unit read_line(std::string& line, std::size_t max_bytes, std::string_view what) {
        line.clear();
        for (;;) {
            if (pos_ == len_) {
                if (eof_) break;
                TRY(fill());
                if (eof_) break;
            }
            const char* start = buffer_.data() + pos_;
            const auto* newline = static_cast<const char*>(std::memchr(start, '\n', len_ - pos_));
            const std::size_t take = newline != nullptr ? static_cast<std::size_t>(newline - start) + 1 : len_ - pos_;
            line.append(start, take);
            pos_ += take;
            if (newline != nullptr) break;
            if (line.size() > max_bytes + 2) return too_long(what, max_bytes);
        }
        std::size_t content = line.size();
        if (content > 0 && line[content - 1] == '\n') --content;
        if (content > 0 && line[content - 1] == '\r') --content;
        if (content > max_bytes) return too_long(what, max_bytes);
        return {};
    }

    base::Unit read_exact(char* out, std::size_t count) {
        const std::size_t buffered = std::min(count, len_ - pos_);
        std::memcpy(out, buffer_.data() + pos_, buffered);
        pos_ += buffered;
        std::size_t done = buffered;
        while (done < count) {
            TRY(within_deadline());
            const ssize_t n = ::recv(fd_, out + done, count - done, MSG_DONTWAIT);
            if (n < 0) {
                if (errno == EINTR) continue;
                if (errno == EAGAIN || errno == EWOULDBLOCK) {
                    TRY(wait_readable());
                    continue;
                }
                return base::fail(base::AppError::io_errno(errno));
            }
            if (n == 0) return base::fail(base::AppError::io("failed to fill whole buffer"));
            done += static_cast<std::size_t>(n);
        }
        return {};
    }

private:
    static base::Unit too_long(std::string_view what, std::size_t max_bytes) {
        return base::invalid_input(std::string(what) + " is longer than " + std::to_string(max_bytes) + " bytes");
    }

    base::Unit within_deadline() const {
        if (Clock::now() < deadline_) return {};
        return base::fail(base::AppError::io("request not received within " + seconds_text(timeout_)));
    }

    base::Unit wait_readable() {
        for (;;) {
            const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline_ - Clock::now());
            if (left.count() <= 0) TRY(within_deadline());
            pollfd p{fd_, POLLIN, 0};
            const int ready = ::poll(&p, 1, static_cast<int>(std::min<std::int64_t>(left.count(), 60'000)));
            if (ready < 0) {
                if (errno == EINTR) continue;
                return base::fail(base::AppError::io_errno(errno));
            }
            if (ready > 0) return {};
        }
    }

    // Reads first and polls only when nothing has arrived: a request usually has by now, and
    // a system call saved on each connection counts at thousands of connections a second.
    base::Unit fill() {
        for (;;) {
            TRY(within_deadline());
            const ssize_t n = ::recv(fd_, buffer_.data(), buffer_.size(), MSG_DONTWAIT);
            if (n < 0) {
                if (errno == EINTR) continue;
                if (errno == EAGAIN || errno == EWOULDBLOCK) {
                    TRY(wait_readable());
                    continue;
                }
                return base::fail(base::AppError::io_errno(errno));
            }
            pos_ = 0;
            len_ = static_cast<std::size_t>(n);
            eof_ = n == 0;
            return {};
        }
    }

    int fd_;
    std::chrono::milliseconds timeout_;
    Clock::time_point deadline_;
    std::array<char, kReadBufferBytes> buffer_{};
    std::size_t pos_ = 0;
    std::size_t len_ = 0;
    bool eof_ = false;
};

base::Unit require_utf8(std::string_view line) {
    if (base::text::is_valid_utf8(line)) return {};
    return base::fail(base::AppError::io("stream did not contain valid UTF-8"));
}

// The first three tokens of the request line (method, path, version), split on runs of
// Unicode white space.
std::array<std::string, 3> request_line_tokens(std::string_view line) {
    std::array<std::string, 3> tokens;
    std::size_t index = 0;
    bool in_token = false;
    std::size_t pos = 0;
    while (pos < line.size() && index < tokens.size()) {
        const std::size_t start = pos;
        const char32_t c = base::text::next_code_point(line, pos);
        if (base::text::is_white_space(c)) {
            if (in_token) ++index;
            in_token = false;
            continue;
        }
        in_token = true;
        tokens[index].append(line.substr(start, pos - start));
    }
    return tokens;
}

// An optional single '+', then decimal digits only, fitting in 64 bits; anything else is 0.
std::uint64_t parse_content_length(std::string_view value) {
    if (!value.empty() && value.front() == '+') value.remove_prefix(1);
    if (value.empty()) return 0;
    std::uint64_t n = 0;
    for (const char c : value) {
        if (c < '0' || c > '9') return 0;
        const auto digit = static_cast<std::uint64_t>(c - '0');
        if (n > (std::numeric_limits<std::uint64_t>::max() - digit) / 10) return 0;
        n = n * 10 + digit;
    }
    return n;
}

// Head and body go out in one call where the socket takes them, so a small answer is one
// segment and never waits on the peer's delayed acknowledgement.
base::Unit send_all(int fd, std::string_view head, std::string_view body) {
    while (!head.empty() || !body.empty()) {
        iovec parts[2] = {{const_cast<char*>(head.data()), head.size()}, {const_cast<char*>(body.data()), body.size()}};
        msghdr message{};
        message.msg_iov = head.empty() ? parts + 1 : parts;
        message.msg_iovlen = head.empty() ? 1 : 2;
        const ssize_t n = ::sendmsg(fd, &message, MSG_NOSIGNAL);
        if (n < 0) {
            if (errno == EINTR) continue;
            return base::fail(base::AppError::io_errno(errno));
        }
        auto sent = static_cast<std::size_t>(n);
        const std::size_t from_head = std::min(sent, head.size());
        head.remove_prefix(from_head);
        body.remove_prefix(sent - from_head);
    }
    return {};
}

}  // namespace

const std::string* HttpRequest::first_header(std::string_view name) const {
    for (const auto& [key, value] : headers) {
        if (key == name) return &value;
    }
    return nullptr;
}

base::Result<HttpRequest> read_http_request(int connection, const HttpLimits& limits) {
    ConnectionReader reader(connection, limits);
    HttpRequest request;
    std::string line;

    TRY(reader.read_line(line, limits.max_line_bytes, "request line"));
    TRY(require_utf8(line));
    auto tokens = request_line_tokens(line);
    request.method = std::move(tokens[0]);
    request.path = std::move(tokens[1]);
    request.version = std::move(tokens[2]);

    std::uint64_t declared = 0;
    std::optional<std::string> length_text;
    bool has_host = false;
    std::size_t header_lines = 0;
    for (;;) {
        TRY(reader.read_line(line, limits.max_line_bytes, "header line"));
        TRY(require_utf8(line));
        while (!line.empty() && (line.back() == '\r' || line.back() == '\n')) line.pop_back();
        if (line.empty()) break;
        if (++header_lines > limits.max_header_lines) {
            return base::invalid_input("more than " + std::to_string(limits.max_header_lines) + " header lines");
        }
        const std::size_t colon = line.find(':');
        if (colon == std::string::npos) continue;
        std::string name = base::text::ascii_lower(base::text::trim(std::string_view(line).substr(0, colon)));
        std::string value(base::text::trim(std::string_view(line).substr(colon + 1)));
        if (name == "content-length") {
            if (length_text && *length_text != value) return base::invalid_input("conflicting Content-Length headers");
            length_text = value;
            declared = parse_content_length(value);
        }
        if (name == "host") {
            if (has_host) return base::invalid_input("more than one Host header");
            has_host = true;
        }
        request.headers.emplace_back(std::move(name), std::move(value));
    }

    if (declared > limits.max_body_bytes) {
        return base::invalid_input("request body of " + std::to_string(declared) + " bytes is larger than " +
                                   std::to_string(limits.max_body_bytes) + " bytes");
    }
    if (declared > 0) {
        std::string raw(static_cast<std::size_t>(declared), '\0');
        TRY(reader.read_exact(raw.data(), raw.size()));
        request.body = base::text::is_valid_utf8(raw) ? std::move(raw) : base::text::lossy_utf8(raw);
    }
    return request;
}

std::optional<HttpRefusal> version_refusal(const HttpRequest& request) {
    if (request.version == "HTTP/1.1" || request.version == "HTTP/1.0") return std::nullopt;
    if (request.version.empty()) {
        // Nothing arrived at all: the caller answers that as any other unknown route.
        if (request.method.empty() && request.path.empty()) return std::nullopt;
        return HttpRefusal{400, "request line has no HTTP version"};
    }
    return HttpRefusal{505, "HTTP version not supported: " + request.version};
}

base::Unit write_http_response(int connection, std::uint16_t status, std::string_view reason, std::string_view body) {
    std::string head = "HTTP/1.1 ";
    head += std::to_string(status);
    head += ' ';
    head += reason;
    head += "\r\nContent-Type: application/json\r\nContent-Length: ";
    head += std::to_string(body.size());
    head += "\r\nConnection: close\r\n\r\n";
    return send_all(connection, head, body);
}

std::string_view reason_phrase(std::uint16_t status) {
    switch (status) {
        case 400:
            return "Bad Request";
        case 401:
            return "Unauthorized";
        case 403:
            return "Forbidden";
        case 404:
            return "Not Found";
        case 405:
            return "Method Not Allowed";
        case 500:
            return "Internal Server Error";
        case 503:
            return "Service Unavailable";
        case 505:
            return "HTTP Version Not Supported";
        default:
            return "OK";
    }
}

base::Unit write_json(int connection, std::uint16_t status, base::Json value) {
    const std::string body = base::dump_compact(value);
    value = nullptr;
    return write_http_response(connection, status, reason_phrase(status), body);
}

}  // namespace net
