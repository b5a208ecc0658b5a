// Turns the commands' notification requests into the system's notifications, with the click that
// opens a task window. The click arrives on a thread of the notifier's; the opener it calls must
// be callable from any thread (the shell's window facility is).
#include "shell/notification_click.h"

#include <cstdio>
#include <string>
#include <utility>

namespace shell {

platform::DesktopNotification desktop_notification(const commands::NotificationRequest& request,
                                                   TaskWindowOpener open) {
    platform::DesktopNotification notification{.summary = request.title, .body = request.body};
    if (request.open_on_click && open) {
        notification.on_click = [window = *request.open_on_click, open = std::move(open)] {
            if (auto opened = open(window); !opened) {
                const std::string line =
                    "warning: could not open review notification task: " + opened.error().message() + "\n";
                std::fputs(line.c_str(), stderr);
            }
        };
    }
    return notification;
}

}  // namespace shell
