/*
 * Pins how task ages are turned into labels and measured: a compact label from a count of seconds,
 * the whole seconds between a timestamp string and a given instant, and a label measured against
 * the current clock.
 */
#include "core/tasks/time.h"

#include <gtest/gtest.h>

namespace {

TEST(CompactAge, Table) {
    struct Case {
        std::int64_t seconds;
        const char* want;
    };
    // Units are rounded down with 1m as the floor. Minutes drop out once days show: 90'060 s is 1
    // day, 1 hour and 1 minute but reads 1d 1h.
    const Case cases[] = {
        {-5, "1m"},          {0, "1m"},           {59, "1m"},         {60, "1m"},          {119, "1m"},
        {3'599, "59m"},      {3'600, "1h"},       {3'659, "1h"},      {3'660, "1h 1m"},    {86'399, "23h 59m"},
        {86'400, "1d"},      {89'999, "1d"},      {90'000, "1d 1h"},  {90'060, "1d 1h"},   {172'800, "2d"},
        {3 * 86'400 + 4 * 3'600 + 59 * 60, "3d 4h"},
    };
    for (const auto& c : cases) EXPECT_EQ(core::time::format_compact_age(c.seconds), c.want) << c.seconds;
}

TEST(SecondsBetweenNow, ParsesTruncatesAndClamps) {
    const auto now = base::parse_rfc3339("2025-03-04T05:06:07.900+00:00")->instant;
    // The gap of 7.9 s is cut to 7, and a time after now gives 0, not a negative count.
    EXPECT_EQ(core::time::seconds_between_now("2025-03-04T05:06:00+00:00", now), 7);
    EXPECT_EQ(core::time::seconds_between_now("2025-03-04T06:06:00+01:00", now), 7);
    EXPECT_EQ(core::time::seconds_between_now("2025-03-04T05:07:00+00:00", now), 0);
    EXPECT_EQ(core::time::seconds_between_now("not a time", now), std::nullopt);
}

TEST(ElapsedLabelSince, UsesTheCurrentClock) {
    const auto two_hours_ago = base::format_timestamp(base::now_instant().plus_seconds(-7200));
    EXPECT_EQ(core::time::elapsed_label_since(two_hours_ago), "2h");
    EXPECT_EQ(core::time::elapsed_label_since("2999-01-01T00:00:00+00:00"), "1m");
    EXPECT_EQ(core::time::elapsed_label_since("yesterday"), std::nullopt);
}

}  // namespace
