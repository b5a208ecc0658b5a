/*
 * Converts between Instant and its text. Formatting and parsing both treat an Instant as whole
 * seconds since 1970 plus a fraction that counts forward, also before 1970. The parser checks the
 * text by fixed positions up to the seconds, then walks the optional fraction and the required
 * offset, and refuses anything left over. No state is shared.
 */
#include "base/timestamp.h"

#include <cstdio>

namespace base {
namespace {

using namespace std::chrono;

// Needs exactly `count` digits inside `s`; on failure `out` keeps its value.
bool digits(std::string_view s, size_t pos, size_t count, int& out) {
    if (pos + count > s.size()) return false;
    int value = 0;
    for (size_t i = pos; i < pos + count; ++i) {
        const char c = s[i];
        if (c < '0' || c > '9') return false;
        value = value * 10 + (c - '0');
    }
    out = value;
    return true;
}

}  // namespace

Instant Instant::from_sys(sys_time<nanoseconds> t) {
    // floor, not a cast, keeps nanos from going negative: -0.25 s becomes -1 s and 750'000'000 ns.
    const auto whole = floor<seconds>(t);
    return Instant{whole.time_since_epoch().count(), static_cast<std::int32_t>((t - whole).count())};
}

Instant Instant::from_sys_seconds(sys_seconds t, std::int64_t nanos) {
    return Instant{t.time_since_epoch().count(), static_cast<std::int32_t>(nanos)};
}

std::string format_timestamp(Instant instant) {
    const sys_seconds whole{seconds{instant.unix_seconds}};
    // Rounded down as well, so one second before 1970 falls on 1969-12-31 at 23:59:59.
    const auto day = floor<days>(whole);
    const year_month_day ymd{day};
    const hh_mm_ss<seconds> hms{whole - day};
    const long long nanos = instant.nanos;

    char buffer[64];
    int n = std::snprintf(buffer, sizeof buffer, "%04d-%02u-%02uT%02lld:%02lld:%02lld", static_cast<int>(ymd.year()),
                          static_cast<unsigned>(ymd.month()), static_cast<unsigned>(ymd.day()),
                          static_cast<long long>(hms.hours().count()), static_cast<long long>(hms.minutes().count()),
                          static_cast<long long>(hms.seconds().count()));
    std::string out(buffer, static_cast<size_t>(n));
    if (nanos != 0) {
        // Example: 250'000'000 gives .250, 1'500'000 gives .001500 and 1'500 gives .000001500.
        if (nanos % 1'000'000 == 0) {
            n = std::snprintf(buffer, sizeof buffer, ".%03lld", nanos / 1'000'000);
        } else if (nanos % 1'000 == 0) {
            n = std::snprintf(buffer, sizeof buffer, ".%06lld", nanos / 1'000);
        } else {
            n = std::snprintf(buffer, sizeof buffer, ".%09lld", nanos);
        }
        out.append(buffer, static_cast<size_t>(n));
    }
    out += "+00:00";
    return out;
}

Instant now_instant() { return Instant::from_sys(time_point_cast<nanoseconds>(system_clock::now())); }

std::string now_string() { return format_timestamp(now_instant()); }

std::optional<ParsedTimestamp> parse_rfc3339(std::string_view s) {
    int y = 0, mo = 0, d = 0, h = 0, mi = 0, sec = 0;
    // The length test must come before s[4] is read; it covers all the fixed positions, up to
    // index 18.
    if (!digits(s, 0, 4, y) || s.size() < 19 || s[4] != '-' || !digits(s, 5, 2, mo) || s[7] != '-' ||
        !digits(s, 8, 2, d))
        return std::nullopt;
    if (s[10] != 'T' && s[10] != 't' && s[10] != ' ') return std::nullopt;
    if (!digits(s, 11, 2, h) || s[13] != ':' || !digits(s, 14, 2, mi) || s[16] != ':' || !digits(s, 17, 2, sec))
        return std::nullopt;

    const year_month_day ymd{year{y}, month{static_cast<unsigned>(mo)}, day{static_cast<unsigned>(d)}};
    // A leap second (":60") is accepted and reads as the first second of the next minute.
    if (!ymd.ok() || h > 23 || mi > 59 || sec > 60) return std::nullopt;

    size_t pos = 19;
    long long nanos = 0;
    if (pos < s.size() && s[pos] == '.') {
        ++pos;
        const size_t first = pos;
        // The weight of the first digit: .25 adds 200'000'000 and 50'000'000. After nine digits
        // the scale is 0, so further ones add nothing.
        long long scale = 100'000'000;
        while (pos < s.size() && s[pos] >= '0' && s[pos] <= '9') {
            nanos += (s[pos] - '0') * scale;
            scale /= 10;
            ++pos;
        }
        if (pos == first) return std::nullopt;
    }
    // A time without an offset names no instant.
    if (pos >= s.size()) return std::nullopt;

    int offset_seconds = 0;
    if (s[pos] == 'Z' || s[pos] == 'z') {
        ++pos;
    } else if (s[pos] == '+' || s[pos] == '-') {
        int oh = 0, om = 0;
        if (!digits(s, pos + 1, 2, oh) || pos + 3 >= s.size() || s[pos + 3] != ':' || !digits(s, pos + 4, 2, om))
            return std::nullopt;
        if (oh > 23 || om > 59) return std::nullopt;
        offset_seconds = (oh * 3600 + om * 60) * (s[pos] == '-' ? -1 : 1);
        pos += 6;
    } else {
        return std::nullopt;
    }
    if (pos != s.size()) return std::nullopt;

    // Written time minus offset is UTC: 2024-01-01T00:30:00+02:00 names 2023-12-31T22:30:00Z. A
    // `sec` of 60 carries over in the sum.
    const sys_seconds local = sys_days{ymd} + hours{h} + minutes{mi} + seconds{sec};
    return ParsedTimestamp{Instant::from_sys_seconds(local - seconds{offset_seconds}, nanos), seconds{offset_seconds}};
}

long long whole_seconds_between(Instant from, Instant to) {
    long long whole = to.unix_seconds - from.unix_seconds;
    // Example: 10.9 s to 12.1 s gives 2 and a fraction of -0.8 s, so 1; the other way gives -2 and
    // +0.8 s, so -1.
    const long long fraction = static_cast<long long>(to.nanos) - from.nanos;
    // Truncate toward zero: a partial second never counts.
    if (whole > 0 && fraction < 0) --whole;
    if (whole < 0 && fraction > 0) ++whole;
    return whole;
}

}  // namespace base
