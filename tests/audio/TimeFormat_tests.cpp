/*
 * Checks formatClock's zero-padded hours:minutes:seconds, where leftover milliseconds are dropped
 * and hours may exceed two digits.
 */
#include "audio/TimeFormat.h"

#include <gtest/gtest.h>

TEST(TimeFormat, WritesHoursMinutesSecondsTruncated) {
    const struct {
        std::int64_t durationMs;
        const char* text;
    } cases[] = {
        {(3600 + 2 * 60 + 5) * 1000, "01:02:05"},
        {59999, "00:00:59"}, // truncated, never rounded up
        {0, "00:00:00"},
        {100LL * 3600 * 1000, "100:00:00"}, // hours are not capped
        {(10 * 3600 + 10 * 60 + 10) * 1000 + 999, "10:10:10"},
    };
    // For 36 610 999 ms the 999 ms fall away, leaving 36 610 s, which is 10:10:10.
    for (const auto& c : cases)
        EXPECT_EQ(kb::formatClock(c.durationMs), c.text) << c.durationMs;
}
