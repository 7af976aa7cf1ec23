#pragma once

#include <cstdint>
#include <functional>

namespace kb {

// Progress of reading a body: begin with the announced length (0 when not announced), work
// with the running byte count after each block, end exactly once after begin, also when the
// transfer fails or is cancelled. Bodies known to be empty raise none.
struct HttpProgressHandlers {
    std::function<void(std::uint64_t maxBytes)> begin;
    std::function<void(std::uint64_t countBytes)> work;
    std::function<void()> end;
};

} // namespace kb
