#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace kb {

using HttpHeaders = std::vector<std::pair<std::string, std::string>>;

// What a GET learnt about its answer; the body itself went to the caller's sink.
struct HttpResponse {
    int status = 0;
    std::string statusLine;                     // exactly as received, without its line end
    std::optional<std::uint64_t> contentLength; // when the answer announced one
    std::uint64_t bytesReceived = 0;            // body bytes read so far
    HttpHeaders headers;                        // in the order received
    std::string url;                            // the address that answered, after redirects

    // The first header of that name (case-insensitive), if any.
    std::optional<std::string> header(std::string_view name) const;
    // The charset parameter of Content-Type ("utf-8" of "application/rss+xml; charset=UTF-8"),
    // in lower case, or "" when there is none.
    std::string charset() const;
};

} // namespace kb
