#pragma once

#include <ctime>
#include <string>

namespace kb {

// IMF-fixdate, e.g. "Sun, 06 Nov 1994 08:49:37 GMT", independent of the locale.
std::string httpDate(std::time_t when);

} // namespace kb
