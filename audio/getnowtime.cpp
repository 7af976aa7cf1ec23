/*
 * Formats a millisecond duration as hours:minutes:seconds, dropping leftover milliseconds: 3725999
 * ms is 3725 s, "01:02:05".
 */
#include "audio/getnowtime.h"

namespace kb {

namespace {
std::string twoDigits(std::int64_t v) {
    // Pads only single digits, so 100 hours prints as "100".
    return (v < 10 ? "0" : "") + std::to_string(v);
}
} // namespace

std::string getnowtime(std::int64_t lennum) {
    const std::int64_t s = lennum / 1000;
    const std::int64_t hours = s / 3600;
    const std::int64_t minutes = (s - 3600 * hours) / 60;
    const std::int64_t secs = s - 3600 * hours - 60 * minutes;
    return twoDigits(hours) + ":" + twoDigits(minutes) + ":" + twoDigits(secs);
}

} // namespace kb
