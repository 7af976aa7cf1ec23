#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace kb::server {

// The origin-form target of a request ("/path?query"), with the path percent-decoded.
struct RequestTarget {
    std::string path;
    std::string query;

    // Nothing for targets that are not origin-form or whose escapes are broken or decode
    // to a zero byte.
    static std::optional<RequestTarget> parse(std::string_view target);
};

// The decoded value of the first "name=value" pair in a query; nothing when absent or
// malformed.
std::optional<std::string> queryValue(std::string_view query, std::string_view name);

} // namespace kb::server
