#pragma once

#include <chrono>
#include <functional>
#include <stop_token>

namespace kb {

// How a client waits. The window client pumps the UI and may wait long for a connection;
// background clients have no pump but bounded waits and a stop request.
struct HttpClientOptions {
    static constexpr std::chrono::milliseconds kWindowConnectTimeoutMs{120000};
    static constexpr std::chrono::milliseconds kBackgroundConnectTimeoutMs{30000};
    static constexpr std::chrono::milliseconds kBackgroundIdleReadTimeoutMs{60000};
    static constexpr std::chrono::milliseconds kNoTimeout{0};
    static constexpr std::chrono::milliseconds kBackgroundWaitSliceMs{100};
    // Short enough that a window waiting on a slow server never lets its events sit long.
    static constexpr std::chrono::milliseconds kPumpedWaitSliceMs{10};
    // Lists, pages and addresses are small; one that takes longer than this comes from a
    // server dripping bytes, which the idle timeout never catches.
    static constexpr std::chrono::milliseconds kSmallFetchTotalTimeoutMs{60000};

    // Called while waiting (at least every 250 ms), after sending and after each block.
    // It may call the client's disconnect(); what it throws ends the request.
    std::function<void()> pump;
    // A stop request ends a running request as a cancellation.
    std::stop_token stopToken;
    // Resolving, connecting and the TLS handshake together; 0 waits without limit.
    std::chrono::milliseconds connectTimeoutMs = kWindowConnectTimeoutMs;
    // Longest quiet spell while sending or receiving; 0 waits without limit.
    std::chrono::milliseconds idleReadTimeoutMs = kNoTimeout;
    // How often the pump and the stop request are looked at while waiting.
    std::chrono::milliseconds waitSliceMs = kBackgroundWaitSliceMs;
    // The whole request, connecting and a retry included; 0 waits without limit, which is
    // what audio downloads need.
    std::chrono::milliseconds totalTimeoutMs = kNoTimeout;

    static HttpClientOptions window(std::function<void()> pump) {
        HttpClientOptions o;
        o.pump = std::move(pump);
        o.waitSliceMs = kPumpedWaitSliceMs;
        return o;
    }
    // A window client for lists, pages and audio addresses; downloads use window().
    static HttpClientOptions windowSmallFetches(std::function<void()> pump) {
        HttpClientOptions o = window(std::move(pump));
        o.totalTimeoutMs = kSmallFetchTotalTimeoutMs;
        return o;
    }
    static HttpClientOptions background(std::stop_token stop) {
        HttpClientOptions o;
        o.stopToken = std::move(stop);
        o.connectTimeoutMs = kBackgroundConnectTimeoutMs;
        o.idleReadTimeoutMs = kBackgroundIdleReadTimeoutMs;
        o.totalTimeoutMs = kSmallFetchTotalTimeoutMs;
        return o;
    }
};

} // namespace kb
