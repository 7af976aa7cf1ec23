#pragma once

#include <cstddef>
#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace kb {

// Cookies one client received, kept per host name for the life of the client object. A
// cookie marked Secure travels only over https; plain http can neither set one nor replace
// or remove it, so an unencrypted answer cannot plant or swap the session of an https one.
// The jar is bounded as browsers bound theirs, so that a server cannot make every request
// head carry megabytes: a cookie is at most kMaxCookieBytes, a host keeps at most
// kMaxCookiesPerHost.
class CookieJar {
public:
    // Name and value together; a larger cookie is ignored.
    static constexpr std::size_t kMaxCookieBytes = 4096;
    // Past this, the host's oldest cookie that is not Secure goes first (so plain http cannot
    // push out an https session either), the oldest Secure one only when all are.
    static constexpr std::size_t kMaxCookiesPerHost = 50;

    // Takes one Set-Cookie value that came over https (overTls) or plain http; an expiring
    // cookie (Max-Age 0 or less) is dropped. A replaced cookie keeps its age.
    void store(std::string_view host, std::string_view setCookie, bool overTls);
    // "a=1; b=2" for a request to the host over https (overTls) or plain http, empty when
    // there is none to send.
    std::string headerFor(std::string_view host, bool overTls) const;
    void clear() { cookies_.clear(); }

private:
    struct Cookie {
        std::string name;
        std::string value;
        bool secure = false;
    };

    std::map<std::string, std::vector<Cookie>> cookies_;
};

} // namespace kb
