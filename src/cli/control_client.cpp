/*
 * Carries one JSON-RPC call over a loopback HTTP POST and reduces the answer to a result or a
 * single error text. `call_method` builds the request, sends it through `http_post`, then takes
 * the raw response apart in layers: header block, status line, JSON body, and last the error or
 * result member. The first layer that fails ends the call with its own wording. Nothing is retried
 * and no state survives between calls.
 */
#include "cli/control_client.h"

#include <vector>

#include "base/text.h"
#include "net/http_client.h"

namespace cli {
namespace {

std::string unreachable(std::uint16_t port, int err) {
    return "cannot reach Plovendale on 127.0.0.1:" + std::to_string(port) +
           " (is the app running?): " + net::client_error_text(err);
}

}  // namespace

// The success value is the raw response with status line and headers still in front of the body;
// `call_method` does the splitting.
std::expected<std::string, std::string> http_post(std::uint16_t port, std::string_view token, std::string_view body,
                                                  std::chrono::milliseconds timeout) {
    // A control character would end the Authorization header and let the rest of the token
    // write headers of its own.
    if (net::has_control_character(token)) {
        return std::unexpected(std::string("control token must not contain control characters"));
    }
    const std::vector<net::Header> headers = {{"Authorization", "Bearer " + std::string(token)},
                                              {"Content-Type", "application/json"}};
    auto response = net::post_loopback(port, "/mcp", headers, body, timeout);
    if (!response) {
        const auto& error = response.error();
        // Each case has to return, because the code after this block dereferences `response`,
        // which holds no value once an error is set.
        switch (error.stage) {
            case net::ClientError::Stage::Connect: return std::unexpected(unreachable(port, error.error_number));
            case net::ClientError::Stage::Send:
                return std::unexpected("cannot send request: " + net::client_error_text(error.error_number));
            case net::ClientError::Stage::Receive:
                return std::unexpected("cannot read response: " + net::client_error_text(error.error_number));
        }
    }
    if (!base::text::is_valid_utf8(*response)) {
        return std::unexpected(std::string("cannot read response: stream did not contain valid UTF-8"));
    }
    return std::move(*response);
}

std::expected<base::Json, std::string> call_method(std::uint16_t port, std::string token, std::string_view method,
                                                   base::Json params, std::chrono::milliseconds timeout) {
    base::Json request = base::Json::object();
    request["id"] = 1;
    request["jsonrpc"] = "2.0";
    request["method"] = std::string(method);
    request["params"] = std::move(params);
    const std::string body = base::dump_compact(request);

    const auto response = TRY(http_post(port, token, body, timeout));

    const std::string_view text = response;
    // Only the first blank line counts as the end of the headers, so a later one inside the body
    // stays in `answer`.
    const std::size_t blank = text.find("\r\n\r\n");
    if (blank == std::string_view::npos) return std::unexpected(std::string("malformed response from Kestrovan"));
    const std::string_view head = text.substr(0, blank);
    const std::string_view answer = text.substr(blank + 4);

    // When the head is a lone status line there is no line feed to find, and `substr` with npos
    // keeps it whole. With more headers, "HTTP/1.1 401 Unauthorized\r\nContent-Length: 0" is cut
    // after "Unauthorized\r", and the next line drops the carriage return.
    std::string_view status_line = head.substr(0, head.find('\n'));
    if (!status_line.empty() && status_line.back() == '\r') status_line.remove_suffix(1);
    // The spaces on both sides keep 200 from matching inside a longer number. Other success codes
    // such as 204 are refused too.
    if (status_line.find(" 200 ") == std::string_view::npos) {
        return std::unexpected("Kestrovan refused the request (" + std::string(base::text::trim(status_line)) +
                               "): " + std::string(base::text::trim(answer)));
    }

    auto value = base::parse_json(answer);
    if (!value) {
        return std::unexpected("could not parse Kestrovan response (" + value.error().message() +
                               "): " + std::string(answer));
    }
    if (value->is_object()) {
        // The presence of the member decides, not its value, and it is tested before "result". An
        // answer with both is therefore an error, and one without a string message yields "unknown
        // error".
        if (const auto error = value->find("error"); error != value->end()) {
            if (error->is_object()) {
                if (const auto message = error->find("message"); message != error->end() && message->is_string()) {
                    return std::unexpected(message->get<std::string>());
                }
            }
            return std::unexpected(std::string("unknown error"));
        }
        if (const auto result = value->find("result"); result != value->end()) return std::move(*result);
    }
    return base::Json(nullptr);
}

}  // namespace cli
