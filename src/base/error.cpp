// The store's error type and the system's error texts. No state.

#include "base/error.h"

#include <cstring>

#include <nlohmann/json.hpp>

namespace base {

std::string errno_text(int err) { return std::generic_category().message(err); }

AppError AppError::io_errno(int err) { return io(errno_text(err)); }

std::string AppError::debug_string() const {
    const char* name = "Database";
    switch (kind_) {
        case Kind::Database: name = "Database"; break;
        case Kind::InvalidInput: name = "InvalidInput"; break;
        case Kind::Io: name = "Io"; break;
    }
    // Dumped as a JSON string, the text gets its quotes, and quotes, backslashes and control
    // characters inside it are escaped. With `replace`, invalid UTF-8 becomes U+FFFD, where the
    // default handler would throw.
    nlohmann::json quoted = message_;
    return std::string(name) + "(" + quoted.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace) + ")";
}

}  // namespace base
