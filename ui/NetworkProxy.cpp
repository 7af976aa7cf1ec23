/*
 * Keeps the learner's proxy choice behind a mutex and turns it into a route for each request URL.
 * Readers copy the whole choice under the lock and work on the copy unlocked, so a lookup never
 * sees a half-applied change and a setter never waits on a lookup. Direct gives a default route.
 * Manual parses the stored address and adds the stored credentials. System tries the proxy
 * environment variables first, then Qt's system proxy query.
 */
#include "ui/NetworkProxy.h"

#include "ui/ProxyRules.h"

#include <QNetworkProxy>
#include <QNetworkProxyFactory>
#include <QNetworkProxyQuery>

namespace kb {

NetworkProxy::NetworkProxy(ProxyChoice choice)
    : m_choice(std::move(choice)) {}

ProxyChoice NetworkProxy::choice() const {
    std::lock_guard lock(m_mutex);
    return m_choice;
}

void NetworkProxy::setChoice(ProxyChoice choice) {
    std::lock_guard lock(m_mutex);
    m_choice = std::move(choice);
}

void NetworkProxy::setPassword(const QString& password) {
    std::lock_guard lock(m_mutex);
    // Only the password changes, so the mode and address already set stay as they are.
    m_choice.password = password;
}

ProxyRoute NetworkProxy::routeFor(const std::string& url) const {
    const ProxyChoice current = choice();
    switch (current.mode) {
    case ProxyChoice::Mode::Direct:
        return {};
    case ProxyChoice::Mode::Manual: {
        // The dialog lets no bad address through; one edited by hand into the file goes direct
        // rather than nowhere.
        auto route = ProxyRules::parseAddress(current.address, ProxyRules::Source::Manual);
        if (!route)
            return {};
        route->user = current.user.toStdString();
        route->password = current.password.toStdString();
        return *route;
    }
    case ProxyChoice::Mode::System:
        // System leaves the switch so that its lookup runs below.
        break;
    }
    return systemRouteFor(url);
}

ProxyRoute NetworkProxy::systemRouteFor(const std::string& url) {
    const QUrl address(QString::fromStdString(url));
    // qEnvironmentVariable shares its lock with qputenv, so reading here on a client's thread
    // is safe.
    if (auto route =
            ProxyRules::fromVariables(address, [](const char* name) { return qEnvironmentVariable(name); }))
        return *route;
    // Qt may answer with several proxies; only the first is used.
    const QList<QNetworkProxy> proxies =
        QNetworkProxyFactory::systemProxyForQuery(QNetworkProxyQuery(address));
    if (proxies.isEmpty())
        return {};
    const QNetworkProxy& proxy = proxies.front();
    QString scheme;
    switch (proxy.type()) {
    case QNetworkProxy::HttpProxy:
    case QNetworkProxy::HttpCachingProxy:
        scheme = QStringLiteral("http");
        break;
    case QNetworkProxy::Socks5Proxy:
        // The desktop's SOCKS proxies resolve names themselves, as Qt's do.
        scheme = QStringLiteral("socks5h");
        break;
    // Any other type, NoProxy included, means a direct connection.
    default:
        return {};
    }
    const QString host = proxy.hostName().contains(u':') ? u'[' + proxy.hostName() + u']' : proxy.hostName();
    // A proxy with no host or with port 0 cannot be reached, so the request goes direct.
    if (host.isEmpty() || proxy.port() == 0)
        return {};
    return {(scheme + QStringLiteral("://") + host + u':' + QString::number(proxy.port())).toStdString(),
            proxy.user().toStdString(), proxy.password().toStdString()};
}

ProxyChooser NetworkProxy::chooser(std::shared_ptr<const NetworkProxy> proxy) {
    if (!proxy)
        return {};
    // The lambda holds the shared pointer, so the NetworkProxy lives as long as any client keeps
    // the chooser.
    return [proxy = std::move(proxy)](const std::string& url) { return proxy->routeFor(url); };
}

} // namespace kb
