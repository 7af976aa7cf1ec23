#pragma once

#include <chrono>
#include <cstdint>
#include <string>
#include <utility> // before awaitable.hpp, which of this Boost forgets it

#include <boost/asio/awaitable.hpp>

namespace kb::server {

class ContentHandler;

struct SessionSettings {
    const ContentHandler* handler = nullptr;
    // 0: file bodies go out as fast as the connection takes them.
    std::uint64_t throttleBytesPerSec = 0;
    // From one answer to the whole head of the next request.
    std::chrono::milliseconds headTimeoutMs{0};
    bool tls = false;
    // For the request log.
    std::string peer;
};

// Answers the requests of one connection in turn until the client closes it, asks for the
// close, sends something that is not HTTP, or sends no whole request head in time. The
// caller sets the deadline for the first request, which may have to cover a TLS handshake.
// Stream is a beast::tcp_stream or an ssl_stream over one.
template <class Stream>
boost::asio::awaitable<void> runSession(Stream& stream, const SessionSettings& settings);

} // namespace kb::server
