#pragma once

#include <map>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace kb {

// Cookies one client received, kept per host name for the life of the client object.
class CookieJar {
public:
    // Takes one Set-Cookie value; an expiring cookie (Max-Age 0 or less) is dropped.
    void store(std::string_view host, std::string_view setCookie);
    // "a=1; b=2" for the host, empty when it sent none.
    std::string headerFor(std::string_view host) const;
    void clear() { cookies_.clear(); }

private:
    std::map<std::string, std::vector<std::pair<std::string, std::string>>> cookies_;
};

} // namespace kb
