#pragma once

#include <functional>

#include "commands/app_handle.h"
#include "platform/notifier.h"

namespace shell {

using TaskWindowOpener = std::function<commands::ShellResult<void>(const commands::ProjectTaskWindowSpec&)>;

// What the system shows for a notification request. A click opens the request's task window
// through `open`; a failure to open becomes "warning: could not open review notification task:
// {}" on standard error, since nobody waits for the click's outcome.
platform::DesktopNotification desktop_notification(const commands::NotificationRequest& request, TaskWindowOpener open);

}  // namespace shell
