// The answers of both loopback servers, rendered to the bytes that go on the wire, and their
// reason phrases as tables. Pure functions; the connection loop sends what they return.

#include "net/http_response.h"

namespace net {

std::string_view reason_phrase(std::span<const ReasonPhrase> phrases, std::uint16_t status) {
    for (const auto& phrase : phrases) {
        if (phrase.status == status) return phrase.text;
    }
    return "OK";
}

std::string http_response(std::uint16_t status, std::string_view reason, std::string_view body) {
    const std::string length = std::to_string(body.size());
    std::string out;
    out.reserve(96 + reason.size() + length.size() + body.size());
    out += "HTTP/1.1 ";
    out += std::to_string(status);
    out += ' ';
    out += reason;
    out += "\r\nContent-Type: application/json\r\nContent-Length: ";
    out += length;
    out += "\r\nConnection: close\r\n\r\n";
    out += body;
    return out;
}

std::string json_response(std::uint16_t status, base::Json value, std::span<const ReasonPhrase> phrases) {
    const std::string body = base::dump_compact(value);
    value = nullptr;
    return http_response(status, reason_phrase(phrases, status), body);
}

}  // namespace net
