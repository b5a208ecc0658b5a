// The remote command client. Each call checks the base URL, opens its own connection to the
// tunnel's local port, sends one request and reads one answer; nothing is shared between calls or
// threads. Whatever listens on the port is treated as untrusted: every line, the header block and
// the body have bounds, and the answer is read through one 8192-byte buffer.
#include "remote/command_client.h"

#include <sys/socket.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <charconv>
#include <cstring>
#include <utility>

#include "base/text.h"
#include "net/http_client.h"

namespace remote {
namespace {

using commands::CommandError;
using commands::CommandResult;

constexpr std::size_t kMaxLineBytes = 64 * 1024;
constexpr std::size_t kMaxHeaderLines = 1000;
// 256 << 20 is 268435456 bytes (256 MiB). It limits a declared length as well as a body read to
// the end of the stream.
constexpr std::uint64_t kMaxBodyBytes = 256ull << 20;

std::unexpected<CommandError> fail(std::string text) { return std::unexpected(CommandError(std::move(text))); }

// Decimal digits with one optional leading '+', the value at most `max`.
std::optional<std::uint64_t> unsigned_number(std::string_view text, std::uint64_t max) {
    // from_chars takes no '+', so it is removed first: "+80" reads as 80, while "++80" fails the
    // digit check. Numbers too big for 64 bits fail in from_chars, before `max` is compared.
    if (text.starts_with('+')) text.remove_prefix(1);
    if (!base::text::is_ascii_digits(text)) return std::nullopt;
    std::uint64_t value = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (ec != std::errc() || end != text.data() + text.size() || value > max) return std::nullopt;
    return value;
}

bool is_ascii_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; }

// Buffers one connection's input. The bytes from `pos_` up to `len_` have been received but not
// handed out, and one recv may bring the end of the headers together with the start of the body.
// One reader must therefore serve the whole answer; a second one on the same socket would miss
// those bytes. The descriptor is borrowed and not closed here.
class SocketReader {
public:
    explicit SocketReader(int fd) : fd_(fd) {}

    // One line with its line feed, or what is left at the end of the stream (empty at the end).
    CommandResult<std::string> line() {
        std::string out;
        for (;;) {
            // Refilling overwrites the buffer from its start, so it may happen only once
            // everything in it has been taken.
            if (pos_ == len_ && !TRY(fill())) return out;
            const char* start = buffer_.data() + pos_;
            const std::size_t available = len_ - pos_;
            const void* found = std::memchr(start, '\n', available);
            const std::size_t take =
                found != nullptr ? static_cast<std::size_t>(static_cast<const char*>(found) - start) + 1 : available;
            // Checked before appending, so `out` never exceeds the limit; the line feed counts
            // towards it.
            if (out.size() + take > kMaxLineBytes) return fail("remote response line is too long");
            out.append(start, take);
            pos_ += take;
            if (found != nullptr) return out;
        }
    }

    // Reserves `count` bytes before any arrive, so the caller must bound it first, as
    // read_http_response does. A stream that ends early is an error, not a short result.
    CommandResult<std::string> exactly(std::uint64_t count) {
        std::string out;
        out.reserve(static_cast<std::size_t>(count));
        while (out.size() < count) {
            if (pos_ == len_ && !TRY(fill())) return fail("failed to fill whole buffer");
            const std::size_t take = std::min<std::size_t>(len_ - pos_, static_cast<std::size_t>(count - out.size()));
            out.append(buffer_.data() + pos_, take);
            pos_ += take;
        }
        return out;
    }

    // For answers without a usable length, where only the peer closing the connection marks the
    // end. A body of exactly kMaxBodyBytes still passes.
    CommandResult<std::string> to_end() {
        std::string out;
        for (;;) {
            if (pos_ == len_ && !TRY(fill())) return out;
            if (out.size() + (len_ - pos_) > kMaxBodyBytes) return fail("remote response is too large");
            out.append(buffer_.data() + pos_, len_ - pos_);
            pos_ = len_;
        }
    }

private:
    // False at the end of the stream.
    CommandResult<bool> fill() {
        for (;;) {
            const ssize_t n = ::recv(fd_, buffer_.data(), buffer_.size(), 0);
            if (n < 0) {
                // A signal can interrupt recv before any data arrives; that is no failure of the
                // connection, so the read is repeated.
                if (errno == EINTR) continue;
                return fail(net::client_error_text(errno));
            }
            // At the end of the stream both positions become 0, so the buffer counts as empty and
            // no old bytes are handed out again.
            pos_ = 0;
            len_ = static_cast<std::size_t>(n);
            return n > 0;
        }
    }

    int fd_;
    std::array<char, 8192> buffer_{};
    std::size_t pos_ = 0;
    std::size_t len_ = 0;
};

CommandResult<std::string> utf8_text(std::string bytes) {
    if (!base::text::is_valid_utf8(bytes)) return fail("stream did not contain valid UTF-8");
    return bytes;
}

// The status line's second token as a 16-bit number; 0 when it is missing or does not read.
std::uint16_t status_of(std::string_view line) {
    std::size_t pos = 0;
    auto token = [&]() -> std::string_view {
        while (pos < line.size() && is_ascii_space(line[pos])) ++pos;
        const std::size_t start = pos;
        while (pos < line.size() && !is_ascii_space(line[pos])) ++pos;
        return line.substr(start, pos - start);
    };
    (void)token();
    // "HTTP/1.1 200 OK" gives 200. An unreadable status becomes 0, which is below 500, so
    // read_http_response leaves the verdict to the envelope.
    const auto status = unsigned_number(token(), 0xFFFF);
    return status ? static_cast<std::uint16_t>(*status) : 0;
}

// Only `ok` is required. A null `data` or `error` counts as absent, and other fields are ignored.
CommandResult<RemoteCommandResponse> parse_envelope(std::string_view body) {
    auto parsed = base::parse_json(body);
    if (!parsed) return fail("invalid remote response: " + parsed.error().message());
    if (!parsed->is_object()) return fail("invalid remote response: expected an object");
    RemoteCommandResponse response;
    const auto ok = parsed->find("ok");
    if (ok == parsed->end()) return fail("invalid remote response: missing field `ok`");
    if (!ok->is_boolean()) return fail("invalid remote response: `ok` must be a boolean");
    response.ok = ok->get<bool>();
    if (const auto data = parsed->find("data"); data != parsed->end() && !data->is_null()) response.data = *data;
    if (const auto error = parsed->find("error"); error != parsed->end() && !error->is_null()) {
        if (!error->is_string()) return fail("invalid remote response: `error` must be a string");
        response.error = error->get<std::string>();
    }
    return response;
}

}  // namespace

CommandResult<std::uint16_t> base_url_port(std::string_view base_url) {
    std::string_view url = base::text::trim(base_url);
    while (url.ends_with('/')) url.remove_suffix(1);
    constexpr std::string_view kScheme = "http://";
    if (!url.starts_with(kScheme)) return fail("remote base URL must start with http://");
    const std::string_view rest = url.substr(kScheme.size());
    const auto colon = rest.rfind(':');
    if (colon == std::string_view::npos) return fail("remote base URL must include a port");
    const std::string_view host = rest.substr(0, colon);
    if (host != "127.0.0.1" && !base::text::ascii_iequals(host, "localhost"))
        return fail("remote base URL must be loopback");
    const auto port = unsigned_number(rest.substr(colon + 1), 0xFFFF);
    if (!port) return fail("remote base URL port is invalid");
    return static_cast<std::uint16_t>(*port);
}

std::string command_request_body(std::string_view command, const std::optional<base::Json>& args) {
    base::Json body = base::Json::object();
    // Null arguments are left out, so the server sees the same body as when none were given.
    if (args && !args->is_null()) body["args"] = *args;
    body["command"] = std::string(command);
    return base::dump_compact(body);
}

// Content-Length is the body's size in bytes, not characters. "Connection: close" asks the server
// to end the stream after its answer, which to_end() relies on when no length is declared.
std::string command_request_text(std::uint16_t port, std::string_view body) {
    std::string text = "POST /command HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port) +
                       "\r\nContent-Type: application/json\r\nContent-Length: " + std::to_string(body.size()) +
                       "\r\nConnection: close\r\n\r\n";
    text += body;
    return text;
}

CommandResult<RemoteCommandResponse> read_http_response(int connection) {
    SocketReader reader(connection);
    auto first = TRY(reader.line());
    const std::string status_line = TRY(utf8_text(std::move(first)));
    const std::uint16_t status = status_of(status_line);

    std::optional<std::uint64_t> declared;
    for (std::size_t count = 0;; ++count) {
        // The closing blank line counts as well, so it must be among the first 1000 lines. With
        // the line limit this caps the header block at 1000 * 65536 = 65536000 bytes.
        if (count == kMaxHeaderLines) return fail("remote response has too many header lines");
        auto read = TRY(reader.line());
        const std::string line = TRY(utf8_text(std::move(read)));
        // An empty string means that the stream ended; the blank line closing the headers still
        // carries its "\r\n".
        if (line.empty() || line == "\r\n") break;
        const auto colon = line.find(':');
        if (colon == std::string::npos) continue;
        if (base::text::ascii_iequals(std::string_view(line).substr(0, colon), "content-length")) {
            // The last Content-Length wins. One that is not a number clears `declared`, and the
            // body is then read to the end of the stream.
            declared = unsigned_number(base::text::trim(std::string_view(line).substr(colon + 1)), UINT64_MAX);
        }
    }

    std::string body;
    if (declared) {
        if (*declared > kMaxBodyBytes) return fail("remote response is too large");
        body = TRY(reader.exactly(*declared));
    } else {
        body = TRY(reader.to_end());
    }
    // Checked on the whole body, because a character may be split between two reads.
    body = TRY(utf8_text(std::move(body)));

    auto response = TRY(parse_envelope(body));
    // The envelope is parsed first, so a 5xx answer with another kind of body reports "invalid
    // remote response" instead of its status. Lower codes, 404 included, are left to the
    // envelope's `ok`.
    if (status >= 500) {
        if (response.error) return fail(std::move(*response.error));
        return fail("remote server returned HTTP " + std::to_string(status));
    }
    return response;
}

CommandResult<base::Json> invoke_remote_command(std::string_view base_url, std::string_view command,
                                                const std::optional<base::Json>& args,
                                                std::chrono::milliseconds io_timeout) {
    const std::uint16_t port = TRY(base_url_port(base_url));
    const std::string body = command_request_body(command, args);
    // The time-out bounds the connect too: a dead tunnel must not hold the caller for minutes.
    auto connection = net::connect_loopback(port, io_timeout);
    if (!connection) {
        const auto& error = connection.error();
        // Only a failure to connect names the server, as it tells the user that the tunnel is
        // down; other stages report the bare system error.
        if (error.stage == net::ClientError::Stage::Connect) {
            return fail("cannot connect to remote Plovendale server: " + net::client_error_text(error.error_number));
        }
        return fail(net::client_error_text(error.error_number));
    }
    if (auto sent = net::send_all(connection->get(), command_request_text(port, body)); !sent) {
        return fail(net::client_error_text(sent.error().error_number));
    }
    auto response = TRY(read_http_response(connection->get()));
    // A success without data becomes JSON null. `ok` decides alone: an `error` sent along with it
    // is dropped.
    if (response.ok) return response.data ? std::move(*response.data) : base::Json(nullptr);
    if (response.error) return fail(std::move(*response.error));
    return fail("remote command failed");
}

CommandResult<base::Json> remote_invoke(const commands::models::RemoteInvokeCommand& input) {
    return invoke_remote_command(input.base_url, input.command, input.args);
}

}  // namespace remote
