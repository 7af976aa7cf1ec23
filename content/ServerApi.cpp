/*
 * Builds the content server's addresses by adding a fixed script path to base, and percent-encodes
 * article ids before they go into a query.
 */
#include "content/ServerApi.h"

namespace kb {

namespace {

constexpr std::string_view kHexDigits = "0123456789ABCDEF";

bool isUnreserved(unsigned char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
           c == '.' || c == '_' || c == '~';
}

} // namespace

// Example: "a b&c" becomes "a%20b%26c", because a space is 0x20 and '&' is 0x26; the high and low
// four bits each index kHexDigits.
std::string percentEncode(std::string_view value) {
    std::string out;
    out.reserve(value.size());
    for (char ch : value) {
        const auto c = static_cast<unsigned char>(ch);
        if (isUnreserved(c)) {
            out.push_back(ch);
        } else {
            out.push_back('%');
            out.push_back(kHexDigits[c >> 4]);
            out.push_back(kHexDigits[c & 0x0F]);
        }
    }
    return out;
}

// base is used as given, so a base ending in "/" produces "//".
std::string catalogueUrl(const std::string& base) {
    return base + "/index.php";
}
std::string refreshListUrl(const std::string& base) {
    return base + "/updatehtml.php";
}
std::string articlePageUrl(const std::string& base, const std::string& articleId) {
    return base + "/art.php?artid=" + percentEncode(articleId);
}
std::string audioAddressUrl(const std::string& base, const std::string& articleId) {
    return base + "/res.php?artid=" + percentEncode(articleId);
}

} // namespace kb
