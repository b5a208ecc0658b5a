// Building and sending the answers of the shell's URI schemes. Everything here runs on the UI
// thread (WebKit calls the scheme handlers there and a worker's answer is posted back to it),
// except `answer_response` and `pack_answer`, which a worker may run on its own answer, and the
// answer lane's thread, which packs and posts back.
#include "shell/gtk/scheme_response.h"

#include <utility>

#include "shell/app_context.h"
#include "shell/gtk/ui_thread.h"

namespace shell {
namespace {

// A large answer goes to a page that can unpack it as gzip: WebKit hands a scheme's body to the
// page in 8 KiB pieces, and a store's snapshot is megabytes of very repetitive JSON.
constexpr std::size_t kPackFrom = 64 * 1024;
constexpr const char* kPackedType = "application/gzip";

}  // namespace

Headers ipc_cors_headers() {
    return {{"Access-Control-Allow-Origin", std::string(kAppOrigin)}, {"Vary", "Origin"}};
}

// Takes the body over: a snapshot answer is megabytes, and the page is waiting for it.
void finish(WebKitURISchemeRequest* request, Response answer) {
    auto* body = new std::string(std::move(answer.body));
    GBytes* bytes = g_bytes_new_with_free_func(body->data(), body->size(),
                                               [](gpointer owned) { delete static_cast<std::string*>(owned); }, body);
    GInputStream* stream = g_memory_input_stream_new_from_bytes(bytes);
    WebKitURISchemeResponse* response =
        webkit_uri_scheme_response_new(stream, static_cast<gint64>(body->size()));
    webkit_uri_scheme_response_set_status(response, static_cast<guint>(answer.status), nullptr);
    webkit_uri_scheme_response_set_content_type(response, answer.content_type.c_str());
    // The header set replaces the response's own headers, so it carries the content type too.
    SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
    soup_message_headers_append(headers, "Content-Type", answer.content_type.c_str());
    for (const auto& [name, value] : answer.headers) soup_message_headers_append(headers, name.c_str(), value.c_str());
    webkit_uri_scheme_response_set_http_headers(response, headers);
    webkit_uri_scheme_request_finish_with_response(request, response);
    g_object_unref(response);
    g_object_unref(stream);
    g_bytes_unref(bytes);
}

std::optional<std::string> header(SoupMessageHeaders* headers, const char* name) {
    if (headers == nullptr) return std::nullopt;
    const char* value = soup_message_headers_get_one(headers, name);
    if (value == nullptr) return std::nullopt;
    return std::string(value);
}

Headers all_headers(SoupMessageHeaders* headers) {
    Headers out;
    if (headers == nullptr) return out;
    SoupMessageHeadersIter iter;
    soup_message_headers_iter_init(&iter, headers);
    const char* name = nullptr;
    const char* value = nullptr;
    while (soup_message_headers_iter_next(&iter, &name, &value)) {
        std::string lower(name);
        for (auto& c : lower) {
            if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
        }
        out.emplace_back(std::move(lower), value);
    }
    return out;
}

std::string read_body(WebKitURISchemeRequest* request) {
    std::string body;
    GInputStream* stream = webkit_uri_scheme_request_get_http_body(request);
    if (stream == nullptr) return body;
    char buffer[16384];
    for (;;) {
        const gssize got = g_input_stream_read(stream, buffer, sizeof buffer, nullptr, nullptr);
        if (got <= 0) break;
        body.append(buffer, static_cast<std::size_t>(got));
    }
    g_object_unref(stream);
    return body;
}

// The part of a URI after "scheme://host", without query or fragment.
std::string uri_path(std::string_view uri) {
    const auto scheme_end = uri.find("://");
    if (scheme_end == std::string_view::npos) return {};
    const auto path_start = uri.find('/', scheme_end + 3);
    if (path_start == std::string_view::npos) return "/";
    auto path = uri.substr(path_start);
    return std::string(path.substr(0, path.find_first_of("?#")));
}

std::string mime_for(std::string_view path) {
    static constexpr std::pair<std::string_view, std::string_view> kTypes[] = {
        {".html", "text/html; charset=utf-8"}, {".js", "text/javascript; charset=utf-8"},
        {".mjs", "text/javascript; charset=utf-8"}, {".css", "text/css; charset=utf-8"},
        {".json", "application/json"}, {".png", "image/png"}, {".svg", "image/svg+xml"},
        {".ico", "image/x-icon"}, {".woff2", "font/woff2"}, {".woff", "font/woff"},
        {".ttf", "font/ttf"}, {".wasm", "application/wasm"}, {".txt", "text/plain; charset=utf-8"},
    };
    for (const auto& [extension, type] : kTypes) {
        if (path.ends_with(extension)) return std::string(type);
    }
    return "application/octet-stream";
}

Response answer_response(Answer answer) {
    Response response;
    response.headers = ipc_cors_headers();
    if (answer) {
        response.content_type = "application/json";
        response.body = std::move(*answer);
    } else {
        response.status = 400;
        response.body = std::move(answer.error());
    }
    return response;
}


bool worth_packing(const Response& response) {
    return response.status == 200 && response.content_type != kPackedType && response.body.size() >= kPackFrom;
}

std::optional<std::string> packed_text(const std::string& text) {
    if (text.size() < kPackFrom) return std::nullopt;
    GZlibCompressor* compressor = g_zlib_compressor_new(G_ZLIB_COMPRESSOR_FORMAT_GZIP, 1);
    GOutputStream* sink = g_memory_output_stream_new_resizable();
    GOutputStream* packer = g_converter_output_stream_new(sink, G_CONVERTER(compressor));
    std::optional<std::string> out;
    if (g_output_stream_write_all(packer, text.data(), text.size(), nullptr, nullptr, nullptr) &&
        g_output_stream_close(packer, nullptr, nullptr)) {
        auto* memory = G_MEMORY_OUTPUT_STREAM(sink);
        out.emplace(static_cast<const char*>(g_memory_output_stream_get_data(memory)),
                    g_memory_output_stream_get_data_size(memory));
    }
    g_object_unref(packer);
    g_object_unref(sink);
    g_object_unref(compressor);
    return out;
}

Response packed_response(std::string packed) {
    Response response;
    response.headers = ipc_cors_headers();
    response.content_type = kPackedType;
    response.body = std::move(packed);
    return response;
}

// Packs in place; an answer that does not pack stays as it is.
void pack_answer(Response& response) {
    if (!worth_packing(response)) return;
    if (auto packed = packed_text(response.body)) {
        response.body = std::move(*packed);
        response.content_type = kPackedType;
    }
}

AnswerLane::~AnswerLane() {
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    ready_.notify_all();
    if (thread_ && thread_->joinable()) thread_->join();
}

void AnswerLane::finish_in_order(WebKitURISchemeRequest* request, Response response, bool pack) {
    // Nothing ahead of it and nothing to pack: no reason to wait.
    if (in_flight_ == 0 && !(pack && worth_packing(response))) {
        finish(request, std::move(response));
        return;
    }
    g_object_ref(request);
    ++in_flight_;
    {
        std::lock_guard lock(mutex_);
        jobs_.push_back(Job{request, std::move(response), pack});
        if (!thread_) thread_.emplace([this] { work(); });
    }
    ready_.notify_one();
}

void AnswerLane::work() {
    for (;;) {
        std::unique_lock lock(mutex_);
        ready_.wait(lock, [&] { return stopping_ || !jobs_.empty(); });
        if (jobs_.empty()) return;
        Job job = std::move(jobs_.front());
        jobs_.pop_front();
        lock.unlock();
        if (job.pack) pack_answer(job.response);
        // Posted one after the other from this one thread, so the UI thread runs them in order.
        post_to_ui([this, request = job.request, response = std::move(job.response)]() mutable {
            finish(request, std::move(response));
            g_object_unref(request);
            --in_flight_;
        });
    }
}

Response answer_response(const std::expected<base::OrderedJson, std::string>& answer) {
    if (!answer) return answer_response(Answer(std::unexpected(answer.error())));
    return answer_response(Answer(base::dump_compact(*answer)));
}

Response error_response(int status, std::string text) {
    Response response;
    response.status = status;
    response.body = std::move(text);
    response.headers = ipc_cors_headers();
    return response;
}

}  // namespace shell
