#pragma once

#include <string>
#include <string_view>

#include "core/error.h"

namespace platform {

struct DesktopNotification {
    std::string summary;
    std::string body;
};

// The desktop notification facility: post a summary and a body on behalf of an application.
class Notifier {
public:
    virtual ~Notifier() = default;
    // The facility keeps the first identifier a process gives it; later calls change nothing.
    virtual void set_application_id(std::string_view id) = 0;
    // Shows the notification with the facility's own icon and no action buttons.
    virtual core::Unit show(const DesktopNotification& notification) = 0;
};

// The notifier of this build. It shows nothing yet: the libnotify one comes with the desktop
// window, and until then a notification that cannot be shown is no failure to its callers.
Notifier& system_notifier();

}  // namespace platform
