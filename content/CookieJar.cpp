/*
 * Keeps Set-Cookie values in lists keyed by the lower-cased host name and turns them back into
 * Cookie headers. store reads the name=value pair before the first ';', lets parseAttributes pick
 * Secure and an expiring Max-Age out of the rest, then adds, replaces, removes or refuses the
 * cookie. headerFor joins the same list in stored order. Hosts that differ only in case share one
 * list.
 */
#include "content/CookieJar.h"

#include "content/TextLines.h"

#include <algorithm>
#include <cctype>

namespace kb {

namespace {

std::string hostKey(std::string_view host) {
    std::string key(host);
    std::transform(key.begin(), key.end(), key.begin(), [](unsigned char c) { return std::tolower(c); });
    return key;
}

bool equalsIgnoringCase(std::string_view a, std::string_view b) {
    return a.size() == b.size() &&
           std::equal(a.begin(), a.end(), b.begin(),
                      [](unsigned char x, unsigned char y) { return std::tolower(x) == std::tolower(y); });
}

struct Attributes {
    bool expired = false;
    bool secure = false;
};

Attributes parseAttributes(std::string_view attributes) {
    Attributes out;
    while (!attributes.empty()) {
        const std::size_t semi = attributes.find(';');
        const std::string_view attr = trimBlanks(attributes.substr(0, semi));
        attributes = semi == std::string_view::npos ? "" : attributes.substr(semi + 1);
        const std::size_t eq = attr.find('=');
        const std::string_view name = trimBlanks(attr.substr(0, eq));
        if (equalsIgnoringCase(name, "secure")) {
            out.secure = true;
            continue;
        }
        if (eq == std::string_view::npos || !equalsIgnoringCase(name, "max-age"))
            continue;
        const std::string_view value = trimBlanks(attr.substr(eq + 1));
        // Only a value starting with '-' or made of zeros ("0", "000") expires the cookie; "3600"
        // or "abc" leaves it stored, as the jar keeps no lifetime.
        if (value.starts_with('-') || value.find_first_not_of('0') == std::string_view::npos)
            out.expired = true;
    }
    return out;
}

} // namespace

void CookieJar::store(std::string_view host, std::string_view setCookie, bool overTls) {
    const std::size_t semi = setCookie.find(';');
    const std::string_view pair = setCookie.substr(0, semi);
    const std::size_t eq = pair.find('=');
    if (eq == std::string_view::npos)
        return;
    const std::string name(trimBlanks(pair.substr(0, eq)));
    const std::string_view value = trimBlanks(pair.substr(eq + 1));
    // The limit counts the trimmed name and value, not the attributes.
    if (name.empty() || name.size() + value.size() > kMaxCookieBytes)
        return;
    const Attributes attributes =
        semi == std::string_view::npos ? Attributes{} : parseAttributes(setCookie.substr(semi + 1));
    if (attributes.secure && !overTls)
        return;
    auto& list = cookies_[hostKey(host)];
    const auto found =
        std::find_if(list.begin(), list.end(), [&](const Cookie& c) { return c.name == name; });
    // A stored Secure cookie of the same name stays untouched over plain http, even when the new
    // one is not Secure.
    if (found != list.end() && found->secure && !overTls)
        return;
    if (attributes.expired) {
        if (found != list.end())
            list.erase(found);
        return;
    }
    Cookie cookie{name, std::string(value), attributes.secure};
    if (found != list.end()) {
        *found = std::move(cookie);
        return;
    }
    // The list is oldest first: replaced cookies keep their place.
    list.push_back(std::move(cookie));
    if (list.size() > kMaxCookiesPerHost) {
        // Example: with 50 stored, a 51st is appended and the oldest non-Secure one is erased; if
        // every older one is Secure and the new one is not, the new one itself is erased.
        const auto plain = std::find_if(list.begin(), list.end(), [](const Cookie& c) { return !c.secure; });
        list.erase(plain != list.end() ? plain : list.begin());
    }
}

std::string CookieJar::headerFor(std::string_view host, bool overTls) const {
    const auto it = cookies_.find(hostKey(host));
    if (it == cookies_.end())
        return {};
    std::string header;
    for (const Cookie& cookie : it->second) {
        // Over plain http, Secure cookies are skipped; the rest go oldest first.
        if (cookie.secure && !overTls)
            continue;
        if (!header.empty())
            header += "; ";
        header += cookie.name + "=" + cookie.value;
    }
    return header;
}

} // namespace kb
