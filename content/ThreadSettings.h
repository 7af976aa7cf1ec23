#pragma once

#include "content/BackgroundTask.h"

#include <chrono>
#include <memory>
#include <string>

namespace kb {

class TlsContext;

// What each background thread is given at creation: its own copies, nothing shared with the
// window but the immutable TLS settings.
struct ThreadSettings {
    std::string serverBase;
    std::shared_ptr<const TlsContext> tls;
    std::chrono::milliseconds retryBase = RetryBackoff::kDefaultBase;
};

} // namespace kb
