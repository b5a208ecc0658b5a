#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "core/timestamp.h"

namespace core::time {

// "3d", "3d 4h", "5m", "2h", "2h 5m": minutes never beside days, never "0m".
std::string format_compact_age(std::int64_t seconds);

// Seconds from a stored time to `now`, at least 0; nothing when the text is not RFC 3339.
std::optional<std::int64_t> seconds_between_now(std::string_view time_text, Instant now);

// Compact age of a stored time, measured against the current clock.
std::optional<std::string> elapsed_label_since(std::string_view time_text);

}  // namespace core::time
