#pragma once

#include <cstdint>
#include <string_view>

namespace kb {

// Converts an integer field: optional leading spaces, one optional sign, then decimal
// digits within the signed 32-bit range, or hexadecimal after $, x, X, 0x or 0X with at
// most 8 significant digits that wrap ($FFFFFFFF is -1). Nothing may follow. Anything
// else is an Error "''field'' is not a valid integer value".
std::int32_t strToInt(std::string_view field);

} // namespace kb
