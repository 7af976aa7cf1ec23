#pragma once

#include "tools/content-server/ContentHandler.h"
#include "tools/content-server/ServerOptions.h"

#include <cstdint>
#include <memory>
#include <string>
#include <utility> // before awaitable.hpp, which of this Boost forgets it

#include <boost/asio/awaitable.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/ssl/context.hpp>

namespace kb::server {

// Listens on the chosen address and serves every connection concurrently on the
// io_context's thread, each as its own coroutine.
class ContentServer {
public:
    // Binds and listens at once (so the port is known); throws on a bad root, address,
    // certificate or key.
    ContentServer(boost::asio::io_context& io, const ServerOptions& options);

    void start();
    std::uint16_t port() const { return acceptor_.local_endpoint().port(); }
    // "http://127.0.0.1:8123", https with TLS; IPv6 addresses in brackets.
    std::string baseAddress() const;

private:
    boost::asio::awaitable<void> acceptLoop();
    boost::asio::awaitable<void> serve(boost::asio::ip::tcp::socket socket);

    boost::asio::io_context& io_;
    ContentHandler handler_;
    std::uint64_t throttleBytesPerSec_;
    std::unique_ptr<boost::asio::ssl::context> tls_;
    boost::asio::ip::tcp::acceptor acceptor_;
};

} // namespace kb::server
