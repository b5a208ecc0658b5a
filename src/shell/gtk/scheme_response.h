#pragma once

#include <webkit2/webkit2.h>

#include <condition_variable>
#include <deque>
#include <expected>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>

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
// A large answer's text packed as `pack_answer` packs it; none for one too small to pack.
std::optional<std::string> packed_text(const std::string& text);
// An IPC answer already packed.
Response packed_response(std::string packed);
// Whether `pack_answer` would pack it (not when it is packed already).
bool worth_packing(const Response& response);

// Packs the answers of the window's synchronous commands on a thread of its own, so the UI
// thread goes on painting (a store's snapshot is megabytes to pack), and finishes them on the
// UI thread in the order they came: an earlier write's snapshot never reaches the page after a
// later one's. Used on the UI thread only; its thread only packs.
class AnswerLane {
public:
    AnswerLane() = default;
    ~AnswerLane();
    AnswerLane(const AnswerLane&) = delete;
    AnswerLane& operator=(const AnswerLane&) = delete;

    // Finishes `request` with `response`, packed first when `pack`; takes a reference to it.
    void finish_in_order(WebKitURISchemeRequest* request, Response response, bool pack);

private:
    struct Job {
        WebKitURISchemeRequest* request;
        Response response;
        bool pack;
    };
    void work();

    std::size_t in_flight_ = 0;  // UI thread only
    std::mutex mutex_;
    std::condition_variable ready_;
    std::deque<Job> jobs_;
    bool stopping_ = false;
    std::optional<std::thread> thread_;
};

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
