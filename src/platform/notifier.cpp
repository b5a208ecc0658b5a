#include "platform/notifier.h"

namespace platform {
namespace {

class SilentNotifier final : public Notifier {
public:
    void set_application_id(std::string_view) override {}
    core::Unit show(const DesktopNotification&) override { return {}; }
};

}  // namespace

Notifier& system_notifier() {
    static SilentNotifier notifier;
    return notifier;
}

}  // namespace platform
