/*
 * Formats a millisecond duration as zero-padded hours, minutes and seconds.
 */
#include "audio/TimeFormat.h"

namespace kb {

namespace {

constexpr std::int64_t msPerSecond = 1000;
constexpr std::int64_t secondsPerMinute = 60;
constexpr std::int64_t secondsPerHour = 3600;

std::string twoDigits(std::int64_t value) {
    return (value < 10 ? "0" : "") + std::to_string(value);
}

} // namespace

std::string formatClock(std::int64_t durationMs) {
    const std::int64_t totalSeconds = durationMs / msPerSecond;
    const std::int64_t hours = totalSeconds / secondsPerHour;
    // Example: 3 723 456 ms is 3723 s, which gives 01:02:03.
    const std::int64_t minutes = totalSeconds % secondsPerHour / secondsPerMinute;
    const std::int64_t seconds = totalSeconds % secondsPerMinute;
    return twoDigits(hours) + ":" + twoDigits(minutes) + ":" + twoDigits(seconds);
}

} // namespace kb
