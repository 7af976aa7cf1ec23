#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace kb {

// How a transcript format writes a time of day on its clock.
enum class ClockStyle {
    // [h:]mm:ss.ttt as the WebVTT parser reads it: two-digit minutes and seconds, three-digit
    // fraction after '.', hours only when more than two digits or past 59 would not be minutes;
    // but after hours, minutes and seconds of any number of digits ("0:0:1.130").
    WebVtt,
    // [h:]m:s[.f] as SRT, SBV and LRC writers vary it: one or two digits for minutes and seconds,
    // one to three fraction digits after '.' or ',' that may be left out, and minutes past 59
    // when there are no hours.
    Loose,
};

// Over eleven years: no recording is longer, and times stay far from overflowing.
inline constexpr std::int64_t kMaxClockHours = 99999;

// The value of a run of decimal digits (nothing else: no sign, no blanks), or none when it is
// empty or past max; never overflows, however many digits there are.
std::optional<std::int64_t> decimalValue(std::string_view digits, std::int64_t max);

// text, all of it, read as a time in style, in milliseconds; or none.
std::optional<std::int64_t> clockTimeMs(std::string_view text, ClockStyle style);

} // namespace kb
