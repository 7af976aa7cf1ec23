#pragma once

#include <cstdint>
#include <string>

namespace kb {

// hours:minutes:seconds of a duration in milliseconds, each part two digits at least; the
// seconds are cut, never rounded up, and the hours are not capped.
std::string formatClock(std::int64_t durationMs);

} // namespace kb
