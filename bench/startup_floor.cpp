// The toolkit's floor for the start-up benchmark: the least a GTK 3 + WebKitGTK program does to
// show one task row, served from a custom URI scheme of its own, in a window of the main window's
// size. With --automation, WebDriver drives it as it drives the app. UI thread only.
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <cstdio>
#include <cstring>

namespace {

constexpr const char* kScheme = "floor";
constexpr const char* kPage =
    "<!doctype html><html><head><meta charset=\"utf-8\"><title>Floor</title></head>"
    "<body><div class=\"task-row\">Benchmark task 1</div></body></html>";

void page_cb(WebKitURISchemeRequest* request, gpointer) {
    const auto size = static_cast<gssize>(std::strlen(kPage));
    GInputStream* stream = g_memory_input_stream_new_from_data(kPage, size, nullptr);
    webkit_uri_scheme_request_finish(request, stream, size, "text/html");
    g_object_unref(stream);
}

WebKitWebView* session_view_cb(WebKitAutomationSession*, gpointer view) {
    return WEBKIT_WEB_VIEW(view);
}

void automation_started_cb(WebKitWebContext*, WebKitAutomationSession* session, gpointer view) {
    g_signal_connect(session, "create-web-view", G_CALLBACK(session_view_cb), view);
}

}  // namespace

int main(int argc, char** argv) {
    const bool automation = argc > 1 && std::strcmp(argv[1], "--automation") == 0;
    if (!gtk_init_check(nullptr, nullptr)) {
        std::fputs("startup_floor: no display\n", stderr);
        return 1;
    }
    WebKitWebContext* context = webkit_web_context_get_default();
    webkit_web_context_register_uri_scheme(context, kScheme, page_cb, nullptr, nullptr);
    auto* view = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context,
                                              "is-controlled-by-automation", automation ? TRUE : FALSE, nullptr));
    if (automation) {
        webkit_web_context_set_automation_allowed(context, TRUE);
        g_signal_connect(context, "automation-started", G_CALLBACK(automation_started_cb), view);
    }
    // The app paints on the CPU too; with GL compositing under a software GL the floor would be
    // the slower of the two.
    webkit_settings_set_hardware_acceleration_policy(webkit_web_view_get_settings(view),
                                                     WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
    // WebDriver ends its session by closing the view.
    g_signal_connect(view, "close", G_CALLBACK(gtk_main_quit), nullptr);
    webkit_web_view_load_uri(view, "floor://localhost/");

    GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_window_set_default_size(GTK_WINDOW(window), 1440, 900);
    g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), nullptr);
    gtk_container_add(GTK_CONTAINER(window), GTK_WIDGET(view));
    gtk_widget_show_all(window);
    gtk_main();
    return 0;
}
