// Desktop notifications through libnotify, loaded on first use. libnotify is not thread-safe and
// delivers a notification's signals (its click, its closing) on the main context that was the
// thread-default one where it first spoke to the bus. So every libnotify call runs on one thread
// of ours that serves its own main context for the rest of the process: callers hand it the work
// and wait. That thread never waits for anybody; a click runs on a thread of its own, so a
// handler that needs the UI cannot deadlock against a caller that is showing a notification.
#include "platform/notifier.h"

#include <dlfcn.h>
#include <libnotify/notify.h>

#include <cstdio>
#include <exception>
#include <future>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "base/shared_library.h"

namespace platform {
namespace {

// libnotify's entry points and the GLib ones it brings, looked up when the first notification is
// shown: linking them would load GLib and its companions at the start of every command-line run,
// and almost none of those runs show anything.
struct Libnotify {
    decltype(&notify_init) init = nullptr;
    decltype(&notify_notification_new) notification_new = nullptr;
    decltype(&notify_notification_add_action) add_action = nullptr;
    decltype(&notify_notification_set_hint_string) set_hint_string = nullptr;
    decltype(&notify_notification_show) notification_show = nullptr;
    decltype(&g_object_unref) object_unref = nullptr;
    decltype(&g_error_free) error_free = nullptr;
    decltype(&g_signal_connect_data) signal_connect = nullptr;
    decltype(&g_main_context_new) context_new = nullptr;
    decltype(&g_main_context_push_thread_default) push_thread_default = nullptr;
    decltype(&g_main_context_iteration) iteration = nullptr;
    decltype(&g_main_context_invoke_full) invoke = nullptr;
};

// Null with the loader's reason when the library or one of its functions is missing.
const Libnotify* load_libnotify(std::string& why) {
    static Libnotify functions;
    static std::string failure;
    static std::once_flag once;
    std::call_once(once, [] {
        void* library = dlopen("libnotify.so.4", RTLD_NOW | RTLD_LOCAL);
        auto& f = functions;
        const bool found =
            library != nullptr && base::look_up_function(library, "notify_init", f.init) &&
            base::look_up_function(library, "notify_notification_new", f.notification_new) &&
            base::look_up_function(library, "notify_notification_add_action", f.add_action) &&
            base::look_up_function(library, "notify_notification_set_hint_string", f.set_hint_string) &&
            base::look_up_function(library, "notify_notification_show", f.notification_show) &&
            base::look_up_function(library, "g_object_unref", f.object_unref) &&
            base::look_up_function(library, "g_error_free", f.error_free) &&
            base::look_up_function(library, "g_signal_connect_data", f.signal_connect) &&
            base::look_up_function(library, "g_main_context_new", f.context_new) &&
            base::look_up_function(library, "g_main_context_push_thread_default", f.push_thread_default) &&
            base::look_up_function(library, "g_main_context_iteration", f.iteration) &&
            base::look_up_function(library, "g_main_context_invoke_full", f.invoke);
        if (!found) {
            const char* reason = dlerror();
            failure = reason != nullptr ? reason : "libnotify is not available";
        }
    });
    if (!failure.empty()) {
        why = failure;
        return nullptr;
    }
    return &functions;
}

struct Task {
    std::function<void()> run;
};

gboolean run_task(gpointer data) {
    static_cast<Task*>(data)->run();
    return G_SOURCE_REMOVE;
}

void delete_task(gpointer data) { delete static_cast<Task*>(data); }

struct Click {
    std::function<void()> run;
};

void on_default_action(NotifyNotification*, char*, gpointer data) {
    // A copy: the thread may outlive the notification.
    std::thread([run = static_cast<Click*>(data)->run] {
        try {
            run();
        } catch (const std::exception& error) {
            std::fprintf(stderr, "warning: notification click failed: %s\n", error.what());
        } catch (...) {
            std::fputs("warning: notification click failed\n", stderr);
        }
    }).detach();
}

void delete_click(gpointer data) { delete static_cast<Click*>(data); }

// A notification that waits for its click is kept until the daemon says it closed.
void on_closed(NotifyNotification* notification, gpointer lib) {
    static_cast<const Libnotify*>(lib)->object_unref(notification);
}

class LibnotifyNotifier final : public Notifier {
public:
    void set_application_id(std::string_view id) override {
        const std::lock_guard lock(mutex_);
        if (application_id_.empty()) application_id_ = id;
    }

    base::Unit show(const DesktopNotification& notification) override {
        std::string why;
        const Libnotify* lib = load_libnotify(why);
        if (lib == nullptr) return base::fail(base::AppError::io("cannot show notifications: " + why));
        std::string application_id;
        GMainContext* context = nullptr;
        {
            const std::lock_guard lock(mutex_);
            application_id = application_id_.empty() ? "kestrovan" : application_id_;
            if (context_ == nullptr) context_ = start_thread(*lib);
            context = context_;
        }
        auto answer = std::make_shared<std::promise<base::Unit>>();
        auto answered = answer->get_future();
        auto* task = new Task{[this, lib, application_id, notification, answer] {
            answer->set_value(show_here(*lib, application_id, notification));
        }};
        lib->invoke(context, G_PRIORITY_DEFAULT, run_task, task, delete_task);
        return answered.get();
    }

private:
    // The thread and its context live as long as the process: a click may come at any time.
    static GMainContext* start_thread(const Libnotify& lib) {
        GMainContext* context = lib.context_new();
        std::thread([&lib, context] {
            lib.push_thread_default(context);
            for (;;) lib.iteration(context, TRUE);
        }).detach();
        return context;
    }

    // On the notification thread only.
    base::Unit show_here(const Libnotify& lib, const std::string& application_id,
                         const DesktopNotification& notification) {
        if (!initialised_) {
            if (!lib.init(application_id.c_str()))
                return base::fail(base::AppError::io("cannot show notifications: libnotify did not start"));
            initialised_ = true;
        }
        NotifyNotification* shown = lib.notification_new(
            notification.summary.c_str(), notification.body.empty() ? nullptr : notification.body.c_str(), nullptr);
        if (shown == nullptr) return base::fail(base::AppError::io("cannot show notifications: no notification made"));
        // The application's identifier is its desktop entry's name: the desktop shows the
        // entry's name and icon with the notification.
        lib.set_hint_string(shown, "desktop-entry", application_id.c_str());
        const bool clickable = static_cast<bool>(notification.on_click);
        if (clickable) {
            // The default action is the click on the notification itself, not a button.
            lib.add_action(shown, "default", "Open", on_default_action, new Click{notification.on_click}, delete_click);
            lib.signal_connect(shown, "closed", reinterpret_cast<GCallback>(on_closed), const_cast<Libnotify*>(&lib),
                               nullptr, static_cast<GConnectFlags>(0));
        }
        GError* error = nullptr;
        const bool ok = lib.notification_show(shown, &error) != FALSE;
        std::string message = error != nullptr && error->message != nullptr ? error->message : "";
        if (error != nullptr) lib.error_free(error);
        if (!ok || !clickable) lib.object_unref(shown);
        if (!ok) return base::fail(base::AppError::io("cannot show notification: " + message));
        return {};
    }

    std::mutex mutex_;
    std::string application_id_;
    GMainContext* context_ = nullptr;
    bool initialised_ = false;  // notification thread only
};

}  // namespace

Notifier& system_notifier() {
    static LibnotifyNotifier notifier;
    return notifier;
}

}  // namespace platform
