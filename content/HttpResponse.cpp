/*
 * Looks up answer headers and the Content-Type charset. header() scans the headers in received
 * order and compares names without regard to case, so the first match wins. charset() builds on
 * it, walking the semicolon-separated parameters after the media type and returning the first
 * charset value, unquoted and in lower case.
 */
#include "content/HttpResponse.h"

#include <algorithm>
#include <cctype>

namespace kb {

namespace {

bool equalIgnoringCase(std::string_view a, std::string_view b) {
    return a.size() == b.size() &&
           std::equal(a.begin(), a.end(), b.begin(),
                      [](unsigned char x, unsigned char y) { return std::tolower(x) == std::tolower(y); });
}

std::string_view trimmed(std::string_view s) {
    const auto blank = [](char c) { return c == ' ' || c == '\t'; };
    while (!s.empty() && blank(s.front()))
        s.remove_prefix(1);
    while (!s.empty() && blank(s.back()))
        s.remove_suffix(1);
    return s;
}

} // namespace

std::optional<std::string> HttpResponse::header(std::string_view name) const {
    for (const auto& [key, value] : headers) {
        if (equalIgnoringCase(key, name))
            return value;
    }
    return std::nullopt;
}

std::string HttpResponse::charset() const {
    const std::optional<std::string> type = header("Content-Type");
    if (!type)
        return {};
    std::string_view rest = *type;
    // Each turn drops everything up to and including the next ';', so the media type is never read
    // as a parameter; e.g. "text/xml; a=b; charset=\"UTF-8\"" yields "a=b", then
    // "charset=\"UTF-8\"", giving "utf-8".
    for (std::size_t semicolon = rest.find(';'); semicolon != std::string_view::npos;
         semicolon = rest.find(';')) {
        rest.remove_prefix(semicolon + 1);
        const std::string_view parameter = trimmed(rest.substr(0, rest.find(';')));
        const std::size_t equals = parameter.find('=');
        // A parameter without '=' is passed over rather than ending the search.
        if (equals == std::string_view::npos ||
            !equalIgnoringCase(trimmed(parameter.substr(0, equals)), "charset"))
            continue;
        std::string_view value = trimmed(parameter.substr(equals + 1));
        if (value.size() >= 2 && value.front() == '"' && value.back() == '"')
            value = value.substr(1, value.size() - 2);
        std::string out(value);
        std::transform(out.begin(), out.end(), out.begin(),
                       [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
        return out;
    }
    return {};
}

} // namespace kb
