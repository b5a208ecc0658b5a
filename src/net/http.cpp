// The request reader both loopback servers share: a parser fed with whatever bytes have arrived,
// so one thread can read many connections without waiting on any. No lock and no thread of its
// own; a parser belongs to one connection. What must stay true: a request read in pieces gives
// exactly what the same bytes give in one piece, errors included.

#include "net/http.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <limits>

#include "base/json.h"
#include "base/text.h"

namespace net {
namespace {

std::string duration_text(std::chrono::milliseconds timeout) {
    if (timeout.count() % 1000 == 0) return std::to_string(timeout.count() / 1000) + " s";
    return std::to_string(timeout.count()) + " ms";
}

base::AppError too_long(std::string_view what, std::size_t max_bytes) {
    return base::AppError::invalid_input(std::string(what) + " is longer than " + std::to_string(max_bytes) + " bytes");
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

}  // namespace

const std::string* HttpRequest::first_header(std::string_view name) const {
    for (const auto& [key, value] : headers) {
        if (key == name) return &value;
    }
    return nullptr;
}

base::AppError deadline_error(const HttpLimits& limits) {
    return base::AppError::io("request not received within " + duration_text(limits.read_timeout));
}

RequestParser::State RequestParser::feed(std::string_view bytes) {
    if (state_ != State::NeedMore || bytes.empty()) return state_;
    started_ = true;
    while (!bytes.empty() && state_ == State::NeedMore) {
        if (phase_ == Phase::Body) {
            if (!body_allocated_) {
                // Held apart until the body is asked for, so whoever reads the connection decides
                // when the body's memory is taken.
                const auto take =
                    static_cast<std::size_t>(std::min<std::uint64_t>(declared_ - early_body_.size(), bytes.size()));
                early_body_.append(bytes.substr(0, take));
                if (early_body_.size() == declared_) {
                    request_.body = std::move(early_body_);
                    return complete();
                }
                break;
            }
            const auto space = body_space();
            const std::size_t take = std::min(space.size(), bytes.size());
            std::memcpy(space.data(), bytes.data(), take);
            bytes.remove_prefix(take);
            body_received(take);
            continue;
        }
        const auto* newline = static_cast<const char*>(std::memchr(bytes.data(), '\n', bytes.size()));
        const std::size_t take =
            newline != nullptr ? static_cast<std::size_t>(newline - bytes.data()) + 1 : bytes.size();
        line_.append(bytes.substr(0, take));
        bytes.remove_prefix(take);
        if (newline == nullptr) {
            // Room for the line ending that has not come yet.
            if (line_.size() > limits_->max_line_bytes + 2) {
                return fail(
                    too_long(phase_ == Phase::RequestLine ? "request line" : "header line", limits_->max_line_bytes));
            }
            break;
        }
        take_line(line_);
        line_.clear();
    }
    // Whatever follows a complete request is not part of it.
    return state_;
}

RequestParser::State RequestParser::end_of_stream() {
    if (state_ != State::NeedMore) return state_;
    if (phase_ == Phase::RequestLine && !started_) return complete();
    if (phase_ != Phase::Body && !line_.empty()) {
        take_line(line_);
        line_.clear();
    }
    // The end of the stream also ends the header block.
    if (state_ == State::NeedMore && phase_ == Phase::Headers) finish_head();
    if (state_ == State::NeedMore) return fail(base::AppError::io("failed to fill whole buffer"));
    return state_;
}

std::span<char> RequestParser::body_space() {
    std::string& body = request_.body;
    if (!body_allocated_) {
        // One allocation at the declared length and no filling: the pages are the system's
        // until the body's bytes are written into them.
        const auto declared = static_cast<std::size_t>(declared_);
        // The length is ours, not the one handed to the callback: GCC 12 hands over the grown
        // capacity instead of the size asked for.
        body.resize_and_overwrite(declared, [&](char* data, std::size_t) {
            std::memcpy(data, early_body_.data(), early_body_.size());
            return declared;
        });
        body_filled_ = early_body_.size();
        early_body_ = std::string();
        body_allocated_ = true;
    }
    return {body.data() + body_filled_, body.size() - body_filled_};
}

RequestParser::State RequestParser::body_received(std::size_t count) {
    if (state_ != State::NeedMore || phase_ != Phase::Body) return state_;
    body_filled_ += count;
    if (body_filled_ == declared_) return complete();
    return state_;
}

RequestParser::State RequestParser::take_line(std::string_view line) {
    std::size_t content = line.size();
    if (content > 0 && line[content - 1] == '\n') --content;
    if (content > 0 && line[content - 1] == '\r') --content;
    const bool request_line = phase_ == Phase::RequestLine;
    if (content > limits_->max_line_bytes) {
        return fail(too_long(request_line ? "request line" : "header line", limits_->max_line_bytes));
    }
    if (!base::text::is_valid_utf8(line)) return fail(base::AppError::io("stream did not contain valid UTF-8"));

    if (request_line) {
        auto tokens = request_line_tokens(line);
        request_.method = std::move(tokens[0]);
        request_.path = std::move(tokens[1]);
        request_.version = std::move(tokens[2]);
        phase_ = Phase::Headers;
        return state_;
    }

    while (!line.empty() && (line.back() == '\r' || line.back() == '\n')) line.remove_suffix(1);
    if (line.empty()) return finish_head();
    if (++header_lines_ > limits_->max_header_lines) {
        return fail(
            base::AppError::invalid_input("more than " + std::to_string(limits_->max_header_lines) + " header lines"));
    }
    const std::size_t colon = line.find(':');
    if (colon == std::string_view::npos) return state_;
    std::string name = base::text::ascii_lower(base::text::trim(line.substr(0, colon)));
    std::string value(base::text::trim(line.substr(colon + 1)));
    if (name == "content-length") {
        if (length_text_ && *length_text_ != value) {
            return fail(base::AppError::invalid_input("conflicting Content-Length headers"));
        }
        length_text_ = value;
        declared_ = parse_content_length(value);
    }
    if (name == "host") {
        if (has_host_) return fail(base::AppError::invalid_input("more than one Host header"));
        has_host_ = true;
    }
    request_.headers.emplace_back(std::move(name), std::move(value));
    return state_;
}

RequestParser::State RequestParser::finish_head() {
    if (declared_ > limits_->max_body_bytes) {
        return fail(base::AppError::invalid_input("request body of " + std::to_string(declared_) +
                                                  " bytes is larger than " + std::to_string(limits_->max_body_bytes) +
                                                  " bytes"));
    }
    if (declared_ == 0) return complete();
    phase_ = Phase::Body;
    return state_;
}

RequestParser::State RequestParser::fail(base::AppError error) {
    error_ = std::move(error);
    phase_ = Phase::Done;
    state_ = State::Failed;
    return state_;
}

RequestParser::State RequestParser::complete() {
    phase_ = Phase::Done;
    state_ = State::Complete;
    return state_;
}

void decode_body(HttpRequest& request) {
    if (!base::text::is_valid_utf8(request.body)) request.body = base::text::lossy_utf8(request.body);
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

std::optional<HttpRefusal> json_depth_refusal(std::string_view body) {
    if (!base::json_nesting_exceeds(body, kMaxJsonBodyDepth)) return std::nullopt;
    return HttpRefusal{400, "JSON body nests deeper than " + std::to_string(kMaxJsonBodyDepth) + " levels"};
}

}  // namespace net
