#include "content/ClockTime.h"

#include <array>

namespace kb {

namespace {

constexpr std::int64_t kMsPerSecond = 1000;
constexpr std::int64_t kSecondsPerMinute = 60;
constexpr std::int64_t kMinutesPerHour = 60;
constexpr std::int64_t kMaxMinuteOrSecond = 59;
constexpr std::int64_t kMaxMinutesWithoutHours = kMaxClockHours * kMinutesPerHour + kMaxMinuteOrSecond;
constexpr std::int64_t kDecimalBase = 10;
constexpr std::size_t kTwoDigits = 2;
constexpr std::size_t kMaxFractionDigits = 3;
// A fraction of one, two or three digits is tenths, hundredths or thousandths.
constexpr std::array<std::int64_t, kMaxFractionDigits + 1> kMsPerFractionUnit = {0, 100, 10, 1};

// A field of the clock: digits only, as many as style allows, at most max.
std::optional<std::int64_t> field(std::string_view digits, std::int64_t max, ClockStyle style) {
    if (style == ClockStyle::WebVtt && digits.size() != kTwoDigits)
        return std::nullopt;
    if (style == ClockStyle::Loose && digits.size() > kTwoDigits)
        return std::nullopt;
    return decimalValue(digits, max);
}

} // namespace

std::optional<std::int64_t> decimalValue(std::string_view digits, std::int64_t max) {
    if (digits.empty())
        return std::nullopt;
    std::int64_t value = 0;
    for (const char c : digits) {
        if (c < '0' || c > '9')
            return std::nullopt;
        // Checked before it grows too, so a max near the type's own limit cannot overflow.
        const int digit = c - '0';
        if (value > (max - digit) / kDecimalBase)
            return std::nullopt;
        value = value * kDecimalBase + digit;
        if (value > max)
            return std::nullopt;
    }
    return value;
}

std::optional<std::int64_t> clockTimeMs(std::string_view text, ClockStyle style) {
    const std::size_t mark = text.find_first_of(style == ClockStyle::WebVtt ? "." : ".,");
    std::int64_t fractionMs = 0;
    if (mark != std::string_view::npos) {
        const std::string_view fraction = text.substr(mark + 1);
        if (fraction.size() > kMaxFractionDigits ||
            (style == ClockStyle::WebVtt && fraction.size() != kMaxFractionDigits))
            return std::nullopt;
        const auto value = decimalValue(fraction, kMsPerSecond - 1);
        if (!value)
            return std::nullopt;
        fractionMs = *value * kMsPerFractionUnit[fraction.size()];
    } else if (style == ClockStyle::WebVtt) {
        return std::nullopt;
    }

    const std::string_view clock = text.substr(0, mark);
    const std::size_t first = clock.find(':');
    if (first == std::string_view::npos)
        return std::nullopt;
    const std::size_t second = clock.find(':', first + 1);
    std::optional<std::int64_t> hours = 0;
    std::optional<std::int64_t> minutes;
    std::optional<std::int64_t> seconds;
    if (second == std::string_view::npos) {
        const std::string_view minuteDigits = clock.substr(0, first);
        minutes = style == ClockStyle::WebVtt ? field(minuteDigits, kMaxMinuteOrSecond, style)
                                              : decimalValue(minuteDigits, kMaxMinutesWithoutHours);
        seconds = field(clock.substr(first + 1), kMaxMinuteOrSecond, style);
    } else {
        // After hours, a meeting tool writes minutes and seconds with one digit ("0:0:1.130"); the
        // WebVTT parser alone would refuse its whole file for it.
        const auto afterHours = [style](std::string_view digits) {
            return style == ClockStyle::WebVtt ? decimalValue(digits, kMaxMinuteOrSecond)
                                               : field(digits, kMaxMinuteOrSecond, style);
        };
        hours = decimalValue(clock.substr(0, first), kMaxClockHours);
        minutes = afterHours(clock.substr(first + 1, second - first - 1));
        seconds = afterHours(clock.substr(second + 1)); // a third ':' fails here
    }
    if (!hours || !minutes || !seconds)
        return std::nullopt;
    return ((*hours * kMinutesPerHour + *minutes) * kSecondsPerMinute + *seconds) * kMsPerSecond + fractionMs;
}

} // namespace kb
