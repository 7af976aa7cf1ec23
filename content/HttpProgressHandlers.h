#pragma once

#include <cstdint>
#include <functional>

namespace kb {

// Progress of reading a body: begin with the announced length (0 when not announced; then
// begin comes with the first block), work with the running byte count after each block of at
// most 32 768 bytes, end exactly once after begin, also when the transfer fails or is
// cancelled. An empty body raises none, and neither does an error answer, whose body is
// never read.
struct HttpProgressHandlers {
    std::function<void(std::uint64_t maxBytes)> begin;
    std::function<void(std::uint64_t countBytes)> work;
    std::function<void()> end;
};

} // namespace kb
