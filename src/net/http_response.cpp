// The answers of both loopback servers, rendered to the bytes that go on the wire (whole, or as
// a head beside the body it was made for), and their reason phrases as tables. Pure functions;
// the connection loop sends what they return.

#include "net/http_response.h"

namespace net {

std::string_view reason_phrase(std::span<const ReasonPhrase> phrases, std::uint16_t status) {
    for (const auto& phrase : phrases) {
        if (phrase.status == status) return phrase.text;
    }
    return "OK";
}

namespace {

void append_head(std::string& out, std::uint16_t status, std::string_view reason, std::size_t body_bytes) {
    out += "HTTP/1.1 ";
    out += std::to_string(status);
    out += ' ';
    out += reason;
    out += "\r\nContent-Type: application/json\r\nContent-Length: ";
    out += std::to_string(body_bytes);
    out += "\r\nConnection: close\r\n\r\n";
}

}  // namespace

HttpAnswer http_answer(std::uint16_t status, std::string_view reason, std::string body) {
    std::string head;
    head.reserve(128 + reason.size());
    append_head(head, status, reason, body.size());
    return HttpAnswer(std::move(head), std::move(body));
}

HttpAnswer http_answer(std::uint16_t status, std::string_view reason, std::unique_ptr<BodySource> source) {
    HttpAnswer out;
    out.head.reserve(128 + reason.size());
    append_head(out.head, status, reason, source->size());
    out.source = std::move(source);
    return out;
}

std::string http_response(std::uint16_t status, std::string_view reason, std::string_view body) {
    std::string out;
    out.reserve(128 + reason.size() + body.size());
    append_head(out, status, reason, body.size());
    out += body;
    return out;
}

std::string json_response(std::uint16_t status, base::Json value, std::span<const ReasonPhrase> phrases) {
    const std::string body = base::dump_compact(value);
    value = nullptr;
    return http_response(status, reason_phrase(phrases, status), body);
}

}  // namespace net
