#pragma once

#include <cstdint>

namespace kb {

// Milliseconds since the kernel started this process, for start-up reports (the start is known
// in clock ticks, so to 10 ms); -1 when /proc cannot tell.
std::int64_t msSinceProcessStart();

} // namespace kb
