// The desktop application's life: the context built on a roomy thread, the GTK application and
// its start-up, the setup hook (store, shared objects, MCP server, watchers, main window), the
// application menu's actions, and the end, by Quit or by a termination signal, which stops the
// tunnel's ssh and the MCP server before the process exits. UI thread, except the context
// builder's own thread at the very start.
#include <pthread.h>
#include <unistd.h>

#include <glib-unix.h>

#include <csignal>
#include <cstdio>
#include <system_error>
#include <utility>

#include "commands/terminal_desktop.h"
#include "platform/data_dir.h"
#include "shell/app_context.h"
#include "shell/gtk/gtk_shell.h"
#include "shell/gtk/icons.h"
#include "shell/gtk/menus.h"
#include "shell/web_data.h"

namespace shell {
namespace {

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

// SIGTERM, SIGINT and SIGHUP end the application as Quit does; GLib turns them into a main-loop
// callback, so the quit runs on the UI thread like any other.
gboolean quit_signal_cb(gpointer shell) {
    static_cast<GtkShell*>(shell)->quit();
    return G_SOURCE_CONTINUE;
}

// The context's constant parts, built once on a thread with a roomy stack.
void* build_context(void* out) {
    auto* policy = static_cast<std::string*>(out);
    *policy = content_security_policy();
    return nullptr;
}

}  // namespace

GtkShell::GtkShell(ShellOptions options) : options_(options), table_(desktop_invoke_table()) {}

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

    g_set_prgname(std::string(kProgramName).c_str());
    g_set_application_name(std::string(kProductName).c_str());
    // The page's process takes longer to start than the rest of start-up: it is launched first and
    // loads while the icon is decoded, the application registers and the setup hook opens the
    // store. Without a display the application's own start-up reports it, as before.
    if (gtk_init_check(nullptr, nullptr)) {
        prepare_context();
        early_main_ = make_view(main_window_entry());
        install_default_icon();
        watch_chrome();
    }
    app_ = gtk_application_new(std::string(kIdentifier).c_str(), G_APPLICATION_NON_UNIQUE);
    g_signal_connect(app_, "startup", G_CALLBACK(startup_cb), this);
    g_signal_connect(app_, "activate", G_CALLBACK(activate_cb), this);
    for (const int signal : {SIGTERM, SIGINT, SIGHUP}) g_unix_signal_add(signal, quit_signal_cb, this);
    // Arguments are the command line's, which declined them; GTK must not read them.
    char* program[] = {argv[0], nullptr};
    (void)argc;
    const int status = g_application_run(G_APPLICATION(app_), 1, program);
    // An ssh left behind would keep the local port, forwarding to a server nobody uses. The
    // terminals hang up as the process ends and closes their masters.
    (void)remote_.stop_remote_tunnel();
    mcp_.stop();
    if (status != 0 && exit_status_ == 0) {
        std::fputs("error while running Plovendale\n", stderr);
        return status;
    }
    return exit_status_;
}

void GtkShell::on_startup() {
    // The windows' class names the desktop entry (its StartupWMClass), so the desktop shows them
    // under the entry's name and icon. GTK's own start-up sets a class of its own first, and no
    // window exists yet.
    gdk_set_program_class(std::string(kIdentifier).c_str());
    // Menu factory first, then the shell's schemes; the setup hook runs on activation.
    install_app_menu(app_, this);
    if (context_ == nullptr) {
        install_default_icon();
        watch_chrome();
        prepare_context();
    }
}

void GtkShell::quit() {
    g_application_quit(G_APPLICATION(app_));
}

void GtkShell::prepare_context() {
    const auto folders = web_data_folders();
    for (const auto& failure : adopt_earlier_web_data(folders)) std::fprintf(stderr, "warning: %s\n", failure.c_str());
    WebKitWebsiteDataManager* data = webkit_website_data_manager_new(
        "base-data-directory", folders.data.c_str(), "base-cache-directory", folders.cache.c_str(), nullptr);
    context_ = webkit_web_context_new_with_website_data_manager(data);
    g_object_unref(data);
    WebKitSecurityManager* security = webkit_web_context_get_security_manager(context_);
    for (const auto scheme : {kAppScheme, kIpcScheme, kAssetScheme}) {
        webkit_security_manager_register_uri_scheme_as_secure(security, std::string(scheme).c_str());
    }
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

void GtkShell::on_activate() {
    if (store_) {
        if (auto* main = window_by_label("main")) gtk_window_present(main->window);
        return;
    }
    if (!setup()) {
        std::fflush(stderr);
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
    first_snapshot_.start(database, [this, local = shared_](core::AppDb& reader) mutable {
        local.desktop.db = &reader;
        Invocation invocation;
        invocation.command = "app_snapshot";
        return *dispatch(table_, local, invocation);
    }, &packed_text);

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
    ready_ = true;
    for (auto* request : std::exchange(early_requests_, {})) {
        on_ipc_request(request);
        g_object_unref(request);
    }
    return true;
}

void GtkShell::menu_action(std::string_view name) {
    // An item of a window's own menu button acts on that window, else on the active one.
    WebKitWebView* from = app_menu_action_ran(name);
    Window* window = from != nullptr ? window_by_view(from) : nullptr;
    if (window == nullptr) {
        GtkWindow* active = gtk_application_get_active_window(app_);
        window = active != nullptr ? window_by_gtk(active) : nullptr;
    }
    if (name == "connect") {
        (void)emit_to_all("remote:connect-requested", base::OrderedJson(nullptr));
    } else if (name == "quit") {
        quit();
    } else if (name == "about") {
        show_about_dialog(window != nullptr ? window->window : nullptr);
    } else if (window != nullptr) {
        run_window_menu_action(window->window, window->view, name);
    }
}

}  // namespace shell
