#pragma once

#include <cstdint>

namespace kb::bench {

// Milliseconds since the kernel started this process, counted as the program's own start-up
// report counts them (the start is known in clock ticks, so to 10 ms); -1 when /proc cannot tell.
std::int64_t msSinceProcessStart();

} // namespace kb::bench
