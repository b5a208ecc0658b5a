/*
 * Checks timestamps in both directions: formatting an instant as UTC text with a "+00:00" offset,
 * parsing RFC 3339 text back into an instant plus its offset, and counting whole seconds between
 * two instants. Most tests are tables of text and expected value, and the formatting and
 * round-trip tests share one fixed base time.
 */
#include "base/timestamp.h"

#include <gtest/gtest.h>

#include <regex>

namespace {

using namespace std::chrono;

base::Instant at(long long nanos) {
    // 2025-03-04T05:06:07 UTC plus `nanos`.
    return base::Instant::from_sys_seconds(sys_days{year{2025} / 3 / 4} + hours{5} + minutes{6} + seconds{7}, nanos);
}

TEST(Timestamp, FractionUsesFewestGroupsOfThree) {
    struct Case {
        long long nanos;
        const char* want;
    };
    // The fraction is cut to three, six or nine digits, whichever is the shortest that loses
    // nothing: 120'000'000 ns fits in ".120", 1'000 ns needs six digits and 1 ns needs all nine.
    const Case cases[] = {
        {0, "2025-03-04T05:06:07+00:00"},
        {120'000'000, "2025-03-04T05:06:07.120+00:00"},
        {1'000'000, "2025-03-04T05:06:07.001+00:00"},
        {123'456'000, "2025-03-04T05:06:07.123456+00:00"},
        {1'000, "2025-03-04T05:06:07.000001+00:00"},
        {123'456'789, "2025-03-04T05:06:07.123456789+00:00"},
        {1, "2025-03-04T05:06:07.000000001+00:00"},
    };
    for (const auto& c : cases) EXPECT_EQ(base::format_timestamp(at(c.nanos)), c.want) << c.nanos;
}

TEST(Timestamp, NowStringHasTheStoredForm) {
    // The fraction is optional because a time that falls on a whole second is written without one.
    const std::regex form(R"(\d{4}-\d{2}-\d{2}T\d{2}:\d{2}:\d{2}(\.(\d{3}|\d{6}|\d{9}))?\+00:00)");
    EXPECT_TRUE(std::regex_match(base::now_string(), form)) << base::now_string();
}

TEST(Timestamp, FormatAndParseRoundTrip) {
    for (long long nanos : {0LL, 120'000'000LL, 123'456'000LL, 123'456'789LL}) {
        const auto parsed = base::parse_rfc3339(base::format_timestamp(at(nanos)));
        ASSERT_TRUE(parsed);
        EXPECT_EQ(parsed->instant, at(nanos));
    }
}

TEST(Timestamp, ParseAcceptsOffsetsAndZulu) {
    struct Case {
        const char* text;
        long long seconds_from_base;  // relative to 2025-01-31T09:00:00Z
        long long offset;
    };
    // The instant is the local time minus the offset: 04:30 at -04:30 is 09:00 UTC, and that
    // offset is -(4 * 3600 + 30 * 60) = -16200 seconds. A fraction may have more than nine digits.
    const Case cases[] = {
        {"2025-01-31T09:00:00Z", 0, 0},
        {"2025-01-31t09:00:00z", 0, 0},
        {"2025-01-31 09:00:00+00:00", 0, 0},
        {"2025-01-31T10:00:00+01:00", 0, 3600},
        {"2025-01-31T04:30:00-04:30", 0, -16200},
        {"2025-01-31T09:00:01.5Z", 1, 0},
        {"2025-01-31T09:00:59.1234567891234Z", 59, 0},
    };
    const auto base = sys_days{year{2025} / 1 / 31} + hours{9};
    for (const auto& c : cases) {
        const auto parsed = base::parse_rfc3339(c.text);
        ASSERT_TRUE(parsed) << c.text;
        // Only whole seconds are compared, so "09:00:01.5" counts as 1.
        EXPECT_EQ(parsed->instant.unix_seconds, (base + seconds{c.seconds_from_base}).time_since_epoch().count())
            << c.text;
        EXPECT_EQ(parsed->offset.count(), c.offset) << c.text;
    }
}

TEST(Timestamp, ParseRefusesIncompleteOrInvalidText) {
    for (const char* text : {"", "2025-01-31", "2025-01-31T09:00:00", "2025-01-31T09:00Z", "2025-13-01T00:00:00Z",
                             "2025-02-29T00:00:00Z", "2025-01-31T24:00:00Z", "2025-01-31T09:60:00Z",
                             "2025-01-31T09:00:00+0100", "2025-01-31T09:00:00+24:00", "2025-01-31T09:00:00.Z",
                             "2025-01-31T09:00:00Z ", " 2025-01-31T09:00:00Z", "2025-01-31X09:00:00Z", "tomorrow"}) {
        EXPECT_FALSE(base::parse_rfc3339(text)) << text;
    }
    // The counterpart of the refused 29 February 2025: 2024 is a leap year.
    EXPECT_TRUE(base::parse_rfc3339("2024-02-29T00:00:00Z"));
}

TEST(Timestamp, FarYearsAndLeapSecondsParse) {
    const auto far = base::parse_rfc3339("9999-12-31T23:59:59.999999999+00:00");
    ASSERT_TRUE(far);
    EXPECT_EQ(base::format_timestamp(far->instant), "9999-12-31T23:59:59.999999999+00:00");
    EXPECT_EQ(base::format_timestamp(base::parse_rfc3339("0001-01-01T00:00:00Z")->instant), "0001-01-01T00:00:00+00:00");
    // Second 60 is accepted and rolls over into the first second of the next day.
    EXPECT_EQ(base::format_timestamp(base::parse_rfc3339("2016-12-31T23:59:60Z")->instant), "2017-01-01T00:00:00+00:00");
}

TEST(Timestamp, WholeSecondsTruncateTowardZero) {
    const base::Instant a{100, 900'000'000};
    const base::Instant b{102, 100'000'000};
    // The instants are 100.9 and 102.1, so the gap is 1.2 seconds and gives 1. Subtracting the
    // seconds fields alone would give 2, and rounding down would turn the reversed gap into -2.
    EXPECT_EQ(base::whole_seconds_between(a, b), 1);
    EXPECT_EQ(base::whole_seconds_between(b, a), -1);
    EXPECT_EQ(base::whole_seconds_between(a, a), 0);
}

}  // namespace
