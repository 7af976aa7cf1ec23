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

// Nothing for a malformed escape or an escaped zero byte.
std::optional<std::string> percentDecode(std::string_view text);

// The decoded value of the first "name=value" pair in a query; nothing when absent or
// malformed.
std::optional<std::string> queryValue(std::string_view query, std::string_view name);

} // namespace kb::server
