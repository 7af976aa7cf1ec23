#pragma once

#include <cstdint>
#include <string_view>

namespace kb::server {

// What a Range header asks of a file of a given size. Only single byte ranges are
// honoured; anything else (other units, several ranges, bad syntax) is ignored and the
// whole file is sent, which a client must accept.
struct RangeRequest {
    enum class Kind { Whole, Part, Unsatisfiable };
    Kind kind = Kind::Whole;
    std::uint64_t first = 0;
    std::uint64_t length = 0;

    static RangeRequest decide(std::string_view header, std::uint64_t size);
};

// Whether an If-Range value still names this version of the file: a strong ETag equal to
// ours, or exactly our Last-Modified date. Weak tags never match.
bool ifRangeMatches(std::string_view ifRange, std::string_view etag, std::string_view lastModified);

} // namespace kb::server
