#pragma once

#include "content/HttpUrl.h"

#include <chrono>
#include <functional>
#include <optional>
#include <string_view>

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/ssl/stream.hpp>
#include <boost/beast/core/flat_buffer.hpp>

namespace kb {

class TlsContext;

// One TCP connection, plain or TLS, that HttpClient keeps between requests. Every wait
// runs the client's io_context in short slices and calls the wait hook in between, so the
// hook can check for a stop request or call abort().
class HttpConnection {
public:
    using WaitHook = std::function<void()>;
    using Clock = std::chrono::steady_clock;
    // waitSliceMs: the hook runs at least this often while the connection waits.
    HttpConnection(boost::asio::io_context& io, std::chrono::milliseconds connectTimeoutMs,
                   std::chrono::milliseconds idleTimeoutMs, std::chrono::milliseconds waitSliceMs);
    ~HttpConnection();
    HttpConnection(const HttpConnection&) = delete;
    HttpConnection& operator=(const HttpConnection&) = delete;

    bool isOpen() const;
    bool isOpenFor(const HttpUrl& url) const;
    // True when bytes arrived that no request asked for (or the socket failed): such a
    // connection is out of step with the server and must not carry another request.
    bool hasStrayBytes();
    // Every later wait ends with "Request timed out." once this passes; nullopt for none.
    void setRequestDeadline(std::optional<Clock::time_point> deadline) { requestDeadline_ = deadline; }
    // Resolves, connects and (with tls) handshakes and verifies the server.
    void open(const HttpUrl& url, const TlsContext* tls, const WaitHook& hook);
    void write(std::string_view bytes, const WaitHook& hook);
    // Appends what arrives to buffer; 0 means the server closed its side.
    std::size_t readSome(boost::beast::flat_buffer& buffer, const WaitHook& hook);
    // Closes at once; a wait in progress, and every later use until close() or open(),
    // ends as a cancellation. Safe to call from inside the wait hook.
    void abort();
    void close();

private:
    template <class Start>
    boost::system::error_code await(Start&& start, std::optional<Clock::time_point> deadline,
                                    std::string_view timeoutText, const WaitHook& hook);
    template <class Op> void withStream(Op&& op);
    std::optional<Clock::time_point> deadlineAfter(std::chrono::milliseconds timeoutMs) const;
    void interrupt();
    void throwIfAborted() const;

    boost::asio::io_context& io_;
    std::chrono::milliseconds waitSliceMs_;
    boost::asio::ip::tcp::resolver resolver_;
    std::optional<boost::asio::ip::tcp::socket> plain_;
    std::optional<boost::asio::ssl::stream<boost::asio::ip::tcp::socket>> tls_;
    std::chrono::milliseconds connectTimeoutMs_;
    std::chrono::milliseconds idleTimeoutMs_;
    std::optional<Clock::time_point> requestDeadline_;
    std::string host_;
    std::uint16_t port_ = 0;
    bool aborted_ = false;
};

} // namespace kb
