// Work handed to the UI thread through GLib's default main context. `post_to_ui` runs a task in
// place when the caller already owns that context (GLib's own rule for invoking); `post_later`
// always queues it, for a task that must come after what the current event still does.
#include "shell/gtk/ui_thread.h"

#include <glib.h>

#include <utility>

namespace shell {
namespace {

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

}  // namespace

bool on_ui_thread() {
    return g_main_context_is_owner(g_main_context_default()) != 0;
}

void post_to_ui(std::function<void()> task) {
    g_main_context_invoke_full(nullptr, G_PRIORITY_DEFAULT, run_ui_task, new UiTask{std::move(task)}, delete_ui_task);
}

void post_later(std::function<void()> task) {
    GSource* source = g_idle_source_new();
    g_source_set_priority(source, G_PRIORITY_DEFAULT);
    g_source_set_callback(source, run_ui_task, new UiTask{std::move(task)}, delete_ui_task);
    g_source_attach(source, g_main_context_default());
    g_source_unref(source);
}

}  // namespace shell
