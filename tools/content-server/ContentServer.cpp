/*
 * Accepts TCP connections and runs each one as a detached coroutine on the io_context. The accept
 * loop asks the shared limiter for a slot and closes the socket unread when none is given.
 * Otherwise it spawns serve, which keeps the slot until the session ends. serve wraps the socket
 * in a plain or TLS stream, sets the head deadline, runs the session against the one handler, and
 * then ends the connection. Refusals are counted, and at most one line is logged for them per
 * interval.
 */
#include "tools/content-server/ContentServer.h"

#include "tools/content-server/Session.h"

#include <chrono>
#include <exception>
#include <iostream>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/redirect_error.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/ssl.hpp>

#include <openssl/ssl.h>

namespace kb::server {

namespace net = boost::asio;
namespace beast = boost::beast;
namespace ssl = net::ssl;
using tcp = net::ip::tcp;
using namespace std::chrono_literals;

namespace {

constexpr auto kShutdownTimeout = 5s;
// A flood of refused connections must not turn into a flood of log lines, whose writes
// could block the server when the log reader falls behind.
constexpr auto kRefusalLogInterval = 10s;

// Returns null when no certificate is named, and the server then speaks plain HTTP. Loading the
// chain or the key throws on a bad file, and the constructor passes that on.
std::unique_ptr<ssl::context> makeTlsContext(const ServerOptions& options) {
    if (options.certificateFile.empty())
        return nullptr;
    auto context = std::make_unique<ssl::context>(ssl::context::tls_server);
    context->set_options(ssl::context::default_workarounds | ssl::context::no_sslv2 | ssl::context::no_sslv3 |
                         ssl::context::no_tlsv1 | ssl::context::no_tlsv1_1);
    // The minimum version repeats the no_tlsv1 and no_tlsv1_1 options at the OpenSSL level, so
    // nothing below TLS 1.2 is negotiated.
    SSL_CTX_set_min_proto_version(context->native_handle(), TLS1_2_VERSION);
    context->use_certificate_chain_file(options.certificateFile.string());
    context->use_private_key_file(options.privateKeyFile.string(), ssl::context::pem);
    return context;
}

tcp::endpoint listenEndpoint(const ServerOptions& options) {
    beast::error_code ec;
    // make_address takes only IPv4 and IPv6 literals, so a host name here becomes a UsageError.
    const auto address = net::ip::make_address(options.bindAddress, ec);
    if (ec)
        throw UsageError("--bind wants an IP address, not \"" + options.bindAddress + "\"");
    return {address, options.port};
}

} // namespace

// Members start in declaration order, with acceptor_ last. Its endpoint constructor opens, binds
// and listens, which is why port() already works once construction returns.
ContentServer::ContentServer(net::io_context& io, const ServerOptions& options, std::uint64_t openFileLimit)
    : io_(io)
    , handler_(CourseFolder(options.root), options.publicBase)
    , throttleBytesPerSec_(options.throttleBytesPerSec)
    , headTimeoutMs_(options.headTimeoutMs)
    , openFileLimit_(openFileLimit)
    , limiter_(
          ConnectionLimiter::fitting(openFileLimit, options.maxConnections, options.maxConnectionsPerPeer))
    , tls_(makeTlsContext(options))
    , acceptor_(io, listenEndpoint(options)) {}

void ContentServer::start() {
    net::co_spawn(io_, acceptLoop(), net::detached);
}

std::string ContentServer::baseAddress() const {
    const auto endpoint = acceptor_.local_endpoint();
    const std::string host = endpoint.address().is_v6() ? "[" + endpoint.address().to_string() + "]"
                                                        : endpoint.address().to_string();
    return std::string(tls_ ? "https://" : "http://") + host + ":" + std::to_string(endpoint.port());
}

std::string ContentServer::limitsText() const {
    return "at most " + std::to_string(limiter_->maxConnections()) + " connections, " +
           std::to_string(limiter_->maxConnectionsPerPeer()) + " from one address (open-file limit " +
           std::to_string(openFileLimit_) + "); request heads within " +
           std::to_string(headTimeoutMs_.count()) + " ms";
}

net::awaitable<void> ContentServer::acceptLoop() {
    for (;;) {
        beast::error_code ec;
        // redirect_error puts failures into ec instead of throwing, so one failed accept cannot
        // end the loop.
        tcp::socket socket = co_await acceptor_.async_accept(net::redirect_error(net::use_awaitable, ec));
        // This error comes when the acceptor is closed or cancelled, and it is the only way the
        // loop ends.
        if (ec == net::error::operation_aborted)
            co_return;
        if (ec) {
            // Out of descriptors and the like: wait a little rather than spin.
            std::cerr << "accept failed: " << ec.message() << "\n";
            net::steady_timer pause(io_, 100ms);
            co_await pause.async_wait(net::redirect_error(net::use_awaitable, ec));
            continue;
        }
        const auto peer = socket.remote_endpoint(ec);
        if (ec)
            continue; // gone already
        // A null result means a cap on all connections or on this address is reached.
        std::optional<ConnectionLimiter::Slot> slot = limiter_->admit(peer.address());
        if (!slot) {
            // Closed unread, which costs nothing and keeps the acceptor going.
            socket.close(ec);
            logRefusal(peer.address());
            continue;
        }
        // The slot moves into serve's coroutine frame, so the limiter counts this connection until
        // serve finishes.
        net::co_spawn(io_, serve(std::move(socket), peer, std::move(*slot)), net::detached);
    }
}

void ContentServer::logRefusal(const net::ip::address& peer) {
    ++refusalsUnlogged_;
    const auto now = std::chrono::steady_clock::now();
    // The first refusal always logs. Later refusals within the interval only raise the count,
    // which the next line reports and then resets. Example: a line at 0 s, then 50 refusals before
    // 10 s print nothing, and one more at 11 s prints 51.
    if (lastRefusalLog_ && now - *lastRefusalLog_ < kRefusalLogInterval)
        return;
    std::cerr << ("connection caps reached: closed " + std::to_string(refusalsUnlogged_) +
                  " connection(s), the latest from " + peer.to_string() + "\n")
              << std::flush;
    refusalsUnlogged_ = 0;
    lastRefusalLog_ = now;
}

// slot is unused in the body, but as a by-value parameter it lives in the coroutine frame until
// serve returns or throws.
net::awaitable<void> ContentServer::serve(tcp::socket socket, tcp::endpoint peer,
                                          [[maybe_unused]] ConnectionLimiter::Slot slot) {
    SessionSettings settings;
    settings.handler = &handler_;
    settings.throttleBytesPerSec = throttleBytesPerSec_;
    settings.headTimeoutMs = headTimeoutMs_;
    settings.tls = tls_ != nullptr;
    settings.peer = peer.address().to_string() + ":" + std::to_string(peer.port());
    try {
        beast::error_code ec;
        if (!tls_) {
            beast::tcp_stream stream(std::move(socket));
            // The plain stream gets the same deadline for the first request head that the TLS path
            // gives to its handshake.
            stream.expires_after(headTimeoutMs_);
            co_await runSession(stream, settings);
            // Only the sending side is shut, and its error is ignored. The client still sees the
            // end of the data before the socket closes.
            stream.socket().shutdown(tcp::socket::shutdown_send, ec);
            co_return;
        }
        beast::ssl_stream<beast::tcp_stream> stream(std::move(socket), *tls_);
        // The handshake and the first request head share one deadline.
        beast::get_lowest_layer(stream).expires_after(headTimeoutMs_);
        co_await stream.async_handshake(ssl::stream_base::server,
                                        net::redirect_error(net::use_awaitable, ec));
        if (ec) {
            std::cerr << settings.peer << " TLS handshake failed: " << ec.message() << "\n";
            co_return;
        }
        co_await runSession(stream, settings);
        // A fresh deadline means a peer that never answers the TLS close cannot keep the
        // connection, and its slot, open without end.
        beast::get_lowest_layer(stream).expires_after(kShutdownTimeout);
        co_await stream.async_shutdown(net::redirect_error(net::use_awaitable, ec));
    } catch (const std::exception& e) {
        // One broken connection must not take the others down.
        std::cerr << settings.peer << " connection failed: " << e.what() << "\n";
    }
}

} // namespace kb::server
