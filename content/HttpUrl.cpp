/*
 * Splits http and https addresses into the parts a GET needs and rebuilds the Host header and the
 * encoded request target from them. parse() refuses anything it cannot use with an HttpError whose
 * cause is BadAddress and whose detail is the whole address. requestTarget() and percentDecoded()
 * share one upper-case hex table, and resolvedReference() leaves relative resolution to libcurl's
 * URL API.
 */
#include "content/HttpUrl.h"

#include "content/HttpError.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <memory>

#include <curl/curl.h>

namespace kb {

namespace {

constexpr std::uint16_t kHttpPort = 80;
constexpr std::uint16_t kHttpsPort = 443;
constexpr unsigned char kBlank = 0x20;
constexpr unsigned char kDelete = 0x7F;
constexpr std::string_view kHexDigits = "0123456789ABCDEF";
constexpr unsigned kNibbleBits = 4;
constexpr unsigned kNibbleMask = 0x0F;

[[noreturn]] void invalidUrl(std::string_view url) {
    throw HttpError(HttpError::Kind::Transport, "Invalid URL: " + std::string(url))
        .because(HttpError::Cause::BadAddress, std::string(url));
}

std::string lowercase(std::string_view s) {
    std::string out(s);
    std::transform(out.begin(), out.end(), out.begin(), [](unsigned char c) { return std::tolower(c); });
    return out;
}

} // namespace

HttpUrl HttpUrl::parse(std::string_view url) {
    HttpUrl out;
    const std::size_t schemeEnd = url.find("://");
    if (schemeEnd == std::string_view::npos)
        invalidUrl(url);
    const std::string scheme = lowercase(url.substr(0, schemeEnd));
    if (scheme == "https")
        out.tls = true;
    else if (scheme != "http")
        throw HttpError(HttpError::Kind::Transport, "Unknown protocol: " + scheme)
            .because(HttpError::Cause::BadAddress, std::string(url));

    std::string_view rest = url.substr(schemeEnd + 3);
    const std::size_t authorityEnd = rest.find_first_of("/?#");
    std::string_view authority = rest.substr(0, authorityEnd);
    std::string_view target = authorityEnd == std::string_view::npos ? "" : rest.substr(authorityEnd);
    // User info is dropped up to the last '@', so an '@' inside it cannot end up in the host.
    if (const std::size_t at = authority.rfind('@'); at != std::string_view::npos)
        authority.remove_prefix(at + 1);

    std::string_view portText;
    // A bracketed IPv6 literal is stored without its brackets, and only a ':' may follow the ']'.
    if (authority.starts_with('[')) {
        const std::size_t close = authority.find(']');
        if (close == std::string_view::npos)
            invalidUrl(url);
        out.host = std::string(authority.substr(1, close - 1));
        std::string_view after = authority.substr(close + 1);
        if (!after.empty()) {
            if (after.front() != ':')
                invalidUrl(url);
            portText = after.substr(1);
        }
    } else {
        const std::size_t colon = authority.find(':');
        out.host = std::string(authority.substr(0, colon));
        if (colon != std::string_view::npos)
            portText = authority.substr(colon + 1);
    }
    // Blanks, control characters and DEL in the host would break the request line.
    if (out.host.empty() || std::any_of(out.host.begin(), out.host.end(),
                                        [](unsigned char c) { return c <= kBlank || c == kDelete; }))
        invalidUrl(url);

    out.port = out.tls ? kHttpsPort : kHttpPort;
    // An empty port text, as in "h:", keeps the scheme's default; otherwise the whole text must be
    // digits in 1 to 65535.
    if (!portText.empty()) {
        unsigned value = 0;
        const auto [end, ec] = std::from_chars(portText.data(), portText.data() + portText.size(), value);
        if (ec != std::errc() || end != portText.data() + portText.size() || value == 0 || value > 0xFFFF)
            invalidUrl(url);
        out.port = static_cast<std::uint16_t>(value);
    }

    // The fragment is never sent; only what precedes '#' remains.
    target = target.substr(0, target.find('#'));
    out.target = target.starts_with('/') ? std::string(target) : "/" + std::string(target);
    return out;
}

std::string HttpUrl::hostHeader() const {
    // A host holding ':' can only be an IPv6 literal here and gets its brackets back; the
    // comparison is with 80 alone, so host "::1" on port 443 gives "[::1]:443".
    const std::string name = host.find(':') == std::string::npos ? host : "[" + host + "]";
    return port == kHttpPort ? name : name + ":" + std::to_string(port);
}

std::string HttpUrl::requestTarget() const {
    std::string out;
    out.reserve(target.size());
    for (char ch : target) {
        const auto c = static_cast<unsigned char>(ch);
        // A raw blank or control character would split or end the request line; file names
        // from the server are often not ASCII, and servers expect those as UTF-8 bytes.
        if (c <= kBlank || c >= kDelete) {
            // Each such byte becomes '%' and two upper-case hex digits; e.g. 0xE8 gives 0xE8 >> 4
            // = 14 and 0xE8 & 0x0F = 8, so "%E8".
            out += '%';
            out += kHexDigits[c >> kNibbleBits];
            out += kHexDigits[c & kNibbleMask];
        } else {
            out.push_back(ch);
        }
    }
    return out;
}

std::optional<std::string> percentDecoded(std::string_view text) {
    const auto hexValue = [](char c) {
        const std::size_t at =
            kHexDigits.find(static_cast<char>(std::toupper(static_cast<unsigned char>(c))));
        return at == std::string_view::npos ? -1 : static_cast<int>(at);
    };
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '%') {
            out.push_back(text[i]);
            continue;
        }
        // Two characters must follow the '%'; in "ab%4" the '%' is at 2, and 2 + 2 equals the
        // size, so the text is refused.
        if (i + 2 >= text.size())
            return std::nullopt;
        const int high = hexValue(text[i + 1]);
        const int low = hexValue(text[i + 2]);
        // "%00" is refused as well, so the result never holds a NUL byte.
        if (high < 0 || low < 0 || (high == 0 && low == 0))
            return std::nullopt;
        // E.g. "%e8" gives 14 << 4 | 8 = 0xE8; lower-case digits are accepted because of the
        // toupper above.
        out.push_back(static_cast<char>((high << kNibbleBits) | low));
        i += 2;
    }
    return out;
}

std::optional<std::string> resolvedReference(std::string_view base, std::string_view reference) {
    const std::unique_ptr<CURLU, decltype(&curl_url_cleanup)> url(curl_url(), &curl_url_cleanup);
    // These flags let libcurl take schemes it does not support and raw spaces instead of refusing
    // them.
    constexpr unsigned kFlags = CURLU_NON_SUPPORT_SCHEME | CURLU_ALLOW_SPACE;
    char* resolved = nullptr;
    // Setting the reference on a handle that already holds base makes libcurl resolve it against
    // base; any failing step gives no result.
    if (!url || curl_url_set(url.get(), CURLUPART_URL, std::string(base).c_str(), kFlags) != CURLUE_OK ||
        curl_url_set(url.get(), CURLUPART_URL, std::string(reference).c_str(), kFlags) != CURLUE_OK ||
        curl_url_get(url.get(), CURLUPART_URL, &resolved, 0) != CURLUE_OK)
        return std::nullopt;
    std::string out(resolved);
    // libcurl allocated the text, so it goes back through curl_free once it has been copied.
    curl_free(resolved);
    return out;
}

} // namespace kb
