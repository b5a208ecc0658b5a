#pragma once

#include <optional>
#include <string>
#include <vector>

#include "platform/notifier.h"

namespace platform {

// Records what would have been shown; `fail_with` makes every show fail with that text.
class FakeNotifier final : public Notifier {
public:
    void set_application_id(std::string_view id) override { application_ids.emplace_back(id); }
    base::Unit show(const DesktopNotification& notification) override {
        shown.push_back(notification);
        if (fail_with) return base::fail(base::AppError::io(*fail_with));
        return {};
    }

    std::vector<std::string> application_ids;
    std::vector<DesktopNotification> shown;
    std::optional<std::string> fail_with;
};

}  // namespace platform
