#pragma once

#include "content/ProxyRoute.h"

#include <functional>
#include <optional>

#include <QString>
#include <QStringView>
#include <QUrl>

namespace kb {

// The rules for proxy addresses and the proxy variables, read the way curl reads them, so the
// program goes where the learner's other tools go.
class ProxyRules {
public:
    // Manual: the learner typed the address, so it must say its scheme (http, https, socks5,
    // socks5h), host and port, and nothing else. Variable: a variable's value, where a missing
    // scheme means http, a missing port curl's default, and "user:password@" is allowed.
    enum class Source { Manual, Variable };

    // The route an address names, or none when it is not one.
    static std::optional<ProxyRoute> parseAddress(QStringView text, Source source);

    // Whether a no_proxy list sends this address straight to its server: "*" for every host,
    // host names with their subdomains (a leading "." or "*." changes nothing), IP addresses
    // and networks ("10.0.0.0/8"), each optionally with ":port" for that port only.
    static bool bypasses(QStringView noProxy, const QUrl& url);

    // What the variables say for this address: a route (direct when no_proxy names it), or
    // none when no variable applies. `variable` returns a variable's value, "" when unset.
    using Lookup = std::function<QString(const char* name)>;
    static std::optional<ProxyRoute> fromVariables(const QUrl& url, const Lookup& variable);
};

} // namespace kb
