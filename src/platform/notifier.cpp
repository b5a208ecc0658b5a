#include "platform/notifier.h"

#include <dlfcn.h>
#include <libnotify/notify.h>

#include <mutex>
#include <string>

#include "base/shared_library.h"

namespace platform {
namespace {

// libnotify's entry points, looked up when the first notification is shown: linking it would
// load GLib and its companions at the start of every command-line run, and almost none of
// those runs show anything.
struct Libnotify {
    decltype(&notify_init) init = nullptr;
    decltype(&notify_notification_new) notification_new = nullptr;
    decltype(&notify_notification_show) notification_show = nullptr;
    decltype(&g_object_unref) object_unref = nullptr;
    decltype(&g_error_free) error_free = nullptr;
};

// Null with the loader's reason when the library or one of its functions is missing.
const Libnotify* load_libnotify(std::string& why) {
    static Libnotify functions;
    static std::string failure;
    static std::once_flag once;
    std::call_once(once, [] {
        void* library = dlopen("libnotify.so.4", RTLD_NOW | RTLD_LOCAL);
        const bool found = library != nullptr && base::look_up_function(library, "notify_init", functions.init) &&
                           base::look_up_function(library, "notify_notification_new", functions.notification_new) &&
                           base::look_up_function(library, "notify_notification_show", functions.notification_show) &&
                           base::look_up_function(library, "g_object_unref", functions.object_unref) &&
                           base::look_up_function(library, "g_error_free", functions.error_free);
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

class LibnotifyNotifier final : public Notifier {
public:
    void set_application_id(std::string_view id) override {
        const std::lock_guard lock(mutex_);
        if (application_id_.empty()) application_id_ = id;
    }

    base::Unit show(const DesktopNotification& notification) override {
        const std::lock_guard lock(mutex_);
        std::string why;
        const Libnotify* lib = load_libnotify(why);
        if (lib == nullptr) return base::fail(base::AppError::io("cannot show notifications: " + why));
        if (!initialised_) {
            if (!lib->init(application_id_.empty() ? "kestrovan" : application_id_.c_str()))
                return base::fail(base::AppError::io("cannot show notifications: libnotify did not start"));
            initialised_ = true;
        }
        NotifyNotification* shown = lib->notification_new(
            notification.summary.c_str(), notification.body.empty() ? nullptr : notification.body.c_str(), nullptr);
        if (shown == nullptr) return base::fail(base::AppError::io("cannot show notifications: no notification made"));
        GError* error = nullptr;
        const bool ok = lib->notification_show(shown, &error) != FALSE;
        std::string message = error != nullptr && error->message != nullptr ? error->message : "";
        if (error != nullptr) lib->error_free(error);
        lib->object_unref(shown);
        if (!ok) return base::fail(base::AppError::io("cannot show notification: " + message));
        return {};
    }

private:
    std::mutex mutex_;
    std::string application_id_;
    bool initialised_ = false;
};

}  // namespace

Notifier& system_notifier() {
    static LibnotifyNotifier notifier;
    return notifier;
}

}  // namespace platform
