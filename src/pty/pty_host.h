#pragma once

#include <expected>
#include <string>
#include <string_view>

#include "base/json.h"

namespace core {
class AppDb;
}

namespace pty {

// What the terminal threads need of the application: events to every window and the store.
// The command layer adapts its application handle to this; tests record. Any thread may call it.
class PtyHost {
public:
    virtual ~PtyHost() = default;
    // The error's text when the event could not be delivered.
    virtual std::expected<void, std::string> emit_to_all(std::string_view event, const base::OrderedJson& payload) = 0;
    // The registered store, or null when none is.
    virtual core::AppDb* managed_store() = 0;
};

}  // namespace pty
