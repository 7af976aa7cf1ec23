#include "content/CookieJar.h"

#include <algorithm>
#include <cctype>

namespace kb {

namespace {

std::string_view trim(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t'))
        s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t'))
        s.remove_suffix(1);
    return s;
}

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

bool expires(std::string_view attributes) {
    while (!attributes.empty()) {
        const std::size_t semi = attributes.find(';');
        const std::string_view attr = trim(attributes.substr(0, semi));
        attributes = semi == std::string_view::npos ? "" : attributes.substr(semi + 1);
        const std::size_t eq = attr.find('=');
        if (eq == std::string_view::npos || !equalsIgnoringCase(trim(attr.substr(0, eq)), "max-age"))
            continue;
        const std::string_view value = trim(attr.substr(eq + 1));
        if (value.starts_with('-') || value.find_first_not_of('0') == std::string_view::npos)
            return true;
    }
    return false;
}

} // namespace

void CookieJar::store(std::string_view host, std::string_view setCookie) {
    const std::size_t semi = setCookie.find(';');
    const std::string_view pair = setCookie.substr(0, semi);
    const std::size_t eq = pair.find('=');
    if (eq == std::string_view::npos)
        return;
    const std::string name(trim(pair.substr(0, eq)));
    if (name.empty())
        return;
    const std::string value(trim(pair.substr(eq + 1)));
    auto& list = cookies_[hostKey(host)];
    const auto found = std::find_if(list.begin(), list.end(), [&](const auto& c) { return c.first == name; });
    if (semi != std::string_view::npos && expires(setCookie.substr(semi + 1))) {
        if (found != list.end())
            list.erase(found);
        return;
    }
    if (found != list.end())
        found->second = value;
    else
        list.emplace_back(name, value);
}

std::string CookieJar::headerFor(std::string_view host) const {
    const auto it = cookies_.find(hostKey(host));
    if (it == cookies_.end())
        return {};
    std::string header;
    for (const auto& [name, value] : it->second) {
        if (!header.empty())
            header += "; ";
        header += name + "=" + value;
    }
    return header;
}

} // namespace kb
