/*
 * Runs the GTK application: it creates web views and their windows, serves the pages, images and
 * command calls that WebKit requests through three URI schemes, and sends events into the pages as
 * scripts. run prepares the web context and the main view before the application starts; setup
 * then opens the store, fills shared_ and sets ready_, and command calls that arrive earlier wait
 * in early_requests_. Windows, listeners and WebKit requests belong to the UI thread. Asynchronous
 * commands run on detached threads and come back through post_to_ui.
 */
#include "shell/gtk/gtk_shell.h"

#include <pthread.h>
#include <unistd.h>

#include <cstdio>
#include <future>
#include <system_error>
#include <thread>
#include <utility>

#include "base/json.h"
#include "commands/terminal_desktop.h"
#include "core/projects/settings.h"
#include "platform/data_dir.h"
#include "platform/detached_spawn.h"
#include "platform/notifier.h"
#include "shell/app_context.h"
#include "shell/asset_files.h"
#include "shell/gtk/gtk_ui.h"
#include "shell/notification_click.h"
#include "shell/window_rules.h"

namespace shell {
namespace {

constexpr const char* kResourcePrefix = "/com/drelmonte/kestrovantasks/web";
constexpr const char* kMessageHandler = "kestrovan";

// ---- Work handed to the UI thread ----

struct UiTask {
    std::function<void()> run;
};

gboolean run_ui_task(gpointer data) {
    static_cast<UiTask*>(data)->run();
    return G_SOURCE_REMOVE;
}

void delete_ui_task(gpointer data) {
    delete static_cast<UiTask*>(data);
}

// True only while this thread owns the default main context, which g_application_run acquires for
// as long as it runs. Before run reaches that call, the main thread gets false too.
bool on_ui_thread() {
    return g_main_context_is_owner(g_main_context_default()) != 0;
}

}  // namespace

// When the calling thread already owns the default context, GLib runs the task before this
// returns; from other threads the task is queued for the main loop. A worker learns nothing about
// the task having run; run_on_ui adds the wait.
void post_to_ui(std::function<void()> task) {
    g_main_context_invoke_full(nullptr, G_PRIORITY_DEFAULT, run_ui_task, new UiTask{std::move(task)}, delete_ui_task);
}

namespace {

// ---- Scheme responses ----

struct Response {
    int status = 200;
    std::string content_type = "text/plain; charset=utf-8";
    std::string body;
    Headers headers;
};

// Takes the body over: a snapshot answer is megabytes, and the page is waiting for it.
void finish(WebKitURISchemeRequest* request, Response answer) {
    // Ownership passes along a chain: the GBytes owns the string, the stream holds the bytes and
    // the response holds the stream. The unrefs at the end drop only this function's references,
    // and the string is deleted when the last holder lets go.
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
    // WebKit takes ownership of the header set here, so it is not freed below.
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

// Names are lowered by the ASCII rule so that commands can look them up in one spelling:
// Content-Type becomes content-type. A null header set gives an empty list.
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

// The match is by suffix and case-sensitive: app.min.js is JavaScript, while LOGO.PNG falls
// through to octet-stream. on_app_request sends nosniff as well, so a script or style whose
// extension is missing here would not be accepted by the page.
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

// The pages and the command scheme are different origins, so without the allow header a page's
// fetch could not read the answer. Error answers carry it too, so that their text reaches the
// page.
Headers ipc_cors_headers() {
    return {{"Access-Control-Allow-Origin", std::string(kAppOrigin)}, {"Vary", "Origin"}};
}

// A failed command becomes status 400 with its text as a plain body; a successful one is already
// JSON text and is moved, not copied.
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

// A large answer goes to a page that can unpack it as gzip: WebKit hands a scheme's body to the
// page in 8 KiB pieces, and a store's snapshot is megabytes of very repetitive JSON.
constexpr std::size_t kPackFrom = 64 * 1024;
constexpr const char* kAcceptHeader = "X-Kestrovan-Accept";
constexpr const char* kPackedType = "application/gzip";

// Packs in place; an answer that does not pack stays as it is.
void pack_answer(Response& response) {
    // Errors and bodies below 65536 bytes stay unpacked. Compression level 1, the fastest, is used
    // because the page is waiting.
    if (response.status != 200 || response.body.size() < kPackFrom) return;
    GZlibCompressor* compressor = g_zlib_compressor_new(G_ZLIB_COMPRESSOR_FORMAT_GZIP, 1);
    GOutputStream* sink = g_memory_output_stream_new_resizable();
    GOutputStream* packer = g_converter_output_stream_new(sink, G_CONVERTER(compressor));
    // Closing writes the end of the gzip data into the sink, so the buffer is complete only after
    // it. Until both steps have succeeded response.body is only read, so a failure leaves the
    // plain answer and its JSON type.
    const bool packed =
        g_output_stream_write_all(packer, response.body.data(), response.body.size(), nullptr, nullptr, nullptr) &&
        g_output_stream_close(packer, nullptr, nullptr);
    if (packed) {
        auto* memory = G_MEMORY_OUTPUT_STREAM(sink);
        response.body.assign(static_cast<const char*>(g_memory_output_stream_get_data(memory)),
                             g_memory_output_stream_get_data_size(memory));
        // The type alone tells the page that it got gzip; no Content-Encoding is set, so unpacking
        // is the page's work.
        response.content_type = kPackedType;
    }
    g_object_unref(packer);
    g_object_unref(sink);
    g_object_unref(compressor);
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

// ---- GTK callbacks ----

void ipc_request_cb(WebKitURISchemeRequest* request, gpointer shell) {
    static_cast<GtkShell*>(shell)->on_ipc_request(request);
}
void app_request_cb(WebKitURISchemeRequest* request, gpointer shell) {
    static_cast<GtkShell*>(shell)->on_app_request(request);
}
void asset_request_cb(WebKitURISchemeRequest* request, gpointer shell) {
    static_cast<GtkShell*>(shell)->on_asset_request(request);
}

void startup_cb(GApplication*, gpointer shell) {
    static_cast<GtkShell*>(shell)->on_startup();
}
void activate_cb(GApplication*, gpointer shell) {
    static_cast<GtkShell*>(shell)->on_activate();
}

void window_destroy_cb(GtkWidget* window, gpointer shell) {
    static_cast<GtkShell*>(shell)->on_window_destroyed(GTK_WINDOW(window));
}

// Keeps the window's set of wanted events, which emit_to_all consults: a message with kind listen
// and event tasks:changed adds that name, and unlisten removes it. Other kinds, a message that is
// not an object and an empty event change nothing.
void script_message_cb(WebKitUserContentManager*, WebKitJavascriptResult* result, gpointer data) {
    auto* window = static_cast<GtkShell::Window*>(data);
    JSCValue* value = webkit_javascript_result_get_js_value(result);
    char* json = jsc_value_to_json(value, 0);
    if (json == nullptr) return;
    const auto message = base::Json::parse(json, nullptr, false);
    g_free(json);
    if (!message.is_object()) return;
    const auto kind = message.value("kind", std::string());
    const auto event = message.value("event", std::string());
    if (event.empty()) return;
    if (kind == "listen") window->listening.insert(event);
    if (kind == "unlisten") window->listening.erase(event);
}

void load_changed_cb(WebKitWebView*, WebKitLoadEvent event, gpointer data) {
    // A new document starts with no listeners; the page announces them again.
    if (event == WEBKIT_LOAD_COMMITTED) static_cast<GtkShell::Window*>(data)->listening.clear();
}

gboolean button_press_cb(GtkWidget*, GdkEventButton* event, gpointer data) {
    // Double and triple clicks send further events of other types, which are passed over. The
    // event is copied because GTK's own ends with the handler, while start_dragging needs it
    // later. FALSE lets WebKit handle the press as usual.
    if (event->type == GDK_BUTTON_PRESS) static_cast<GtkShell::Window*>(data)->last_press = *event;
    return FALSE;
}

void view_close_cb(WebKitWebView* view, gpointer) {
    // A view that has not been put into a window yet is its own toplevel, so the check fails and
    // nothing is destroyed.
    GtkWidget* window = gtk_widget_get_toplevel(GTK_WIDGET(view));
    if (GTK_IS_WINDOW(window)) gtk_widget_destroy(window);
}

// Handler data for the drag signals. It names the window by label instead of pointing at it, so a
// handler that runs after the record is gone finds null.
struct ShellAndWindow {
    GtkShell* shell;
    std::string label;
};

// Goes to deliver directly, so a page gets file-drop events without having announced a listener.
// An over at 12, 30 carries the type over, an empty paths list and a position with x 12 and y 30;
// a leave has a null position.
void emit_file_drop(GtkShell* shell, const std::string& label, std::string_view type,
                    const std::vector<std::string>& paths, std::optional<std::pair<double, double>> position) {
    auto* window = shell->window_by_label(label);
    if (window == nullptr) return;
    base::OrderedJson payload;
    payload["type"] = type;
    payload["paths"] = paths;
    if (position) {
        payload["position"] = {{"x", position->first}, {"y", position->second}};
    } else {
        payload["position"] = nullptr;
    }
    shell->deliver(*window, "window:file-drop", base::dump_compact(payload));
}

// The first motion of a drag sends enter and then over, later ones only over, until drag_entered
// is reset. FALSE leaves the drag to WebKit's own handling.
gboolean drag_motion_cb(GtkWidget*, GdkDragContext*, gint x, gint y, guint, gpointer data) {
    auto* target = static_cast<ShellAndWindow*>(data);
    auto* window = target->shell->window_by_label(target->label);
    if (window == nullptr) return FALSE;
    if (!window->drag_entered) {
        window->drag_entered = true;
        emit_file_drop(target->shell, target->label, "enter", {}, std::pair<double, double>(x, y));
    }
    emit_file_drop(target->shell, target->label, "over", {}, std::pair<double, double>(x, y));
    return FALSE;
}

void drag_leave_cb(GtkWidget*, GdkDragContext*, guint, gpointer data) {
    auto* target = static_cast<ShellAndWindow*>(data);
    GtkShell* shell = target->shell;
    std::string label = target->label;
    // GTK leaves right before it drops; a leave that a drop follows is no leave.
    post_to_ui([shell, label] {
        auto* window = shell->window_by_label(label);
        if (window == nullptr || window->drop_pending || !window->drag_entered) return;
        window->drag_entered = false;
        emit_file_drop(shell, label, "leave", {}, std::nullopt);
    });
}

// Marks the next delivery of drag data as belonging to a drop; drag_data_received_cb clears the
// mark.
gboolean drag_drop_cb(GtkWidget*, GdkDragContext*, gint, gint, guint, gpointer data) {
    auto* target = static_cast<ShellAndWindow*>(data);
    if (auto* window = target->shell->window_by_label(target->label)) window->drop_pending = true;
    return FALSE;
}

void drag_data_received_cb(GtkWidget*, GdkDragContext*, gint x, gint y, GtkSelectionData* data, guint, guint,
                           gpointer user) {
    auto* target = static_cast<ShellAndWindow*>(user);
    auto* window = target->shell->window_by_label(target->label);
    // GTK also delivers data that was requested while the drag hovers, so only a delivery after
    // drag-drop counts as a drop.
    if (window == nullptr || !window->drop_pending) return;
    window->drop_pending = false;
    window->drag_entered = false;
    std::vector<std::string> paths;
    if (gchar** uris = gtk_selection_data_get_uris(data)) {
        for (gchar** uri = uris; *uri != nullptr; ++uri) {
            if (gchar* path = g_filename_from_uri(*uri, nullptr, nullptr)) {
                paths.emplace_back(path);
                g_free(path);
            }
        }
        g_strfreev(uris);
    }
    emit_file_drop(target->shell, target->label, "drop", paths, std::pair<double, double>(x, y));
}

void free_shell_and_window(gpointer data, GClosure*) {
    delete static_cast<ShellAndWindow*>(data);
}

// Decides on navigations and new windows; FALSE leaves a decision to WebKit, TRUE means it was
// settled here by ignoring it. A request for a new window is always ignored and replaced: a local
// image gets an image window of the shell, a web address goes to the system browser, and the rest
// is dropped.
gboolean decide_policy_cb(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                          gpointer shell_data) {
    auto* shell = static_cast<GtkShell*>(shell_data);
    if (type != WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION && type != WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION) {
        return FALSE;
    }
    auto* navigation = WEBKIT_NAVIGATION_POLICY_DECISION(decision);
    WebKitNavigationAction* action = webkit_navigation_policy_decision_get_navigation_action(navigation);
    WebKitURIRequest* request = webkit_navigation_action_get_request(action);
    const std::string uri = webkit_uri_request_get_uri(request);
    if (type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION) {
        webkit_policy_decision_ignore(decision);
        if (is_local_asset_window_url(uri)) {
            if (auto opened = shell->open_window(image_window_request(uri)); !opened) {
                std::fprintf(stderr, "warning: could not open image window: %s\n", opened.error().message().c_str());
            }
        } else if (is_web_url(uri)) {
            (void)platform::spawn_detached({"xdg-open", uri});
        }
        return TRUE;
    }
    if (navigation_allowed(uri)) return FALSE;
    webkit_policy_decision_ignore(decision);
    // A followed web link leaves the app for the system browser; anything else goes nowhere.
    if (is_web_url(uri) && webkit_navigation_action_is_user_gesture(action)) {
        (void)platform::spawn_detached({"xdg-open", uri});
    }
    return TRUE;
}

WebKitWebView* automation_create_view_cb(WebKitAutomationSession*, gpointer shell) {
    return static_cast<GtkShell*>(shell)->automation_view();
}

void automation_started_cb(WebKitWebContext*, WebKitAutomationSession* session, gpointer shell) {
    WebKitApplicationInfo* info = webkit_application_info_new();
    webkit_application_info_set_name(info, std::string(kProductName).c_str());
    webkit_application_info_set_version(info, 0, 1, 0);
    webkit_automation_session_set_application_info(session, info);
    webkit_application_info_unref(info);
    g_signal_connect(session, "create-web-view", G_CALLBACK(automation_create_view_cb), shell);
}

// The context's constant parts, built once on a thread with a roomy stack.
void* build_context(void* out) {
    auto* policy = static_cast<std::string*>(out);
    *policy = content_security_policy();
    return nullptr;
}

}  // namespace

GtkShell::GtkShell(ShellOptions options) : options_(options), table_(desktop_invoke_table()) {}

// Start-up goes in order: the policy thread, the web context with the first view, then the GTK
// application, whose loop blocks until it quits. The result is exit_status_ when that is nonzero,
// else the loop's status.
int GtkShell::run(int argc, char** argv) {
    pthread_attr_t attributes;
    pthread_attr_init(&attributes);
    pthread_attr_setstacksize(&attributes, 8 * 1024 * 1024);
    pthread_t builder;
    static std::string policy;
    if (pthread_create(&builder, &attributes, build_context, &policy) != 0) {
        std::fputs("unable to create thread with 8MiB stack\n", stderr);
        return 101;
    }
    pthread_join(builder, nullptr);
    pthread_attr_destroy(&attributes);

    g_set_prgname("kestrovan_tasks");
    g_set_application_name(std::string(kProductName).c_str());
    // The page's process takes longer to start than the rest of start-up: it is launched first and
    // loads while the application registers and the setup hook opens the store. Without a display
    // the application's own start-up reports it, as before.
    if (gtk_init_check(nullptr, nullptr)) {
        // The context must exist first, since make_view passes context_ to the view. The view
        // stays in early_main_ without a window until build_window takes it.
        prepare_context();
        early_main_ = make_view(main_window_entry());
    }
    app_ = gtk_application_new(std::string(kIdentifier).c_str(), G_APPLICATION_NON_UNIQUE);
    g_signal_connect(app_, "startup", G_CALLBACK(startup_cb), this);
    g_signal_connect(app_, "activate", G_CALLBACK(activate_cb), this);
    // Arguments are the command line's, which declined them; GTK must not read them.
    char* program[] = {argv[0], nullptr};
    (void)argc;
    const int status = g_application_run(G_APPLICATION(app_), 1, program);
    // An ssh left behind would keep the local port, forwarding to a server nobody uses.
    (void)remote_.stop_remote_tunnel();
    if (status != 0 && exit_status_ == 0) {
        std::fputs("error while running Plovendale\n", stderr);
        return status;
    }
    return exit_status_;
}

void GtkShell::on_startup() {
    // Menu factory first, then the shell's schemes; the setup hook runs on activation.
    install_app_menu(app_, this);
    // Already set when run prepared the context early; WebKit does not accept a second
    // registration of the same scheme.
    if (context_ == nullptr) prepare_context();
}

// Has to run before the first view loads, as that view asks for its page through the app scheme.
// The three schemes are marked secure so that a page using one of them from another is not treated
// as mixing in insecure content.
void GtkShell::prepare_context() {
    context_ = webkit_web_context_get_default();
    WebKitSecurityManager* security = webkit_web_context_get_security_manager(context_);
    for (const auto scheme : {kAppScheme, kIpcScheme, kAssetScheme}) {
        webkit_security_manager_register_uri_scheme_as_secure(security, std::string(scheme).c_str());
    }
    // The command scheme is the one that pages fetch across origins, so it must also be known to
    // WebKit as taking part in CORS.
    webkit_security_manager_register_uri_scheme_as_cors_enabled(security, std::string(kIpcScheme).c_str());
    webkit_web_context_register_uri_scheme(context_, std::string(kAppScheme).c_str(), app_request_cb, this, nullptr);
    webkit_web_context_register_uri_scheme(context_, std::string(kIpcScheme).c_str(), ipc_request_cb, this, nullptr);
    webkit_web_context_register_uri_scheme(context_, std::string(kAssetScheme).c_str(), asset_request_cb, this,
                                           nullptr);
    if (options_.automation) {
        webkit_web_context_set_automation_allowed(context_, TRUE);
        g_signal_connect(context_, "automation-started", G_CALLBACK(automation_started_cb), this);
    }
}

// The first activation runs setup. Later ones find store_ filled and raise the main window, or do
// nothing when it has been closed.
void GtkShell::on_activate() {
    if (store_) {
        if (auto* main = window_by_label("main")) gtk_window_present(main->window);
        return;
    }
    if (!setup()) {
        std::fflush(stderr);
        // _exit skips destructors and exit handlers, so nothing waits for threads that setup may
        // have started. It does not flush streams either, hence the flush before it.
        _exit(1);
    }
}

bool GtkShell::setup() {
    auto fatal = [](const std::string& text) {
        std::fprintf(stderr, "Failed to setup app: error encountered during setup hook: %s\n", text.c_str());
        return false;
    };
    // The window shows only once setup has succeeded; the page's requests wait for it.
    const auto main_entry = main_window_entry();
    // main stays null when a window with that label already exists, so setup shows only a window
    // it built itself. build_window takes over the view that run started early.
    Window* main = window_by_label(main_entry.label) != nullptr ? nullptr : &build_window(main_entry);
    data_dir_ = platform::app_data_dir(kIdentifier);
    std::error_code ec;
    std::filesystem::create_directories(data_dir_, ec);
    if (ec) return fatal(ec.message());
    auto store = core::AppDb::open_path(data_dir_ / std::string(kDatabaseFileName));
    if (!store) return fatal(store.error().message());
    store_.emplace(std::move(*store));

    // Registered before any thread starts that may fetch them: the store, the MCP server state,
    // the terminal registry (ids from 1), the tunnel.
    auto app = shared_from_this();
    terminals_ = std::make_unique<pty::PtyState>(commands::desktop_pty_options(app));
    terminal_text_ = std::make_unique<commands::PtyTextInput>(*terminals_);
    // shared_ is what dispatch hands to the commands. It holds plain pointers to members of this
    // object, which must stay in place for as long as a command can run.
    auto& desktop = shared_.desktop;
    desktop.app = app;
    desktop.db = &*store_;
    desktop.mcp = &mcp_;
    desktop.pty = terminals_.get();
    desktop.terminals = terminal_text_.get();
    desktop.remote = &remote_;
    shared_.tunnel = &remote_;
    desktop.launch_title_generation = [app](commands::task_titles::PendingTaskTitleGeneration pending) {
        commands::task_titles::spawn_background_task_title_generation(*app, std::move(pending));
    };
    const auto database = data_dir_ / std::string(kDatabaseFileName);
    // The reader works on a copy of shared_, taken after the assignments above, with the database
    // pointer turned to the worker's own connection; shared_ itself keeps store_. No packer is
    // given, so the answer is packed in on_ipc_request when the page accepts that.
    first_snapshot_.start(database, [this, local = shared_](core::AppDb& reader) mutable {
        local.desktop.db = &reader;
        Invocation invocation;
        invocation.command = "app_snapshot";
        return *dispatch(table_, local, invocation);
    });

    // Settings that cannot be read end start-up, while a server or watcher that fails to start
    // only costs its feature: a warning is printed and setup goes on.
    auto settings = store_->app_settings();
    if (!settings) return fatal(settings.error().message());
    if (auto applied = mcp_.apply_settings(shared_from_this(), *settings); !applied) {
        std::fprintf(stderr, "warning: MCP server did not start: %s\n", applied.error().c_str());
    }
    if (auto watcher = spawn_artifact_watcher(shared_from_this()); watcher) {
        artifact_watcher_ = std::move(*watcher);
    } else {
        std::fprintf(stderr, "warning: artifact watcher did not start: %s\n", watcher.error().message().c_str());
    }
    if (auto watcher = spawn_database_watcher(shared_from_this()); watcher) {
        database_watcher_ = std::move(*watcher);
    } else {
        std::fprintf(stderr, "warning: database watcher did not start: %s\n", watcher.error().message().c_str());
    }
    if (main != nullptr) show_window(*main, main_entry);
    // ready_ must be set before the replay, or on_ipc_request would put each request back in the
    // queue.
    ready_ = true;
    // The member is emptied before the loop runs. The unref gives back the reference taken on
    // queueing; a command that is answered later holds one of its own.
    for (auto* request : std::exchange(early_requests_, {})) {
        on_ipc_request(request);
        g_object_unref(request);
    }
    return true;
}

// ---- AppHandle ----

commands::ShellResult<void> GtkShell::emit_to_all(std::string_view event, const base::OrderedJson& payload) {
    const bool valid = !event.empty() && std::ranges::all_of(event, [](char c) {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '/' ||
               c == ':' || c == '_';
    });
    if (!valid) return std::unexpected(commands::ShellError{"invalid event name: " + std::string(event)});
    // The payload is turned into text once, on the calling thread, and the same text serves every
    // listening window. The task owns its copies and does not touch the caller's arguments.
    auto task = [this, name = std::string(event), json = base::dump_compact(payload)] {
        for (auto& window : windows_) {
            if (window->listening.contains(name)) deliver(*window, name, json);
        }
    };
    if (on_ui_thread()) {
        task();
    } else {
        post_to_ui(std::move(task));
    }
    return {};
}

// Calls the page's receiver with the event name as a JSON string and payload_json pasted in as a
// literal, so the caller must pass valid JSON. No callback is given, so a script that fails goes
// unnoticed here. Must run on the UI thread.
void GtkShell::deliver(Window& window, std::string_view event, const std::string& payload_json) {
    const std::string script = "window.__kestrovanDeliver && window.__kestrovanDeliver(" +
                               base::dump_compact(base::OrderedJson(std::string(event))) + ", " + payload_json + ");";
    webkit_web_view_evaluate_javascript(window.view, script.c_str(), static_cast<gssize>(script.size()), nullptr,
                                        nullptr, nullptr, nullptr, nullptr);
}

commands::ShellResult<std::filesystem::path> GtkShell::app_data_dir() {
    return platform::app_data_dir(kIdentifier);
}

pty::PtyState* GtkShell::managed_terminals() {
    return terminals_.get();
}

std::shared_ptr<commands::AppHandle> GtkShell::shared_handle() {
    return shared_from_this();
}

core::AppDb* GtkShell::managed_store() {
    return shared_.desktop.db;
}

std::expected<void, commands::OpenerError> GtkShell::open_path(std::string_view path,
                                                               std::optional<std::string_view> with_app) {
    std::vector<std::string> argv;
    std::string_view chosen_by;
    if (with_app && !with_app->empty()) {
        argv = {std::string(*with_app), std::string(path)};
        chosen_by = commands::kFolderAppSetting;
    } else {
        argv = {"xdg-open", std::string(path)};
    }
    if (auto started = platform::spawn_detached(argv, chosen_by); !started) {
        return std::unexpected(commands::OpenerError{started.error().message()});
    }
    return {};
}

// Runs the task on the UI thread and returns when it is done, so tasks may capture the caller's
// locals by reference. A worker must not hold a lock that code on the UI thread may want while it
// waits here.
void GtkShell::run_on_ui(std::function<void()> task) {
    if (on_ui_thread()) {
        task();
        return;
    }
    auto done = std::make_shared<std::promise<void>>();
    auto finished = done->get_future();
    post_to_ui([task = std::move(task), done] {
        task();
        done->set_value();
    });
    finished.wait();
}

std::vector<std::string> GtkShell::window_labels() {
    std::vector<std::string> labels;
    run_on_ui([&] {
        for (const auto& window : windows_) labels.push_back(window->label);
    });
    return labels;
}

commands::ShellResult<void> GtkShell::open_window(const commands::WindowRequest& request) {
    commands::ShellResult<void> result;
    run_on_ui([&] { result = create_window(request); });
    return result;
}

commands::ShellResult<void> GtkShell::focus_window(std::string_view label) {
    commands::ShellResult<void> result;
    run_on_ui([&] {
        auto* window = window_by_label(label);
        if (window == nullptr) {
            result = std::unexpected(commands::ShellError{"window not found: " + std::string(label)});
            return;
        }
        gtk_window_present(window->window);
    });
    return result;
}

commands::ShellResult<void> GtkShell::show_notification(const commands::NotificationRequest& notification) {
    auto& notifier = platform::system_notifier();
    notifier.set_application_id(kIdentifier);
    // The handler needs no particular thread for the click, since open_project_task_window moves
    // to the UI thread by itself.
    auto shown = notifier.show(desktop_notification(
        notification, [self = shared_from_this()](const commands::ProjectTaskWindowSpec& window) {
            return self->open_project_task_window(window);
        }));
    if (!shown) return std::unexpected(commands::ShellError{shown.error().message()});
    return {};
}

commands::ShellResult<void> GtkShell::open_project_task_window(const commands::ProjectTaskWindowSpec& launch) {
    commands::ShellResult<void> result;
    run_on_ui([&] {
        const auto prefix = project_window_prefix(launch.project_id);
        for (auto& window : windows_) {
            if (!window->label.starts_with(prefix)) continue;
            const auto script = navigation_script(launch.route);
            webkit_web_view_evaluate_javascript(window->view, script.c_str(), static_cast<gssize>(script.size()),
                                                nullptr, nullptr, nullptr, nullptr, nullptr);
            gtk_window_present(window->window);
            return;
        }
        result = create_window(task_window_request(launch));
    });
    return result;
}

std::optional<commands::PickerChoice> GtkShell::pick_file(const commands::PickerRequest& request) {
    return pick(request, false);
}

std::optional<commands::PickerChoice> GtkShell::pick_folder(const commands::PickerRequest& request) {
    return pick(request, true);
}

// Blocks the calling worker until the chooser answers. The promise is held by pointer so that the
// callback can be copied, and the callback has to set it exactly once, as a second set_value
// throws.
std::optional<commands::PickerChoice> GtkShell::pick(const commands::PickerRequest& request, bool folder) {
    auto answer = std::make_shared<std::promise<std::optional<commands::PickerChoice>>>();
    auto chosen = answer->get_future();
    auto show = [this, request, folder, answer] {
        GtkWindow* parent = gtk_application_get_active_window(app_);
        show_picker(parent, request, folder, [answer](std::optional<commands::PickerChoice> choice) {
            answer->set_value(std::move(choice));
        });
    };
    if (on_ui_thread()) {
        // A picker asked for on the UI thread would wait for itself; the commands that pick run on
        // workers, so this only guards against a misuse.
        return std::nullopt;
    }
    post_to_ui(std::move(show));
    return chosen.get();
}

// ---- Windows ----

GtkShell::Window* GtkShell::window_by_view(WebKitWebView* view) {
    for (auto& window : windows_) {
        if (window->view == view) return window.get();
    }
    return nullptr;
}

GtkShell::Window* GtkShell::window_by_label(std::string_view label) {
    for (auto& window : windows_) {
        if (window->label == label) return window.get();
    }
    return nullptr;
}

GtkShell::Window* GtkShell::window_by_gtk(GtkWindow* gtk_window) {
    for (auto& window : windows_) {
        if (window->window == gtk_window) return window.get();
    }
    return nullptr;
}

WebKitWebView* GtkShell::automation_view() {
    auto* main = window_by_label("main");
    return main != nullptr ? main->view : nullptr;
}

// Frees the record, so a pointer to it must not be kept across a return to the main loop.
void GtkShell::on_window_destroyed(GtkWindow* gtk_window) {
    std::erase_if(windows_, [&](const std::unique_ptr<Window>& window) { return window->window == gtk_window; });
}

// Labels stay unique because a request for one that is in use raises the existing window and
// counts as success; the rest of that request, its route and size included, is then ignored.
commands::ShellResult<void> GtkShell::create_window(const commands::WindowRequest& request) {
    if (request.label.empty()) return std::unexpected(commands::ShellError{"a window needs a label"});
    if (auto* existing = window_by_label(request.label)) {
        gtk_window_present(existing->window);
        return {};
    }
    show_window(build_window(request), request);
    return {};
}

// Kept apart from building so that setup can let the main page load unseen and show it once the
// store is open. A request without focus is shown but not raised.
void GtkShell::show_window(Window& window, const commands::WindowRequest& request) {
    gtk_widget_show_all(GTK_WIDGET(window.window));
    if (request.focused) gtk_window_present(window.window);
}

GtkShell::Window& GtkShell::build_window(const commands::WindowRequest& request) {
    // Moving early_main_ out leaves it null, so a later window with the same label gets a fresh
    // view.
    auto owned = early_main_ && early_main_->label == request.label ? std::move(early_main_) : make_view(request);
    Window* entry = owned.get();

    GtkWidget* window = gtk_application_window_new(app_);
    gtk_window_set_title(GTK_WINDOW(window), request.title.c_str());
    // A width or height that is zero or negative takes the default, 1024 or 768. Fractions are
    // cut, so 1180.9 becomes 1180.
    gtk_window_set_default_size(GTK_WINDOW(window), request.width > 0 ? static_cast<int>(request.width) : 1024,
                                request.height > 0 ? static_cast<int>(request.height) : 768);
    if (request.min_width > 0 || request.min_height > 0) {
        GdkGeometry geometry{};
        geometry.min_width = static_cast<int>(request.min_width);
        geometry.min_height = static_cast<int>(request.min_height);
        gtk_window_set_geometry_hints(GTK_WINDOW(window), nullptr, &geometry, GDK_HINT_MIN_SIZE);
    }
    gtk_window_set_decorated(GTK_WINDOW(window), request.decorations ? TRUE : FALSE);
    gtk_window_set_resizable(GTK_WINDOW(window), request.resizable ? TRUE : FALSE);
    if (request.centered) gtk_window_set_position(GTK_WINDOW(window), GTK_WIN_POS_CENTER);
    if (request.transparent) {
        // The visual has to be chosen before the window is realized, which showing it does. A
        // screen that offers no visual with an alpha channel gives null, and the window keeps the
        // default one.
        if (GdkVisual* visual = gdk_screen_get_rgba_visual(gtk_widget_get_screen(window))) {
            gtk_widget_set_visual(window, visual);
        }
        gtk_widget_set_app_paintable(window, TRUE);
    }
    entry->window = GTK_WINDOW(window);
    g_signal_connect(window, "destroy", G_CALLBACK(window_destroy_cb), this);
    // The container takes over the view's floating reference; from here on the view belongs to the
    // window.
    gtk_container_add(GTK_CONTAINER(window), GTK_WIDGET(entry->view));
    windows_.push_back(std::move(owned));
    return *entry;
}

// Builds the web view and its record and starts loading the route, but creates no window, which
// lets run call it before the application exists. Handlers get the address of the record, so the
// record itself must not move; handing the unique_ptr on is allowed.
std::unique_ptr<GtkShell::Window> GtkShell::make_view(const commands::WindowRequest& request) {
    auto owned = std::make_unique<Window>();
    Window* entry = owned.get();
    entry->label = request.label;

    WebKitUserContentManager* content = webkit_user_content_manager_new();
    // Runs in the top frame before the page's own scripts, so they can read the label at once.
    // Dumping the label as JSON quotes and escapes it for the script.
    const std::string flag = "window.__KESTROVAN_SHELL__ = Object.freeze({ windowLabel: " +
                             base::dump_compact(base::OrderedJson(request.label)) + " });";
    WebKitUserScript* script = webkit_user_script_new(flag.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                                      WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
    webkit_user_content_manager_add_script(content, script);
    webkit_user_script_unref(script);
    webkit_user_content_manager_register_script_message_handler(content, kMessageHandler);
    // The signal detail after the double colon must match kMessageHandler. The record is passed
    // along, so a message changes the listeners of its own window.
    g_signal_connect(content, "script-message-received::kestrovan", G_CALLBACK(script_message_cb), entry);

    const gboolean automated = options_.automation && request.label == "main" ? TRUE : FALSE;
    // These properties can be given only at construction, hence g_object_new. The view keeps its
    // own reference to the content manager, so the one held here is dropped next.
    auto* view = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context_, "user-content-manager",
                                              content, "is-controlled-by-automation", automated, nullptr));
    g_object_unref(content);
    entry->view = view;

    WebKitSettings* settings = webkit_web_view_get_settings(view);
    webkit_settings_set_enable_developer_extras(settings, options_.automation ? TRUE : FALSE);
    webkit_settings_set_javascript_can_open_windows_automatically(settings, FALSE);
    // Painting on the CPU: the page is text and flat colours, and a GL compositor costs most of a
    // second before the first frame where the GL is software (virtual displays, machines without a
    // GPU driver). The terminal falls back from WebGL to its DOM renderer.
    webkit_settings_set_hardware_acceleration_policy(settings, WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
    if (request.transparent) {
        const GdkRGBA clear{0, 0, 0, 0};
        webkit_web_view_set_background_color(view, &clear);
    }

    g_signal_connect(view, "decide-policy", G_CALLBACK(decide_policy_cb), this);
    g_signal_connect(view, "close", G_CALLBACK(view_close_cb), nullptr);
    g_signal_connect(view, "load-changed", G_CALLBACK(load_changed_cb), entry);
    g_signal_connect(view, "button-press-event", G_CALLBACK(button_press_cb), entry);
    // Each signal gets its own copy of the data, which GLib frees through free_shell_and_window
    // when the handler goes away, so no two handlers free the same one.
    const auto connect_drop = [&](const char* signal, GCallback callback) {
        g_signal_connect_data(view, signal, callback, new ShellAndWindow{this, request.label}, free_shell_and_window,
                              GConnectFlags{});
    };
    connect_drop("drag-motion", G_CALLBACK(drag_motion_cb));
    connect_drop("drag-leave", G_CALLBACK(drag_leave_cb));
    connect_drop("drag-drop", G_CALLBACK(drag_drop_cb));
    connect_drop("drag-data-received", G_CALLBACK(drag_data_received_cb));
    // Loading comes last, so that the label script, the message handler and the policy check are
    // in place before the document arrives.
    webkit_web_view_load_uri(view, app_url(request.route).c_str());
    return owned;
}

// ---- Schemes ----

void GtkShell::on_app_request(WebKitURISchemeRequest* request) {
    std::string path = uri_path(webkit_uri_scheme_request_get_uri(request));
    if (path.empty() || path == "/") path = "/index.html";
    // The path is decoded before the test for two dots, so %2e%2e is refused like the dots
    // themselves. A failed decoding, a refused path and a resource that does not exist all give
    // 404.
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
    // The path is passed on still percent-encoded. When the reader gives no image, the page gets a
    // 404 with an empty body.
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

// Takes a command call from a page through to its answer, on the UI thread. Preflight, caller,
// method, name and body are handled in that order, and each early exit finishes the request and
// returns, since a request is to be finished once.
void GtkShell::on_ipc_request(WebKitURISchemeRequest* request) {
    if (!ready_) {
        // The reference keeps the request alive after this callback returns, until setup replays
        // it.
        early_requests_.push_back(WEBKIT_URI_SCHEME_REQUEST(g_object_ref(request)));
        return;
    }
    const std::string method = webkit_uri_scheme_request_get_http_method(request)
                                   ? webkit_uri_scheme_request_get_http_method(request)
                                   : "GET";
    SoupMessageHeaders* request_headers = webkit_uri_scheme_request_get_http_headers(request);
    // WebKit asks first before a cross-origin POST with a JSON body or extra headers. The header
    // names it lists are echoed back as allowed, and the answer has no body.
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
    // The call must come from a view in windows_, and both the view's address and the Origin
    // header go into the check; a missing one is passed as nullopt, not as an empty string.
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
    // The leading slash is dropped and then escapes are decoded: /plugin%3Aapp%7Cname becomes
    // plugin:app|name.
    const auto name = percent_decode(uri_path(webkit_uri_scheme_request_get_uri(request)).substr(1));
    if (!name) {
        finish(request, error_response(400, "malformed command name"));
        return;
    }
    invocation.command = *name;
    invocation.headers = all_headers(request_headers);
    // An absent header compares unequal to gzip, so packing is off unless the page asks for it.
    const bool accepts_packed = header(request_headers, kAcceptHeader) == "gzip";
    const auto content_type = header(request_headers, "Content-Type").value_or("application/json");
    const std::string body = read_body(request);
    // The prefix test also accepts a type with parameters after it. Raw bytes go to the command
    // untouched, and an empty body of another type leaves json at its default.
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
    const auto* launch = find_command(invocation.command);
    if (launch == nullptr) {
        finish(request, error_response(404, not_found_text(invocation.command)));
        return;
    }
    // A command not marked asynchronous runs on the UI thread, so the windows stand still until it
    // returns.
    if (!launch->asynchronous) {
        auto response = answer_response(*dispatch(table_, shared_, invocation));
        if (accepts_packed) pack_answer(response);
        finish(request, std::move(response));
        return;
    }
    g_object_ref(request);
    std::thread([this, request, accepts_packed, invocation = std::move(invocation)] {
        // take may block until the start-up read ends, which holds up only this thread. It answers
        // once at most; a stale or failed read gives nullopt, and the command is then dispatched
        // like any other.
        auto answer = invocation.command == "app_snapshot" ? first_snapshot_.take() : std::nullopt;
        if (!answer) answer = dispatch(table_, shared_, invocation);
        auto response = answer_response(std::move(*answer));
        // Packing happens before the hand-over, so that compressing megabytes does not hold up the
        // UI thread.
        if (accepts_packed) pack_answer(response);
        // The request is finished and released on the UI thread, where WebKit's objects are used.
        // The lambda is mutable so that the response can be moved out of it instead of copied.
        post_to_ui([request, response = std::move(response)]() mutable {
            finish(request, std::move(response));
            g_object_unref(request);
        });
    }).detach();
}

// ---- Built-in facilities ----

void GtkShell::answer_builtin(WebKitURISchemeRequest* request, Window& caller, const Invocation& invocation) {
    const auto& command = invocation.command;
    if (!label_has_capability(caller.label) || !builtin_command_allowed(command)) {
        finish(request, error_response(403, command + " not allowed on window \"" + caller.label + "\""));
        return;
    }
    static const base::Json kEmpty = base::Json::object();
    // Arguments that are not a JSON object count as empty, so the lookups by key that follow are
    // valid.
    const base::Json& args = invocation.json.is_object() ? invocation.json : kEmpty;
    // The menu answers through its own callback, so this path must not reach the finish below.
    if (command == "plugin:menu|popup") {
        popup_menu(request, caller, args);
        return;
    }
    finish(request, answer_response(window_command(command, args, caller)));
}

// Returns the facility's value, or an error text that becomes status 400; actions with nothing to
// report answer null. Commands that act on a window come last, after their target has been
// resolved once for all of them.
std::expected<base::OrderedJson, std::string> GtkShell::window_command(std::string_view command,
                                                                       const base::Json& args, Window& caller) {
    using Reply = std::expected<base::OrderedJson, std::string>;
    const auto text = [&](const char* key) { return args.contains(key) && args[key].is_string() ? args[key].get<std::string>() : std::string(); };
    if (command == "plugin:app|name") return base::OrderedJson(std::string(kProductName));
    if (command == "plugin:app|version") return base::OrderedJson(std::string(kVersion));
    if (command == "plugin:app|identifier") return base::OrderedJson(std::string(kIdentifier));
    if (command == "plugin:opener|open_url") {
        const auto url = text("url");
        if (!opener_url_allowed(url)) return Reply(std::unexpected("opening " + url + " is not allowed"));
        if (auto started = platform::spawn_detached({"xdg-open", url}); !started) {
            return Reply(std::unexpected(started.error().message()));
        }
        return base::OrderedJson(nullptr);
    }
    if (command == "plugin:window|get_all_windows" || command == "plugin:webview|get_all_webviews") {
        auto labels = base::OrderedJson::array();
        for (const auto& window : windows_) labels.push_back(window->label);
        return labels;
    }
    if (command == "plugin:webview|create_webview_window") {
        const auto& options = args.contains("options") && args["options"].is_object() ? args["options"] : args;
        commands::WindowRequest request;
        request.label = options.value("label", std::string());
        std::string url = options.value("url", std::string("/"));
        if (is_app_page_uri(url)) url = url.substr(kAppOrigin.size());
        if (url.empty() || url.front() != '/') return Reply(std::unexpected("a window shows a route of the app: " + url));
        request.route = url;
        request.title = options.value("title", std::string(kProductName));
        request.width = options.value("width", 1180.0);
        request.height = options.value("height", 760.0);
        request.min_width = options.value("minWidth", 0.0);
        request.min_height = options.value("minHeight", 0.0);
        request.centered = options.value("center", false);
        request.focused = options.value("focus", true);
        request.decorations = options.value("decorations", true);
        request.transparent = options.value("transparent", false);
        // Refused, not corrected, because the page will address the window by the label it gave.
        if (request.label.empty() || sanitize_label_part(request.label) != request.label) {
            return Reply(std::unexpected("invalid window label: " + request.label));
        }
        if (auto created = create_window(request); !created) return Reply(std::unexpected(created.error().message()));
        return base::OrderedJson(nullptr);
    }
    if (command == "plugin:path|resolve_directory") {
        // The page asks for the home and downloads folders by name.
        const auto directory = text("directory");
        if (directory == "home") return base::OrderedJson(std::string(g_get_home_dir()));
        if (directory == "download") {
            const char* downloads = g_get_user_special_dir(G_USER_DIRECTORY_DOWNLOAD);
            return base::OrderedJson(downloads != nullptr ? std::string(downloads)
                                                          : (std::filesystem::path(g_get_home_dir()) / "Downloads").string());
        }
        return Reply(std::unexpected("unknown directory: " + directory));
    }
    // Everything below needs a target window, so other families are turned away here, before a
    // label is looked up.
    if (!command.starts_with("plugin:window|")) {
        return Reply(std::unexpected(std::string(command) + " is not supported by this shell"));
    }
    // The caller is the default only when label is absent. One that is not a string reads as empty
    // and ends as window not found.
    const auto label = args.contains("label") ? text("label") : caller.label;
    auto* window = window_by_label(label);
    if (window == nullptr) return Reply(std::unexpected("window not found: " + label));
    GtkWindow* gtk_window = window->window;
    if (command == "plugin:window|title") {
        const char* title = gtk_window_get_title(gtk_window);
        return base::OrderedJson(std::string(title ? title : ""));
    }
    if (command == "plugin:window|set_focus") {
        gtk_window_present(gtk_window);
    } else if (command == "plugin:window|close") {
        gtk_window_close(gtk_window);
    } else if (command == "plugin:window|minimize") {
        gtk_window_iconify(gtk_window);
    } else if (command == "plugin:window|toggle_maximize" || command == "plugin:window|internal_toggle_maximize") {
        if (gtk_window_is_maximized(gtk_window)) {
            gtk_window_unmaximize(gtk_window);
        } else {
            gtk_window_maximize(gtk_window);
        }
    } else if (command == "plugin:window|is_maximized") {
        return base::OrderedJson(gtk_window_is_maximized(gtk_window) != 0);
    } else if (command == "plugin:window|start_dragging") {
        if (!window->last_press) return Reply(std::unexpected("no pointer press to drag from"));
        const auto& press = *window->last_press;
        gtk_window_begin_move_drag(gtk_window, static_cast<gint>(press.button), static_cast<gint>(press.x_root),
                                   static_cast<gint>(press.y_root), press.time);
    } else {
        return Reply(std::unexpected(std::string(command) + " is not supported by this shell"));
    }
    return base::OrderedJson(nullptr);
}

void GtkShell::popup_menu(WebKitURISchemeRequest* request, Window& caller, const base::Json& args) {
    // The request has to outlive this call, since the page is answered from the menu's callback.
    // The callback finishes it and gives the reference back, so it must run exactly once; a
    // dismissed menu counts as an answer too, null.
    g_object_ref(request);
    const double x = args.value("x", 0.0);
    const double y = args.value("y", 0.0);
    show_popup_menu(caller.view, args.value("items", base::Json::array()), x, y,
                    [request](bool chosen, const std::string& id) {
                        finish(request, answer_response(Answer(base::dump_compact(chosen ? base::OrderedJson(id) : base::OrderedJson(nullptr)))));
                        g_object_unref(request);
                    });
}

// connect, quit and about work without an active window. Other names go to the active window and
// its view, and are dropped when there is none.
void GtkShell::menu_action(std::string_view name) {
    GtkWindow* active = gtk_application_get_active_window(app_);
    Window* window = active != nullptr ? window_by_gtk(active) : nullptr;
    if (name == "connect") {
        (void)emit_to_all("remote:connect-requested", base::OrderedJson(nullptr));
    } else if (name == "quit") {
        // Ends the loop in run, which then stops the tunnel and returns the exit status.
        g_application_quit(G_APPLICATION(app_));
    } else if (name == "about") {
        show_about_dialog(active);
    } else if (window != nullptr) {
        run_window_menu_action(window->window, window->view, name);
    }
}

}  // namespace shell
