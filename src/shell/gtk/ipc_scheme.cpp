// The shell's URI schemes: the app's pages from the compiled-in web bundle, local images through
// the asset scheme, and the IPC scheme that carries every command a page invokes. WebKit calls
// the handlers on the UI thread. A synchronous command runs there to its end; an asynchronous one
// runs on a thread of its own, which posts its answer back to the UI thread, the only thread that
// may finish a request. IPC calls that arrive before the setup hook has run wait for it.
#include <thread>
#include <utility>

#include "base/json.h"
#include "shell/app_context.h"
#include "shell/asset_files.h"
#include "shell/gtk/gtk_shell.h"
#include "shell/gtk/scheme_response.h"
#include "shell/gtk/ui_thread.h"

namespace shell {
namespace {

constexpr const char* kResourcePrefix = "/com/drelmonte/kestrovantasks/web";

}  // namespace

void GtkShell::on_app_request(WebKitURISchemeRequest* request) {
    std::string path = uri_path(webkit_uri_scheme_request_get_uri(request));
    if (path.empty() || path == "/") path = "/index.html";
    const auto decoded = percent_decode(path);
    Response response;
    GBytes* bytes = decoded && decoded->find("..") == std::string::npos
                        ? g_resources_lookup_data((kResourcePrefix + *decoded).c_str(), G_RESOURCE_LOOKUP_FLAGS_NONE,
                                                  nullptr)
                        : nullptr;
    if (bytes == nullptr) {
        response.status = 404;
        response.body = "not found";
        finish(request, response);
        return;
    }
    gsize size = 0;
    const auto* data = static_cast<const char*>(g_bytes_get_data(bytes, &size));
    response.body.assign(data, size);
    g_bytes_unref(bytes);
    response.content_type = mime_for(*decoded);
    response.headers.emplace_back("X-Content-Type-Options", "nosniff");
    if (decoded->ends_with(".html")) response.headers.emplace_back("Content-Security-Policy", content_security_policy());
    finish(request, response);
}

void GtkShell::on_asset_request(WebKitURISchemeRequest* request) {
    auto file = read_asset_image(uri_path(webkit_uri_scheme_request_get_uri(request)));
    Response response;
    if (!file) {
        response.status = 404;
        finish(request, response);
        return;
    }
    response.content_type = file->mime_type;
    response.body = std::move(file->bytes);
    response.headers.emplace_back("X-Content-Type-Options", "nosniff");
    finish(request, response);
}

void GtkShell::on_ipc_request(WebKitURISchemeRequest* request) {
    if (!ready_) {
        early_requests_.push_back(WEBKIT_URI_SCHEME_REQUEST(g_object_ref(request)));
        return;
    }
    const std::string method = webkit_uri_scheme_request_get_http_method(request)
                                   ? webkit_uri_scheme_request_get_http_method(request)
                                   : "GET";
    SoupMessageHeaders* request_headers = webkit_uri_scheme_request_get_http_headers(request);
    if (method == "OPTIONS") {
        Response preflight;
        preflight.status = 204;
        preflight.headers = ipc_cors_headers();
        preflight.headers.emplace_back("Access-Control-Allow-Methods", "POST");
        preflight.headers.emplace_back("Access-Control-Allow-Headers",
                                       header(request_headers, "Access-Control-Request-Headers").value_or("*"));
        finish(request, preflight);
        return;
    }
    WebKitWebView* view = webkit_uri_scheme_request_get_web_view(request);
    Window* caller = view != nullptr ? window_by_view(view) : nullptr;
    const char* view_uri = view != nullptr ? webkit_web_view_get_uri(view) : nullptr;
    const auto origin = header(request_headers, "Origin");
    if (caller == nullptr ||
        !ipc_caller_allowed(view_uri ? std::optional<std::string_view>(view_uri) : std::nullopt,
                            origin ? std::optional<std::string_view>(*origin) : std::nullopt)) {
        finish(request, error_response(403, "IPC is answered only for the app's own pages"));
        return;
    }
    if (method != "POST") {
        finish(request, error_response(405, "IPC calls are POST requests"));
        return;
    }
    Invocation invocation;
    const auto name = percent_decode(uri_path(webkit_uri_scheme_request_get_uri(request)).substr(1));
    if (!name) {
        finish(request, error_response(400, "malformed command name"));
        return;
    }
    invocation.command = *name;
    invocation.headers = all_headers(request_headers);
    const bool accepts_packed = header(request_headers, kAcceptHeader) == "gzip";
    const auto content_type = header(request_headers, "Content-Type").value_or("application/json");
    const std::string body = read_body(request);
    if (content_type.starts_with("application/octet-stream")) {
        invocation.raw = true;
        invocation.body = body;
    } else if (!body.empty()) {
        invocation.json = base::Json::parse(body, nullptr, false);
        if (invocation.json.is_discarded()) {
            finish(request, error_response(400, "the IPC body is not valid JSON"));
            return;
        }
    }
    if (invocation.command.starts_with("plugin:")) {
        answer_builtin(request, *caller, invocation);
        return;
    }
    const auto* launch = commands::find_command(invocation.command);
    if (launch == nullptr) {
        finish(request, error_response(404, not_found_text(invocation.command)));
        return;
    }
    if (!launch->asynchronous) {
        answers_.finish_in_order(request, answer_response(*dispatch(table_, shared_, invocation)), accepts_packed);
        return;
    }
    // The window's first snapshot, when its early read is done: it is answered here at once,
    // packed already where it is large, ahead of the settings the page asks for next (a
    // synchronous command, answered at once), so that the window's first render has both.
    const auto first_response = [accepts_packed](FirstSnapshot::Taken taken) {
        if (accepts_packed && taken.packed) return packed_response(std::move(*taken.packed));
        return answer_response(std::move(taken.answer));
    };
    std::optional<Response> ready;
    if (invocation.command == "app_snapshot") {
        if (auto taken = first_snapshot_.take_if_done()) {
            ready = first_response(std::move(*taken));
            if (!(accepts_packed && worth_packing(*ready))) {
                answers_.finish_in_order(request, std::move(*ready), false);
                return;
            }
        }
    }
    g_object_ref(request);
    std::thread([this, request, accepts_packed, first_response, ready = std::move(ready),
                 invocation = std::move(invocation)]() mutable {
        if (!ready) {
            if (auto taken = invocation.command == "app_snapshot" ? first_snapshot_.take() : std::nullopt)
                ready = first_response(std::move(*taken));
            else
                ready = answer_response(*dispatch(table_, shared_, invocation));
        }
        auto response = std::move(*ready);
        if (accepts_packed) pack_answer(response);
        post_to_ui([request, response = std::move(response)]() mutable {
            finish(request, std::move(response));
            g_object_unref(request);
        });
    }).detach();
}

}  // namespace shell
