#pragma once

#include "content/BackgroundTask.h"
#include "content/HttpClientOptions.h"

#include <chrono>
#include <memory>
#include <string>

namespace kb {

class TlsContext;

// What each background thread is given at creation: its own copies, nothing shared with the
// window but the immutable TLS settings and the proxy chooser, which is thread-safe.
struct ThreadSettings {
    std::string serverBase;
    std::shared_ptr<const TlsContext> tls;
    std::chrono::milliseconds retryBase = RetryBackoff::kDefaultBase;
    // Asked at every request; without one every request goes straight to its server.
    ProxyChooser proxyFor = {};

    // A background client's options, its proxy included.
    HttpClientOptions clientOptions(std::stop_token stop) const {
        HttpClientOptions options = HttpClientOptions::background(std::move(stop));
        options.proxyFor = proxyFor;
        return options;
    }
};

} // namespace kb
