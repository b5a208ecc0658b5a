#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace base {

// A UTC instant with nanosecond precision over every year a stored text can name (0000-9999),
// which 64-bit nanosecond time points cannot reach.
struct Instant {
    std::int64_t unix_seconds = 0;
    std::int32_t nanos = 0;  // 0 ..= 999'999'999

    static Instant from_sys(std::chrono::sys_time<std::chrono::nanoseconds> t);
    static Instant from_sys_seconds(std::chrono::sys_seconds t, std::int64_t nanos = 0);
    Instant plus_seconds(std::int64_t seconds) const { return Instant{unix_seconds + seconds, nanos}; }

    auto operator<=>(const Instant&) const = default;
};

// A parsed RFC 3339 date-time: the UTC instant it names and the offset it was written with.
struct ParsedTimestamp {
    Instant instant;
    std::chrono::seconds offset{0};
};

// The one form every stored time takes: UTC, "+00:00" (never "Z"), and a fraction of
// 0, 3, 6 or 9 digits, the fewest that show every non-zero digit.
std::string format_timestamp(Instant instant);

// The current UTC instant in the stored form.
std::string now_string();
Instant now_instant();

// Full date, "T" (or "t" or a space), time with optional fraction, and "Z" or a +HH:MM/-HH:MM
// offset. Anything else gives nothing. Fraction digits past nanoseconds are dropped.
std::optional<ParsedTimestamp> parse_rfc3339(std::string_view text);

// Whole seconds from `from` to `to`, truncated toward zero (negative when `to` is earlier).
long long whole_seconds_between(Instant from, Instant to);

}  // namespace base
