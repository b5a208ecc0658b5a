// The windows: building a window and its web view, the registry of open windows by label, the
// page-facing chrome (the desktop's title-bar layout, whether the window may be see-through) and
// the GTK signals of each window and view. UI thread only; other threads reach a window through
// the AppHandle methods, which post here.
#include <cstdio>
#include <string>
#include <utility>

#include "base/json.h"
#include "platform/detached_spawn.h"
#include "shell/app_context.h"
#include "shell/gtk/gtk_shell.h"
#include "shell/gtk/icons.h"
#include "shell/gtk/ui_thread.h"
#include "shell/window_rules.h"

namespace shell {
namespace {

constexpr const char* kMessageHandler = "kestrovan";
// The page hears this when its window's chrome changes (payload: the chrome as in its flag).
constexpr std::string_view kChromeEvent = "window:chrome";
// See-through frameless windows: a clear background, and the frame's corners rounded as the page
// rounds its own, except where the window fills its space. Where the desktop cannot take GTK's
// shadow ("solid-csd"), the frame's resize band stays but is drawn clear rather than as a border.
constexpr const char* kFramelessClass = "kestrovan-frameless";
constexpr const char* kFramelessStyle =
    "window.kestrovan-frameless { background-color: transparent; }"
    "window.kestrovan-frameless decoration { border-radius: 10px; }"
    "window.kestrovan-frameless.solid-csd decoration {"
    " background-color: transparent; border-color: transparent; box-shadow: none; }"
    "window.kestrovan-frameless.maximized decoration, window.kestrovan-frameless.fullscreen decoration,"
    "window.kestrovan-frameless.tiled decoration { border-radius: 0; }";

void window_destroy_cb(GtkWidget* window, gpointer shell) {
    static_cast<GtkShell*>(shell)->on_window_destroyed(GTK_WINDOW(window));
}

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
    if (event->type == GDK_BUTTON_PRESS) static_cast<GtkShell::Window*>(data)->last_press = *event;
    return FALSE;
}

void view_close_cb(WebKitWebView* view, gpointer) {
    GtkWidget* window = gtk_widget_get_toplevel(GTK_WIDGET(view));
    if (GTK_IS_WINDOW(window)) gtk_widget_destroy(window);
}

struct ShellAndWindow {
    GtkShell* shell;
    std::string label;
};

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
    post_later([shell, label] {
        auto* window = shell->window_by_label(label);
        if (window == nullptr || window->drop_pending || !window->drag_entered) return;
        window->drag_entered = false;
        emit_file_drop(shell, label, "leave", {}, std::nullopt);
    });
}

gboolean drag_drop_cb(GtkWidget*, GdkDragContext*, gint, gint, guint, gpointer data) {
    auto* target = static_cast<ShellAndWindow*>(data);
    if (auto* window = target->shell->window_by_label(target->label)) window->drop_pending = true;
    return FALSE;
}

void drag_data_received_cb(GtkWidget*, GdkDragContext*, gint x, gint y, GtkSelectionData* data, guint, guint,
                           gpointer user) {
    auto* target = static_cast<ShellAndWindow*>(user);
    auto* window = target->shell->window_by_label(target->label);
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

std::string decoration_layout() {
    gchar* layout = nullptr;
    g_object_get(gtk_settings_get_default(), "gtk-decoration-layout", &layout, nullptr);
    std::string text = layout != nullptr ? layout : "";
    g_free(layout);
    return text;
}

bool screen_composited() {
    GdkScreen* screen = gdk_screen_get_default();
    return screen != nullptr && gdk_screen_is_composited(screen);
}

void layout_changed_cb(GObject*, GParamSpec*, gpointer shell) {
    static_cast<GtkShell*>(shell)->on_chrome_changed();
}

void composited_changed_cb(GdkScreen*, gpointer shell) {
    static_cast<GtkShell*>(shell)->on_chrome_changed();
}

// The flag every page of the window finds before its own scripts run.
std::string shell_flag_script(const std::string& label, const base::OrderedJson& chrome) {
    return "window.__KESTROVAN_SHELL__ = Object.freeze({ windowLabel: " +
           base::dump_compact(base::OrderedJson(label)) + ", chrome: Object.freeze(" + base::dump_compact(chrome) +
           ") });";
}

void set_shell_flag(WebKitUserContentManager* content, const std::string& script_text) {
    webkit_user_content_manager_remove_all_scripts(content);
    WebKitUserScript* script = webkit_user_script_new(script_text.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                                      WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
    webkit_user_content_manager_add_script(content, script);
    webkit_user_script_unref(script);
}

}  // namespace

// ---- The page-facing chrome ----

void GtkShell::watch_chrome() {
    if (GdkScreen* screen = gdk_screen_get_default()) {
        GtkCssProvider* style = gtk_css_provider_new();
        gtk_css_provider_load_from_data(style, kFramelessStyle, -1, nullptr);
        gtk_style_context_add_provider_for_screen(screen, GTK_STYLE_PROVIDER(style),
                                                  GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
        g_object_unref(style);
    }
    g_signal_connect(gtk_settings_get_default(), "notify::gtk-decoration-layout", G_CALLBACK(layout_changed_cb), this);
    if (GdkScreen* screen = gdk_screen_get_default()) {
        g_signal_connect(screen, "composited-changed", G_CALLBACK(composited_changed_cb), this);
    }
}

base::OrderedJson GtkShell::chrome_of(const Window& window) const {
    base::OrderedJson chrome;
    chrome["decorationLayout"] = decoration_layout();
    chrome["transparent"] = window.alpha_visual && screen_composited();
    chrome["frameless"] = window.frameless;
    return chrome;
}

// See-through only while the screen is composited: without a compositor nothing blends the
// window with what lies below, and its clear pixels would show black.
void GtkShell::apply_background(Window& window) {
    const bool clear = window.alpha_visual && screen_composited();
    const GdkRGBA colour = clear ? GdkRGBA{0, 0, 0, 0} : GdkRGBA{1, 1, 1, 1};
    webkit_web_view_set_background_color(window.view, &colour);
}

void GtkShell::on_chrome_changed() {
    for (auto& window : windows_) {
        const auto chrome = chrome_of(*window);
        apply_background(*window);
        // A page loaded later (a reload, a navigation) finds the chrome as it is now.
        set_shell_flag(webkit_web_view_get_user_content_manager(window->view), shell_flag_script(window->label, chrome));
        if (window->listening.contains(std::string(kChromeEvent))) {
            deliver(*window, kChromeEvent, base::dump_compact(chrome));
        }
    }
}

// ---- The registry ----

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

void GtkShell::on_window_destroyed(GtkWindow* gtk_window) {
    std::erase_if(windows_, [&](const std::unique_ptr<Window>& window) { return window->window == gtk_window; });
}

commands::ShellResult<void> GtkShell::create_window(const commands::WindowRequest& request) {
    if (request.label.empty()) return std::unexpected(commands::ShellError{"a window needs a label"});
    if (auto* existing = window_by_label(request.label)) {
        gtk_window_present(existing->window);
        return {};
    }
    show_window(build_window(request), request);
    return {};
}

void GtkShell::show_window(Window& window, const commands::WindowRequest& request) {
    gtk_widget_show_all(GTK_WIDGET(window.window));
    if (request.focused) gtk_window_present(window.window);
}

GtkShell::Window& GtkShell::build_window(const commands::WindowRequest& request) {
    auto owned = early_main_ && early_main_->label == request.label ? std::move(early_main_) : make_view(request);
    Window* entry = owned.get();

    GtkWidget* window = gtk_application_window_new(app_);
    gtk_window_set_title(GTK_WINDOW(window), request.title.c_str());
    gtk_window_set_default_size(GTK_WINDOW(window), request.width > 0 ? static_cast<int>(request.width) : 1024,
                                request.height > 0 ? static_cast<int>(request.height) : 768);
    if (request.min_width > 0 || request.min_height > 0) {
        GdkGeometry geometry{};
        geometry.min_width = static_cast<int>(request.min_width);
        geometry.min_height = static_cast<int>(request.min_height);
        gtk_window_set_geometry_hints(GTK_WINDOW(window), nullptr, &geometry, GDK_HINT_MIN_SIZE);
    }
    // The page's title bar carries the application menu; a menu bar above it would be a second one.
    gtk_application_window_set_show_menubar(GTK_APPLICATION_WINDOW(window), entry->frameless ? FALSE : TRUE);
    gtk_window_set_resizable(GTK_WINDOW(window), request.resizable ? TRUE : FALSE);
    if (request.centered) gtk_window_set_position(GTK_WINDOW(window), GTK_WIN_POS_CENTER);
    set_window_icon(GTK_WINDOW(window));
    GdkVisual* alpha = entry->alpha_visual ? gdk_screen_get_rgba_visual(gtk_widget_get_screen(window)) : nullptr;
    entry->alpha_visual = alpha != nullptr;
    if (entry->frameless && entry->alpha_visual) {
        // GTK's own client-side frame with no title bar of its own: it draws the shadow (where the
        // desktop composites and knows frame extents) and keeps the resize edges; the page inside
        // draws the title bar. The window's own background stays clear around the page's corners.
        gtk_widget_set_visual(window, alpha);
        GtkWidget* no_title_bar = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 0);
        gtk_widget_set_no_show_all(no_title_bar, TRUE);
        gtk_window_set_titlebar(GTK_WINDOW(window), no_title_bar);
        gtk_style_context_add_class(gtk_widget_get_style_context(window), kFramelessClass);
    } else if (entry->frameless) {
        gtk_window_set_decorated(GTK_WINDOW(window), FALSE);
    }
    apply_background(*entry);
    entry->window = GTK_WINDOW(window);
    g_signal_connect(window, "destroy", G_CALLBACK(window_destroy_cb), this);
    gtk_container_add(GTK_CONTAINER(window), GTK_WIDGET(entry->view));
    windows_.push_back(std::move(owned));
    return *entry;
}

std::unique_ptr<GtkShell::Window> GtkShell::make_view(const commands::WindowRequest& request) {
    auto owned = std::make_unique<Window>();
    Window* entry = owned.get();
    entry->label = request.label;
    entry->frameless = !request.decorations;
    // A window is see-through only where it was asked to be and the screen is composited now;
    // one made opaque stays so, since a window cannot change its visual.
    entry->alpha_visual = request.transparent && screen_composited();

    WebKitUserContentManager* content = webkit_user_content_manager_new();
    set_shell_flag(content, shell_flag_script(request.label, chrome_of(*entry)));
    webkit_user_content_manager_register_script_message_handler(content, kMessageHandler);
    g_signal_connect(content, "script-message-received::kestrovan", G_CALLBACK(script_message_cb), entry);

    const gboolean automated = options_.automation && request.label == "main" ? TRUE : FALSE;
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
    apply_background(*entry);

    g_signal_connect(view, "decide-policy", G_CALLBACK(decide_policy_cb), this);
    g_signal_connect(view, "close", G_CALLBACK(view_close_cb), nullptr);
    g_signal_connect(view, "load-changed", G_CALLBACK(load_changed_cb), entry);
    g_signal_connect(view, "button-press-event", G_CALLBACK(button_press_cb), entry);
    const auto connect_drop = [&](const char* signal, GCallback callback) {
        g_signal_connect_data(view, signal, callback, new ShellAndWindow{this, request.label}, free_shell_and_window,
                              GConnectFlags{});
    };
    connect_drop("drag-motion", G_CALLBACK(drag_motion_cb));
    connect_drop("drag-leave", G_CALLBACK(drag_leave_cb));
    connect_drop("drag-drop", G_CALLBACK(drag_drop_cb));
    connect_drop("drag-data-received", G_CALLBACK(drag_data_received_cb));
    webkit_web_view_load_uri(view, app_url(request.route).c_str());
    return owned;
}

}  // namespace shell
