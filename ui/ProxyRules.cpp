#include "ui/ProxyRules.h"

#include <QHostAddress>
#include <QRegularExpression>
#include <QStringList>

namespace kb {

namespace {

constexpr int kDefaultProxyPort = 1080; // curl's, for every scheme but https
constexpr int kDefaultHttpsProxyPort = 443;
constexpr int kHttpPort = 80;
constexpr int kHttpsPort = 443;

// Lowercase only, because parseAddress lowercases the scheme before this lookup; any other scheme,
// such as ftp, yields no route.
const QStringList kProxySchemes{QStringLiteral("http"), QStringLiteral("https"), QStringLiteral("socks5"),
                                QStringLiteral("socks5h")};

// "host" or "[v6]" as an address names it.
QString hostInAddress(const QString& host) {
    // An IPv6 host such as ::1 becomes "[::1]", so the port appended after it stays apart from the
    // address's own colons.
    return host.contains(u':') ? u'[' + host + u']' : host;
}

// One no_proxy entry split into its host part and its port, -1 for every port.
struct NoProxyEntry {
    QString host;
    int port = -1;
};

// Gives none only when a port is written but is not a number. Examples: "[::1]:8080" gives host
// ::1 and port 8080; "[::1]x" leaves ok false and is dropped; "example.com" gives port -1.
std::optional<NoProxyEntry> splitEntry(const QString& entry) {
    if (entry.startsWith(u'[')) {
        const qsizetype close = entry.indexOf(u']');
        if (close < 0)
            return std::nullopt;
        NoProxyEntry split{entry.mid(1, close - 1)};
        const QString rest = entry.mid(close + 1);
        if (rest.isEmpty())
            return split;
        bool ok = false;
        split.port = rest.startsWith(u':') ? rest.mid(1).toInt(&ok) : 0;
        return ok ? std::optional(split) : std::nullopt;
    }
    // Two colons or more: an IPv6 address without a port.
    if (entry.count(u':') != 1)
        return NoProxyEntry{entry};
    // Exactly one colon means host and port. "host:" or "host:abc" fails toInt, so the entry is
    // skipped.
    bool ok = false;
    NoProxyEntry split{entry.section(u':', 0, 0), entry.section(u':', 1).toInt(&ok)};
    return ok ? std::optional(split) : std::nullopt;
}

// Entries with a '/' or that parse as an address are compared only with a host that is itself an
// address; every other entry is a name matched by suffix.
bool entryMatches(const NoProxyEntry& entry, const QString& host, const QHostAddress& hostAddress) {
    const bool entryIsNetwork = entry.host.contains(u'/');
    const QHostAddress entryAddress(entry.host);
    if (entryIsNetwork || !entryAddress.isNull()) {
        // Names are never looked up to compare them with addresses, as curl does not either.
        if (hostAddress.isNull())
            return false;
        if (entryIsNetwork) {
            const auto network = QHostAddress::parseSubnet(entry.host);
            return network.second >= 0 && hostAddress.isInSubnet(network);
        }
        // TolerantConversion lets an IPv4 entry match a host written as its IPv4-mapped IPv6 form.
        return hostAddress.isEqual(entryAddress, QHostAddress::TolerantConversion);
    }
    // ".example.com" and "*.example.com" both become "example.com". That matches "example.com" and
    // "a.example.com" but not "badexample.com", because the suffix must follow a dot.
    QString name = entry.host;
    if (name.startsWith(QStringLiteral("*.")))
        name.remove(0, 2);
    else if (name.startsWith(u'.'))
        name.remove(0, 1);
    if (name.endsWith(u'.'))
        name.chop(1);
    // An entry that was only "." or "*." ends up empty and matches nothing.
    return !name.isEmpty() && (host == name || host.endsWith(u'.' + name));
}

} // namespace

// Without "://", variable text is read as http while manual text is refused. Either way, the URL
// must have a listed scheme and a host, and no path beyond "/", no query and no fragment.
std::optional<ProxyRoute> ProxyRules::parseAddress(QStringView text, Source source) {
    QString address = text.trimmed().toString();
    const qsizetype schemeEnd = address.indexOf(QStringLiteral("://"));
    if (schemeEnd < 0) {
        if (source == Source::Manual)
            return std::nullopt;
        address.prepend(QStringLiteral("http://"));
    }
    const QUrl url(address, QUrl::StrictMode);
    const QString scheme = url.scheme().toLower();
    if (!url.isValid() || !kProxySchemes.contains(scheme) || url.host().isEmpty() ||
        !(url.path().isEmpty() || url.path() == u"/") || url.hasQuery() || url.hasFragment())
        return std::nullopt;
    const bool hasCredentials = !url.userInfo().isEmpty();
    if (source == Source::Manual && (hasCredentials || url.port() < 0))
        return std::nullopt;
    const int port =
        url.port() >= 0 ? url.port() : (scheme == u"https" ? kDefaultHttpsProxyPort : kDefaultProxyPort);
    if (port == 0)
        return std::nullopt;
    // Credentials are fully decoded, so "%40" in a user name arrives as "@".
    return ProxyRoute{
        (scheme + QStringLiteral("://") + hostInAddress(url.host()) + u':' + QString::number(port))
            .toStdString(),
        url.userName(QUrl::FullyDecoded).toStdString(), url.password(QUrl::FullyDecoded).toStdString()};
}

// The URL's host is lowercased and loses a trailing dot. A missing port counts as 443 for https
// and 80 otherwise, so an entry "host:80" covers a plain http URL. Entries are split on commas or
// whitespace, and an entry splitEntry rejects is skipped rather than ending the search.
bool ProxyRules::bypasses(QStringView noProxy, const QUrl& url) {
    QString host = url.host().toLower();
    if (host.endsWith(u'.'))
        host.chop(1);
    const int port = url.port(
        url.scheme().compare(QStringLiteral("https"), Qt::CaseInsensitive) == 0 ? kHttpsPort : kHttpPort);
    // This is null for a name, which keeps address and network entries from matching it.
    const QHostAddress hostAddress(host);
    static const QRegularExpression separators(QStringLiteral("[,\\s]+"));
    for (const QString& text : noProxy.toString().toLower().split(separators, Qt::SkipEmptyParts)) {
        if (text == u"*")
            return true;
        const auto entry = splitEntry(text);
        if (entry && (entry->port < 0 || entry->port == port) && entryMatches(*entry, host, hostAddress))
            return true;
    }
    return false;
}

// Within each list of names the first non-empty value wins, so lowercase beats uppercase. A
// no_proxy match returns an empty route, meaning direct, which is not the same as none.
std::optional<ProxyRoute> ProxyRules::fromVariables(const QUrl& url, const Lookup& variable) {
    const auto first = [&](std::initializer_list<const char*> names) {
        for (const char* name : names)
            if (QString value = variable(name); !value.isEmpty())
                return value;
        return QString();
    };
    if (bypasses(first({"no_proxy", "NO_PROXY"}), url))
        return ProxyRoute{};
    const QString scheme = url.scheme().toLower();
    // Like curl, never HTTP_PROXY: a CGI program gets that one from a request's "Proxy:" header.
    QString proxy = scheme == u"http"    ? first({"http_proxy"})
                    : scheme == u"https" ? first({"https_proxy", "HTTPS_PROXY"})
                                         : QString();
    // Every scheme, ws or ftp included, falls back to all_proxy when it has no variable of its own
    // or that variable is empty.
    if (proxy.isEmpty())
        proxy = first({"all_proxy", "ALL_PROXY"});
    // A value that names no proxy counts as unset: the desktop's settings are asked instead.
    return proxy.isEmpty() ? std::nullopt : parseAddress(proxy, Source::Variable);
}

} // namespace kb
