#pragma once

#include "content/ProxyRoute.h"

#include <chrono>
#include <cstdint>
#include <stop_token>

namespace kb {

// How a client waits. Clients run on threads of their own, never on the window's: every wait
// is bounded and ends at once when a stop is asked for.
struct HttpClientOptions {
    // Per connection attempt: both address families are tried side by side, so a silent one
    // costs no more than this before the request fails or the other one answers.
    static constexpr std::chrono::milliseconds kConnectTimeoutMs{10000};
    static constexpr std::chrono::milliseconds kIdleReadTimeoutMs{60000};
    static constexpr std::chrono::milliseconds kNoTimeout{0};
    static constexpr std::chrono::milliseconds kWaitSliceMs{100};
    // Once an answer's head is in, at least kPayloadFloorBytes of its body must come in every
    // kPayloadFloorWindowMs: a server that trickles framing (chunk sizes, extensions) with
    // a byte of content now and then cannot hold a download open for ever.
    static constexpr std::chrono::milliseconds kPayloadFloorWindowMs{60000};
    static constexpr std::uint64_t kPayloadFloorBytes = 4096;
    // Lists, pages and addresses are small; one that takes longer than this comes from a
    // server dripping bytes, which the idle timeout never catches.
    static constexpr std::chrono::milliseconds kSmallFetchTotalTimeoutMs{60000};

    // A stop request ends a running request as a cancellation.
    std::stop_token stopToken;
    // Resolving, connecting and the TLS handshake together, within the whole request's time.
    std::chrono::milliseconds connectTimeoutMs = kConnectTimeoutMs;
    // Longest quiet spell while sending or receiving; 0 waits without limit.
    std::chrono::milliseconds idleReadTimeoutMs = kIdleReadTimeoutMs;
    // Longest wait between two looks at the clock (a stop request wakes the wait at once).
    std::chrono::milliseconds waitSliceMs = kWaitSliceMs;
    // The whole request, connecting and a retry included; 0 waits without limit, which is
    // what audio downloads need.
    std::chrono::milliseconds totalTimeoutMs = kNoTimeout;
    std::chrono::milliseconds payloadFloorWindowMs = kPayloadFloorWindowMs;
    std::uint64_t payloadFloorBytes = kPayloadFloorBytes;
    // Without one every request goes straight to its server, whatever the proxy variables say.
    ProxyChooser proxyFor;

    // For lists, pages and audio addresses the learner waits for; downloads use the defaults.
    static HttpClientOptions smallFetches() {
        HttpClientOptions o;
        o.totalTimeoutMs = kSmallFetchTotalTimeoutMs;
        return o;
    }
    // For the catalogue loader and the page refresher, which retry on their own.
    static HttpClientOptions background(std::stop_token stop) {
        HttpClientOptions o = smallFetches();
        o.stopToken = std::move(stop);
        return o;
    }
};

} // namespace kb
