#pragma once

#include <functional>
#include <string>
#include <string_view>

#include "base/error.h"

namespace platform {

struct DesktopNotification {
    std::string summary;
    std::string body;
    // Run when the user clicks the notification (its default action), on a thread of its own;
    // empty: a click does nothing.
    std::function<void()> on_click{};
};

// The desktop notification facility: post a summary and a body on behalf of an application.
class Notifier {
public:
    virtual ~Notifier() = default;
    // The facility keeps the first identifier a process gives it; later calls change nothing.
    // Notifications name it as their desktop entry (the entry's file name without ".desktop").
    virtual void set_application_id(std::string_view id) = 0;
    // Shows the notification with the facility's own icon and no action buttons. Returns once the
    // facility has taken it; the click, if any, comes later.
    virtual base::Unit show(const DesktopNotification& notification) = 0;
};

// The desktop's notification daemon through libnotify. Where there is none (no session bus, no
// library), `show` fails with the reason; callers that only post and forget ignore it.
Notifier& system_notifier();

}  // namespace platform
