#pragma once

#include "tools/content-server/ConnectionLimiter.h"
#include "tools/content-server/ContentHandler.h"
#include "tools/content-server/ServerOptions.h"

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility> // before awaitable.hpp, which of this Boost forgets it

#include <boost/asio/awaitable.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/ssl/context.hpp>

namespace kb::server {

// Listens on the chosen address and serves every connection concurrently on the
// io_context's thread, each as its own coroutine, as many as the connection caps allow.
class ContentServer {
public:
    // Binds and listens at once (so the port is known); throws on a bad root, address,
    // certificate or key. The caps are fitted under openFileLimit.
    ContentServer(boost::asio::io_context& io, const ServerOptions& options, std::uint64_t openFileLimit);

    void start();
    std::uint16_t port() const { return acceptor_.local_endpoint().port(); }
    // "http://127.0.0.1:8123", https with TLS; IPv6 addresses in brackets.
    std::string baseAddress() const;
    // "at most 1024 connections, ...", for the log.
    std::string limitsText() const;

private:
    boost::asio::awaitable<void> acceptLoop();
    // Holds the slot until the connection is done.
    boost::asio::awaitable<void> serve(boost::asio::ip::tcp::socket socket,
                                       boost::asio::ip::tcp::endpoint peer, ConnectionLimiter::Slot slot);
    void logRefusal(const boost::asio::ip::address& peer);

    boost::asio::io_context& io_;
    ContentHandler handler_;
    std::uint64_t throttleBytesPerSec_;
    std::chrono::milliseconds headTimeoutMs_;
    std::uint64_t openFileLimit_;
    std::shared_ptr<ConnectionLimiter> limiter_;
    std::size_t refusalsUnlogged_ = 0;
    std::optional<std::chrono::steady_clock::time_point> lastRefusalLog_;
    std::unique_ptr<boost::asio::ssl::context> tls_;
    boost::asio::ip::tcp::acceptor acceptor_;
};

} // namespace kb::server
