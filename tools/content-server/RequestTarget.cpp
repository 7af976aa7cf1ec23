/*
 * Splits an origin-form target at its first '?', percent-decoding only the path and keeping the
 * query raw. It also finds one named value in such a query.
 */
#include "tools/content-server/RequestTarget.h"

#include "content/HttpUrl.h"

namespace kb::server {

std::optional<RequestTarget> RequestTarget::parse(std::string_view target) {
    if (target.empty() || target.front() != '/')
        return std::nullopt;
    const std::size_t question = target.find('?');
    auto path = percentDecoded(target.substr(0, question));
    if (!path)
        return std::nullopt;
    RequestTarget out;
    out.path = std::move(*path);
    if (question != std::string_view::npos)
        out.query = std::string(target.substr(question + 1));
    return out;
}

std::optional<std::string> queryValue(std::string_view query, std::string_view name) {
    while (!query.empty()) {
        const std::size_t amp = query.find('&');
        const std::string_view pair = query.substr(0, amp);
        const std::size_t eq = pair.find('=');
        // A pair without '=' matches on its whole text and yields an empty value, as "debug" does
        // in "debug&id=3".
        if (pair.substr(0, eq) == name) {
            if (eq == std::string_view::npos)
                return std::string();
            std::string value(pair.substr(eq + 1));
            // '+' becomes a space before decoding, so an escaped %2B still yields a literal '+'.
            for (char& c : value) {
                if (c == '+')
                    c = ' ';
            }
            // Bad escapes make this nothing, and no later pair with the same name is tried.
            return percentDecoded(value);
        }
        if (amp == std::string_view::npos)
            break;
        query.remove_prefix(amp + 1);
    }
    return std::nullopt;
}

} // namespace kb::server
