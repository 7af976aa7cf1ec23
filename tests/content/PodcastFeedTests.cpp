// Podcast feeds as publishers write them. Every feed here is written for these tests; the comment
// above each names the project whose test fixture it takes its shape from.
#include "content/FeedTime.h"

#include <array>
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>

#include <gtest/gtest.h>

using namespace std::string_literals;

namespace kb {
namespace {

std::int64_t utc(int year, unsigned month, unsigned day, int hour = 0, int minute = 0, int second = 0) {
    using namespace std::chrono;
    const sys_days date{std::chrono::year{year} / std::chrono::month{month} / std::chrono::day{day}};
    return date.time_since_epoch().count() * 86400 + hour * 3600 + minute * 60 + second;
}

std::string isoDate(std::optional<std::int64_t> unixSeconds) {
    using namespace std::chrono;
    if (!unixSeconds)
        return "-";
    const sys_seconds at{seconds{*unixSeconds}};
    const year_month_day date{floor<days>(at)};
    const hh_mm_ss time{at - floor<days>(at)};
    std::array<char, 64> text{};
    std::snprintf(text.data(), text.size(), "%04d-%02u-%02uT%02ld:%02ld:%02ldZ", int(date.year()),
                  unsigned(date.month()), unsigned(date.day()), long(time.hours().count()),
                  long(time.minutes().count()), long(time.seconds().count()));
    return text.data();
}

TEST(FeedTime, ReadsDatesAsFeedsWriteThemAndLeavesTheRestEmpty) {
    const struct {
        const char* text;
        std::optional<std::int64_t> unixSeconds;
    } rows[] = {
        // The slips real feeds make, in the shapes alatiera/rfc822_sanitizer collects them.
        {"Thu, 05 Aug 2016 06:00:00 -0400", utc(2016, 8, 5, 10)}, // a wrong weekday
        {"Mon, 31 July 2017 16:00:00 PDT", utc(2017, 7, 31, 23)},
        {"Wed, 20 Sep 2017 10:00:00 -0000", utc(2017, 9, 20, 10)},
        {"30 Aug 2017 1:30:00 PDT", utc(2017, 8, 30, 8, 30)},
        {"Sat, 1 Jun 24 9:05 GMT", utc(2024, 6, 1, 9, 5)},
        {"Tue, 1 Jun 99 00:00:00 UT", utc(1999, 6, 1)},
        {"Sun, 02 Jun 2024 12:00:00 EST", utc(2024, 6, 2, 17)},
        {"Tue, 5 Mar 2024 07:30:00 Z", utc(2024, 3, 5, 7, 30)},
        {"Tuesday, 05-Mar-2024 07:30:00 +01:00", utc(2024, 3, 5, 6, 30)},
        {"Tue., 05 Mar. 2024 07:30:00 GMT+2", utc(2024, 3, 5, 5, 30)},
        {"Tue, 05 Sept 2023 07:30:00 CEST", utc(2023, 9, 5, 5, 30)},
        {"Tue Mar  5 07:30:00 2024", utc(2024, 3, 5, 7, 30)},
        {"  Tue, 05 Mar 2024 07:30:00 +0000 (UTC)\n", utc(2024, 3, 5, 7, 30)},
        {"Tue, 05 Mar 2024 07:30:00+0100", utc(2024, 3, 5, 6, 30)},
        {"Tue, 05 Mar 2024", utc(2024, 3, 5)},
        {"Thu, 8 Sep 2016 10:14:16 GTM", utc(2016, 9, 8, 10, 14, 16)}, // a zone misspelt: UTC
        {"Thu, 29 Feb 2024 12:00:00 GMT", utc(2024, 2, 29, 12)},
        // Atom's RFC 3339 and the ISO 8601 forms around it.
        {"2024-03-05T07:30:00Z", utc(2024, 3, 5, 7, 30)},
        {"2024-03-05T07:30:00.123+01:00", utc(2024, 3, 5, 6, 30)},
        {"2024-03-05t07:30z", utc(2024, 3, 5, 7, 30)},
        {"2024-03-05 07:30:00", utc(2024, 3, 5, 7, 30)},
        {"2024-03-05T07:30", utc(2024, 3, 5, 7, 30)},
        {"2024-03-05T07:30:00-0530", utc(2024, 3, 5, 13)},
        {"2024-03-05", utc(2024, 3, 5)},
        // Unreadable: left empty.
        {"", std::nullopt},
        {"yesterday", std::nullopt},
        {"05/03/2024", std::nullopt},
        {"Fri, 30 Feb 2024 12:00:00 GMT", std::nullopt},
        {"Tue, 05 Foo 2024 07:30:00 GMT", std::nullopt},
        {"Tue, 05 Mar 2024 25:00:00 GMT", std::nullopt},
        {"Tue, 05 Mar 2024 07:30:00 +01:00:00", std::nullopt},
        {"Tue, 05 Mar 99999999999999999999 07:30:00 GMT", std::nullopt},
        {"2024-13-01T00:00:00Z", std::nullopt},
        {"2024-03-05T07:30:00+25:00", std::nullopt},
    };
    for (const auto& row : rows) {
        const auto read = feedDateUnixSeconds(row.text);
        EXPECT_EQ(isoDate(read), isoDate(row.unixSeconds)) << row.text;
    }
}

TEST(FeedTime, ReadsItunesDurationsInTheirForms) {
    const struct {
        const char* text;
        std::optional<std::int64_t> seconds;
    } rows[] = {
        {"754", 754},         {"12:34", 754},          {"1:02:03", 3723},      {"01:00", 60},
        {"90:00", 5400},      {"3723.6", 3723},        {" 45\n", 45},          {"1:02:03.5", 3723},
        {"", std::nullopt},   {"abc", std::nullopt},   {"1:75", std::nullopt}, {"1:2:3:4", std::nullopt},
        {"-5", std::nullopt}, {"1h 2m", std::nullopt},
    };
    for (const auto& row : rows)
        EXPECT_EQ(feedDurationSeconds(row.text), row.seconds) << row.text;
}

} // namespace
} // namespace kb
