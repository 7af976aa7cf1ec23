#pragma once

#include "content/ProxyRoute.h"
#include "ui/ProxyChoice.h"

#include <memory>
#include <mutex>

namespace kb {

// The learner's proxy choice, shared by every client of the program. Clients ask it for a
// route at each request on their own threads, so a change applies to the next request of
// every client without restarting any.
class NetworkProxy {
public:
    explicit NetworkProxy(ProxyChoice choice = {});

    ProxyChoice choice() const;
    void setChoice(ProxyChoice choice);
    // The password alone, once the secret store has answered.
    void setPassword(const QString& password);

    // The route for one address under the current choice.
    ProxyRoute routeFor(const std::string& url) const;

    // For HttpClientOptions::proxyFor: asks `proxy` at every request. Without one there is no
    // chooser, and every request goes straight to its server.
    static ProxyChooser chooser(std::shared_ptr<const NetworkProxy> proxy);

private:
    static ProxyRoute systemRouteFor(const std::string& url);

    mutable std::mutex m_mutex;
    ProxyChoice m_choice;
};

} // namespace kb
