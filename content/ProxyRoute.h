#pragma once

#include <functional>
#include <string>

namespace kb {

// The proxy one request goes through. An empty address goes straight to the server.
// address: "http://host:port", "https://host:port" or "socks5://host:port" ("socks5h://" lets
// the proxy resolve the name). user and password are empty when the proxy asks for none.
struct ProxyRoute {
    std::string address;
    std::string user;
    std::string password;

    bool direct() const { return address.empty(); }
    bool operator==(const ProxyRoute&) const = default;
};

// Chooses the route for an address; every redirect hop asks again, so exceptions such as
// no_proxy apply to each. Runs on the client's thread.
using ProxyChooser = std::function<ProxyRoute(const std::string& url)>;

} // namespace kb
