#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <utility>

#include "base/json.h"

namespace net {

struct ReasonPhrase {
    std::uint16_t status;
    std::string_view text;
};

// Each server names only the statuses it sends; every other status reads "OK".
inline constexpr ReasonPhrase kMcpReasonPhrases[] = {
    {202, "Accepted"},
    {400, "Bad Request"},
    {401, "Unauthorized"},
    {403, "Forbidden"},
    {404, "Not Found"},
    {405, "Method Not Allowed"},
    {500, "Internal Server Error"},
    {503, "Service Unavailable"},
    {505, "HTTP Version Not Supported"},
};
inline constexpr ReasonPhrase kTaskServerReasonPhrases[] = {
    {400, "Bad Request"},
    {403, "Forbidden"},
    {404, "Not Found"},
    {505, "HTTP Version Not Supported"},
};

std::string_view reason_phrase(std::span<const ReasonPhrase> phrases, std::uint16_t status);

// A body made while it is sent: its length is known before its first byte, and its bytes come
// a part at a time, so a large answer is never whole in memory. Read by the connection loop's
// thread only.
class BodySource {
public:
    virtual ~BodySource() = default;
    virtual std::size_t size() const = 0;
    // Replaces `part` with the next bytes; false when none are left.
    virtual bool next(std::string& part) = 0;
};

// An answer on its way to the wire: the head (status line, headers and the empty line) and the
// body, sent one after the other as they are, so a large body is never copied next to its head.
// With a source, `body` holds the source's current part.
struct HttpAnswer {
    HttpAnswer() = default;
    // Bytes already whole: a refusal, or an answer rendered by http_response.
    HttpAnswer(std::string bytes) : head(std::move(bytes)) {}  // NOLINT(google-explicit-constructor)
    HttpAnswer(std::string head_, std::string body_) : head(std::move(head_)), body(std::move(body_)) {}

    std::size_t size() const { return head.size() + (source ? source->size() : body.size()); }

    std::string head;
    std::string body;
    std::unique_ptr<BodySource> source;
};

// The head of http_response's answer, with `body` kept as it is.
HttpAnswer http_answer(std::uint16_t status, std::string_view reason, std::string body);
// The same head, for a body that `source` makes as it is sent.
HttpAnswer http_answer(std::uint16_t status, std::string_view reason, std::unique_ptr<BodySource> source);

// The whole answer on the wire: status line, Content-Type (JSON), Content-Length,
// "Connection: close", the empty line and the body.
std::string http_response(std::uint16_t status, std::string_view reason, std::string_view body);

// The same with `value` as compact JSON (keys in byte order) and the reason from `phrases`.
std::string json_response(std::uint16_t status, base::Json value, std::span<const ReasonPhrase> phrases);

}  // namespace net
