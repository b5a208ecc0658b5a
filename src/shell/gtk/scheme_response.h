#pragma once

#include <webkit2/webkit2.h>

#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "base/json.h"
#include "shell/invoke.h"

// Answers to the shell's URI-scheme requests (the app's pages, IPC calls, local images).
namespace shell {

struct Response {
    int status = 200;
    std::string content_type = "text/plain; charset=utf-8";
    std::string body;
    Headers headers;
};

// Answers the request and takes the body over; UI thread.
void finish(WebKitURISchemeRequest* request, Response answer);

// An IPC answer: a command's JSON text (status 200) or its error text (status 400).
Response answer_response(Answer answer);
Response answer_response(const std::expected<base::OrderedJson, std::string>& answer);
Response error_response(int status, std::string text);
// The IPC answers' cross-origin headers: only the app's own origin may read them.
Headers ipc_cors_headers();

// Packs a large successful answer as gzip for a page that offered to unpack it.
void pack_answer(Response& response);

std::optional<std::string> header(SoupMessageHeaders* headers, const char* name);
// Every header, names in lower case.
Headers all_headers(SoupMessageHeaders* headers);
std::string read_body(WebKitURISchemeRequest* request);

// The part of a URI after "scheme://host", without query or fragment.
std::string uri_path(std::string_view uri);
std::string mime_for(std::string_view path);

// The header a page sends when it can unpack gzip, and its value.
inline constexpr const char* kAcceptHeader = "X-Kestrovan-Accept";

}  // namespace shell
