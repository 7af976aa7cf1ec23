#pragma once

#include <cstdint>
#include <string>

namespace kb {

// hours:minutes:seconds of a duration in milliseconds; hours are not capped.
std::string getnowtime(std::int64_t lennum);

} // namespace kb
