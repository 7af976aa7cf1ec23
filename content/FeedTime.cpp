/*
 * Reads the dates and durations that podcast feeds write, as whole seconds. feedDateUnixSeconds
 * sends text starting "YYYY-" to the ISO 8601 reader and everything else to the RFC 822 reader.
 * The RFC 822 reader lower-cases the text, splits it into words and tells day, month, year, time
 * and zone apart by their shape. Both readers finish in unixSeconds, which checks the calendar
 * date and applies the zone offset. feedDurationSeconds accepts a clock-style time or a plain
 * count of seconds.
 */
#include "content/FeedTime.h"

#include "content/ClockTime.h"

#include <algorithm>
#include <array>
#include <chrono>
#include <string>
#include <vector>

namespace kb {

namespace {

constexpr std::int64_t kSecondsPerMinute = 60;
constexpr std::int64_t kSecondsPerHour = 3600;
constexpr std::int64_t kMsPerSecond = 1000;
constexpr std::int64_t kMaxHour = 23;
constexpr std::int64_t kMaxMinute = 59;
constexpr std::int64_t kMaxSecond = 60; // a leap second
constexpr std::int64_t kMaxZoneHours = 23;
constexpr std::int64_t kMaxDay = 31;
constexpr std::int64_t kFirstYear = 1000;
constexpr std::int64_t kLastYear = 9999;
// RFC 2822's rule for two-digit years: 00-49 are 2000-2049, 50-99 are 1950-1999.
constexpr std::int64_t kTwoDigitYearPivot = 50;
constexpr std::int64_t kCentury21 = 2000;
constexpr std::int64_t kCentury20 = 1900;
// Names shorter than three letters never match, so "ma" or "ju" cannot pick between months.
constexpr std::size_t kShortestName = 3;
// A duration past this is no recording: the field is garbage.
constexpr std::int64_t kMaxDurationSeconds = kMaxClockHours * kSecondsPerHour;

constexpr std::array<std::string_view, 12> kMonths = {"january",   "february", "march",    "april",
                                                      "may",       "june",     "july",     "august",
                                                      "september", "october",  "november", "december"};
constexpr std::array<std::string_view, 7> kWeekdays = {"monday", "tuesday",  "wednesday", "thursday",
                                                       "friday", "saturday", "sunday"};

struct ZoneName {
    std::string_view name;
    std::int64_t offsetMinutes;
};

// The zone names feeds write besides numbers: RFC 822's own and the common European and
// Asia-Pacific ones.
constexpr ZoneName kZoneNames[] = {
    {"ut", 0},      {"utc", 0},    {"gmt", 0},    {"z", 0},      {"wet", 0},    {"est", -300}, {"edt", -240},
    {"cst", -360},  {"cdt", -300}, {"mst", -420}, {"mdt", -360}, {"pst", -480}, {"pdt", -420}, {"akst", -540},
    {"akdt", -480}, {"hst", -600}, {"ast", -240}, {"adt", -180}, {"bst", 60},   {"cet", 60},   {"cest", 120},
    {"met", 60},    {"mest", 120}, {"west", 60},  {"eet", 120},  {"eest", 180}, {"msk", 180},  {"jst", 540},
    {"kst", 540},   {"awst", 480}, {"acst", 570}, {"aest", 600}, {"aedt", 660}, {"nzst", 720}, {"nzdt", 780},
};

bool isDigit(char c) {
    return c >= '0' && c <= '9';
}
bool isLetter(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}
bool isBlank(char c) {
    return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

bool allDigits(std::string_view s) {
    return !s.empty() && std::all_of(s.begin(), s.end(), isDigit);
}
bool allLetters(std::string_view s) {
    return !s.empty() && std::all_of(s.begin(), s.end(), isLetter);
}

std::string lowercase(std::string_view s) {
    std::string out(s);
    for (char& c : out) {
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    }
    return out;
}

std::string_view trimmed(std::string_view s) {
    while (!s.empty() && isBlank(s.front()))
        s.remove_prefix(1);
    while (!s.empty() && isBlank(s.back()))
        s.remove_suffix(1);
    return s;
}

// The 1-based index of the name word abbreviates ("sep", "sept", "september"), or 0.
template <std::size_t N>
std::size_t nameIndex(std::string_view word, const std::array<std::string_view, N>& names) {
    // "sep", "sept" and "september" all give 9, and "marc" gives 3; no two names in either table
    // share their first three letters, so the match is unique.
    if (word.size() < kShortestName)
        return 0;
    for (std::size_t i = 0; i < N; ++i) {
        if (names[i].starts_with(word))
            return i + 1;
    }
    return 0;
}

std::optional<std::int64_t> unixSeconds(std::int64_t year, std::int64_t month, std::int64_t day,
                                        std::int64_t secondsOfDay, std::int64_t offsetMinutes) {
    using namespace std::chrono;
    // The day is only capped at 31 here; date.ok() then refuses days the month lacks, such as 31
    // April or 29 February in a common year.
    if (year < kFirstYear || year > kLastYear || month < 1 || month > 12 || day < 1 || day > kMaxDay)
        return std::nullopt;
    const year_month_day date{std::chrono::year{static_cast<int>(year)},
                              std::chrono::month{static_cast<unsigned>(month)},
                              std::chrono::day{static_cast<unsigned>(day)}};
    if (!date.ok())
        return std::nullopt;
    const std::int64_t days = sys_days{date}.time_since_epoch().count();
    // Local time becomes UTC by subtracting the offset: 1970-01-02 00:00 at +01:00 gives 86400 -
    // 60*60 = 82800.
    return days * 24 * kSecondsPerHour + secondsOfDay - offsetMinutes * kSecondsPerMinute;
}

// "hh:mm[:ss[.fff]]" as seconds of the day.
std::optional<std::int64_t> timeOfDay(std::string_view text) {
    // A fraction after '.' or ',' must be all digits and is then dropped, so results are whole
    // seconds.
    if (const std::size_t fraction = text.find_first_of(".,"); fraction != std::string_view::npos) {
        if (!allDigits(text.substr(fraction + 1)))
            return std::nullopt;
        text = text.substr(0, fraction);
    }
    std::array<std::int64_t, 3> parts{};
    std::size_t count = 0;
    // Each pass reads up to the next ':' or the end. "07:30:15" fills 7, 30 and 15 and leaves
    // count at 3; "07:30" leaves the seconds at 0. A fourth part, or a part of more than two
    // digits, fails.
    for (std::size_t start = 0; start <= text.size(); ++count) {
        const std::size_t colon = std::min(text.find(':', start), text.size());
        const std::string_view digits = text.substr(start, colon - start);
        if (count == parts.size() || digits.size() > 2)
            return std::nullopt;
        // Every part is bounded by 60 so that a leap second passes; the hour and minute get their
        // own limits once all parts are read.
        const auto value = decimalValue(digits, kMaxSecond);
        if (!value)
            return std::nullopt;
        parts[count] = *value;
        start = colon + 1;
    }
    if (count < 2 || parts[0] > kMaxHour || parts[1] > kMaxMinute)
        return std::nullopt;
    // "07:30:15" gives 7*3600 + 30*60 + 15 = 27015.
    return parts[0] * kSecondsPerHour + parts[1] * kSecondsPerMinute + parts[2];
}

// "+hhmm", "-hh:mm", "+hh" or "+h" in minutes east of UTC.
std::optional<std::int64_t> numericZone(std::string_view text) {
    if (text.size() < 2 || (text[0] != '+' && text[0] != '-'))
        return std::nullopt;
    const std::int64_t sign = text[0] == '-' ? -1 : 1;
    std::string digits;
    for (const char c : text.substr(1)) {
        if (c != ':')
            digits.push_back(c);
    }
    // With colons removed, 1, 2 or 4 digits must remain: "+h" and "+hh" are hours, "+hhmm" and
    // "+hh:mm" are hours and minutes, and "+530" is refused.
    if (!allDigits(digits) || digits.size() > 4 || digits.size() == 3)
        return std::nullopt;
    const std::size_t hourDigits = digits.size() == 4 ? 2 : digits.size();
    const auto hours = decimalValue(std::string_view(digits).substr(0, hourDigits), kMaxZoneHours);
    const auto minutes =
        digits.size() == 4 ? decimalValue(std::string_view(digits).substr(2), kMaxMinute) : 0;
    if (!hours || !minutes)
        return std::nullopt;
    // "-05:30" gives digits "0530", that is 5 hours and 30 minutes, so -(5*60 + 30) = -330;
    // kSecondsPerMinute serves here as 60 minutes per hour.
    return sign * (*hours * kSecondsPerMinute + *minutes);
}

std::optional<std::int64_t> namedZone(std::string_view word) {
    for (const ZoneName& zone : kZoneNames) {
        if (zone.name == word)
            return zone.offsetMinutes;
    }
    // "GMT+2", "UTC-05:00"
    for (const std::string_view prefix : {"gmt", "utc", "ut"}) {
        if (word.starts_with(prefix) && word.size() > prefix.size())
            return numericZone(word.substr(prefix.size()));
    }
    return std::nullopt;
}

// The words of an RFC 822 date: cut at blanks and commas, dots after names dropped, comments in
// parentheses left out, and "01-Jan-2024" taken apart.
std::vector<std::string> rfc822Words(std::string_view text) {
    std::vector<std::string> words;
    std::string word;
    int commentDepth = 0;
    const auto flush = [&] {
        // Trailing dots are dropped only from words that begin with a letter, so "Tue." reads as
        // "tue".
        while (!word.empty() && word.back() == '.' && isLetter(word.front()))
            word.pop_back();
        if (word.empty())
            return;
        // A word that starts with a digit and holds a letter is a dashed date: "01-jan-2024" gives
        // "01", "jan" and "2024". "+0100" and "07:30:00-0500" stay whole.
        const bool dashedDate = std::any_of(word.begin(), word.end(), isLetter) && isDigit(word.front());
        if (dashedDate) {
            std::string part;
            for (const char c : word + "-") {
                if (c != '-') {
                    part.push_back(c);
                } else if (!part.empty()) {
                    words.push_back(part);
                    part.clear();
                }
            }
        } else {
            words.push_back(word);
        }
        word.clear();
    };
    for (const char c : lowercase(text)) {
        // Text in parentheses, nested ones too, is skipped, and '(' ends the word before it, so
        // "07:30 (EST)" yields no zone word. A stray ')' is dropped.
        if (c == '(') {
            flush();
            ++commentDepth;
        } else if (c == ')') {
            commentDepth = std::max(0, commentDepth - 1);
        } else if (commentDepth > 0) {
            continue;
        } else if (isBlank(c) || c == ',') {
            flush();
        } else {
            word.push_back(c);
        }
    }
    flush();
    return words;
}

// Each word is told apart by its shape, so the orders feeds use ("Tue, 5 Mar 2024 07:30 GMT",
// "Mar 5 2024", asctime's "Tue Mar  5 07:30:00 2024") all read.
std::optional<std::int64_t> rfc822Date(std::string_view text) {
    std::optional<std::int64_t> day, month, year, seconds, offset;
    for (const std::string& word : rfc822Words(text)) {
        if (allLetters(word)) {
            if (nameIndex(word, kWeekdays) != 0)
                continue;
            // Weekdays are skipped without being checked, so a wrong weekday does not refuse the
            // date.
            if (const std::size_t m = nameIndex(word, kMonths); m != 0 && !month) {
                month = static_cast<std::int64_t>(m);
            } else if (const auto zone = namedZone(word); zone && !offset) {
                offset = zone;
            } else if (seconds && !offset) {
                offset = 0; // an unknown zone name: RFC 2822 reads it as UTC
            } else {
                return std::nullopt;
            }
        } else if (isDigit(word.front()) && word.find(':') != std::string::npos && !seconds) {
            // "07:30:00+0100": some writers leave out the blank before the zone
            const std::size_t zone = word.find_first_of("+-");
            // "07:30:00+0100" splits at the '+', giving 27000 seconds and an offset of 60.
            seconds = timeOfDay(std::string_view(word).substr(0, zone));
            if (zone != std::string::npos)
                offset = numericZone(std::string_view(word).substr(zone));
            if (!seconds || (zone != std::string::npos && !offset))
                return std::nullopt;
        } else if (allDigits(word) && word.size() <= 2 && !day) {
            day = decimalValue(word, kMaxDay);
            if (!day)
                return std::nullopt;
        } else if (allDigits(word) && !year) {
            year = decimalValue(word, kLastYear);
            if (!year)
                return std::nullopt;
            // "24" gives 2024 and "99" gives 1999; three digits add 1900, so "124" becomes 2024.
            if (word.size() == 2)
                *year += *year < kTwoDigitYearPivot ? kCentury21 : kCentury20;
            else if (word.size() == 3)
                *year += kCentury20;
        } else if ((word.front() == '+' || word.front() == '-') && !offset) {
            offset = numericZone(word);
            if (!offset)
                return std::nullopt;
        } else if (const auto zone = namedZone(word); zone && !offset) {
            offset = zone;
        } else {
            return std::nullopt;
        }
    }
    // Time and zone may be missing, and then mean midnight and UTC.
    if (!day || !month || !year)
        return std::nullopt;
    return unixSeconds(*year, *month, *day, seconds.value_or(0), offset.value_or(0));
}

std::optional<std::int64_t> digitsAt(std::string_view text, std::size_t at, std::size_t count,
                                     std::int64_t max) {
    if (at + count > text.size())
        return std::nullopt;
    return decimalValue(text.substr(at, count), max);
}

// YYYY-MM-DD[(T| )hh:mm[:ss[.f]][Z|(+|-)hh[:mm]]]
std::optional<std::int64_t> iso8601Date(std::string_view text) {
    constexpr std::size_t kDateLength = 10;
    const auto year = digitsAt(text, 0, 4, kLastYear);
    const auto month = digitsAt(text, 5, 2, 12);
    const auto day = digitsAt(text, 8, 2, kMaxDay);
    if (!year || !month || !day || text.size() < kDateLength || text[4] != '-' || text[7] != '-')
        return std::nullopt;
    std::string_view rest = text.substr(kDateLength);
    if (rest.empty())
        return unixSeconds(*year, *month, *day, 0, 0);
    if (rest[0] != 'T' && rest[0] != 't' && rest[0] != ' ')
        return std::nullopt;
    rest.remove_prefix(1);
    // The zone starts at the first Z, z, '+' or '-' in what follows the date, whose own dashes are
    // already cut off: "2024-03-05T07:30:00+01:00" gives time "07:30:00" and offset 60.
    const std::size_t zoneStart = std::min(rest.find_first_of("Zz+-"), rest.size());
    const auto seconds = timeOfDay(rest.substr(0, zoneStart));
    const std::string_view zone = rest.substr(zoneStart);
    std::optional<std::int64_t> offset = 0;
    if (zone == "Z" || zone == "z")
        offset = 0;
    else if (!zone.empty())
        offset = numericZone(zone);
    if (!seconds || !offset)
        return std::nullopt;
    return unixSeconds(*year, *month, *day, *seconds, *offset);
}

} // namespace

std::optional<std::int64_t> feedDateUnixSeconds(std::string_view text) {
    text = trimmed(text);
    // Four digits and a dash pick the ISO reader; "01-Jan-2024" or "Tue, 05 Mar 2024" go to the
    // RFC 822 one.
    if (text.size() > 4 && allDigits(text.substr(0, 4)) && text[4] == '-')
        return iso8601Date(text);
    return rfc822Date(text);
}

std::optional<std::int64_t> feedDurationSeconds(std::string_view text) {
    text = trimmed(text);
    if (text.find(':') != std::string_view::npos) {
        // Durations with a colon are read by clockTimeMs, cut to whole seconds, and refused past
        // kMaxClockHours hours.
        const auto ms = clockTimeMs(text, ClockStyle::Loose);
        if (!ms || *ms / kMsPerSecond > kMaxDurationSeconds)
            return std::nullopt;
        return *ms / kMsPerSecond;
    }
    // A plain number may have an all-digit fraction, which is dropped: "3723.9" gives 3723.
    // Without a point, npos makes substr take the whole text.
    const std::size_t point = text.find('.');
    if (point != std::string_view::npos && !allDigits(text.substr(point + 1)))
        return std::nullopt;
    return decimalValue(text.substr(0, point), kMaxDurationSeconds);
}

} // namespace kb
