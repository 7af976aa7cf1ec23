#pragma once

#include <cstdint>
#include <string>

namespace kb {

// One word the recogniser heard, in the dictionary's spelling (lower case, no variant mark).
struct HeardWord {
    std::string text;
    std::int64_t startMs = 0;
    std::int64_t endMs = 0;
};

} // namespace kb
