/*
 * Runs each network step as a blocking call on the client's io_context: the step is started
 * asynchronously, and await() pumps the context in slices until its handler fires. Between slices
 * await checks the wait hook, the abort flag and a deadline, which is the sooner of the step's own
 * deadline and the request deadline. Timeouts and hook failures close the sockets through
 * interrupt(), and the loop still runs until the handler has completed. open() resolves, connects
 * and handshakes under one connect deadline. write() and readSome() then use the stream that
 * open() created, each under its own idle deadline.
 */
#include "content/HttpConnection.h"

#include "content/HttpError.h"
#include "content/TlsContext.h"

#include <exception>
#include <string>

#include <boost/asio/connect.hpp>
#include <boost/asio/ssl/error.hpp>
#include <boost/asio/write.hpp>
#include <openssl/ssl.h>
#include <openssl/x509v3.h>

namespace kb {

namespace asio = boost::asio;
using tcp = asio::ip::tcp;
using boost::system::error_code;

namespace {

constexpr std::string_view kConnectTimedOutText = "Connect timed out.";
constexpr std::string_view kReadTimedOutText = "Read timed out.";
constexpr std::string_view kRequestTimedOutText = "Request timed out.";
constexpr std::string_view kHostCheckText = "The server's name cannot be set up for checking.";
constexpr std::string_view kTlsFailedText = "Error connecting with SSL.\n";
constexpr std::size_t kReadChunkBytes = 64 * 1024;

// Any asio or system error becomes a Transport HttpError carrying the error code's own message.
[[noreturn]] void failTransport(const error_code& ec) {
    throw HttpError(HttpError::Kind::Transport, ec.message());
}

// OpenSSL's own words for why the handshake failed; a failed verification says more than
// the handshake's error code does.
std::string tlsReason(SSL* ssl, const error_code& ec) {
    // The verify result is checked first: an untrusted or mismatched certificate reports that
    // reason instead of a generic handshake error.
    const long verify = SSL_get_verify_result(ssl);
    if (verify != X509_V_OK)
        return X509_verify_cert_error_string(verify);
    return ec.message();
}

} // namespace

HttpConnection::HttpConnection(asio::io_context& io, std::chrono::milliseconds connectTimeoutMs,
                               std::chrono::milliseconds idleTimeoutMs, std::chrono::milliseconds waitSliceMs)
    : io_(io)
    , waitSliceMs_(waitSliceMs)
    , resolver_(io)
    , connectTimeoutMs_(connectTimeoutMs)
    , idleTimeoutMs_(idleTimeoutMs) {}

HttpConnection::~HttpConnection() {
    close();
}

bool HttpConnection::isOpen() const {
    // After abort() the socket objects remain but count as closed, so the connection is never
    // reused.
    if (aborted_)
        return false;
    if (tls_)
        return tls_->next_layer().is_open();
    return plain_ && plain_->is_open();
}

bool HttpConnection::isOpenFor(const HttpUrl& url) const {
    // Reuse needs host, port and scheme to match; http and https to the same host and port need
    // separate connections.
    return isOpen() && url.host == host_ && url.port == port_ && url.tls == tls_.has_value();
}

bool HttpConnection::hasStrayBytes() {
    if (!isOpen())
        return false;
    error_code ec;
    const tcp::socket& socket = tls_ ? tls_->next_layer() : *plain_;
    // A failed availability query counts as stray too, so a broken socket is dropped instead of
    // reused.
    if (socket.available(ec) > 0 || ec)
        return true;
    // TLS can hold already decrypted bytes that the socket no longer reports as available.
    return tls_ && SSL_has_pending(tls_->native_handle()) == 1;
}

template <class Op> void HttpConnection::withStream(Op&& op) {
    if (tls_)
        op(*tls_);
    else
        op(*plain_);
}

std::optional<HttpConnection::Clock::time_point>
HttpConnection::deadlineAfter(std::chrono::milliseconds timeoutMs) const {
    // A zero or negative timeout means no deadline for this step.
    if (timeoutMs.count() <= 0)
        return std::nullopt;
    return Clock::now() + timeoutMs;
}

// Closing the sockets makes any pending operation complete with an error, while the socket objects
// stay alive for its handler.
void HttpConnection::interrupt() {
    resolver_.cancel();
    error_code ignored;
    if (tls_)
        tls_->next_layer().close(ignored);
    if (plain_)
        plain_->close(ignored);
}

void HttpConnection::abort() {
    aborted_ = true;
    interrupt();
}

void HttpConnection::close() {
    interrupt();
    tls_.reset();
    plain_.reset();
    host_.clear();
    port_ = 0;
    // Clearing the abort flag here is what lets a later open() work again.
    aborted_ = false;
}

void HttpConnection::throwIfAborted() const {
    if (aborted_)
        throw HttpError(HttpError::Kind::Cancelled, std::string(kClosedGracefullyText));
}

template <class Start>
error_code HttpConnection::await(Start&& start, std::optional<Clock::time_point> deadline,
                                 std::string_view timeoutText, const WaitHook& hook) {
    throwIfAborted();
    // The request deadline wins when sooner: with a 60 s idle timeout and 5 s left on the request,
    // the wait ends after 5 s with "Request timed out."
    if (requestDeadline_ && (!deadline || *requestDeadline_ < *deadline)) {
        deadline = requestDeadline_;
        timeoutText = kRequestTimedOutText;
    }
    // Checked before starting too: a server that drips bytes completes every single wait.
    if (deadline && Clock::now() >= *deadline)
        throw HttpError(HttpError::Kind::Transport, std::string(timeoutText));
    bool done = false;
    error_code result;
    start([&done, &result](const error_code& ec) {
        result = ec;
        done = true;
    });
    bool timedOut = false;
    std::exception_ptr failure;
    // The operation's handler refers to this frame, so even after a failure the loop runs on
    // until the interrupted operation has completed.
    while (!done) {
        // run_for stops the context once it runs out of work; without restart() every later slice
        // would return at once.
        io_.restart();
        io_.run_for(waitSliceMs_);
        if (done)
            break;
        // A throwing hook is remembered and the operation interrupted, but its exception is
        // rethrown only once the handler, which writes to done and result in this frame, has run.
        if (hook && !failure && !aborted_) {
            try {
                hook();
            } catch (...) {
                failure = std::current_exception();
                interrupt();
            }
        }
        // timedOut makes interrupt() run only once, and the loop keeps waiting for the interrupted
        // operation to report back.
        if (!done && !timedOut && deadline && Clock::now() >= *deadline) {
            timedOut = true;
            interrupt();
        }
    }
    if (failure)
        std::rethrow_exception(failure);
    // An abort from the hook turns the socket error into a cancellation.
    throwIfAborted();
    if (timedOut)
        throw HttpError(HttpError::Kind::Transport, std::string(timeoutText));
    return result;
}

void HttpConnection::open(const HttpUrl& url, const TlsContext* tls, const WaitHook& hook) {
    close();
    // One deadline spans resolving, connecting and the handshake together.
    const auto deadline = deadlineAfter(connectTimeoutMs_);

    tcp::resolver::results_type endpoints;
    error_code ec = await(
        [&](auto complete) {
            resolver_.async_resolve(
                url.host, std::to_string(url.port),
                [&endpoints, complete](const error_code& e, tcp::resolver::results_type r) {
                    endpoints = std::move(r);
                    complete(e);
                });
        },
        deadline, kConnectTimedOutText, hook);
    if (ec)
        failTransport(ec);

    // The stream is created only after resolving succeeds; tls_ or plain_ decides which stream
    // every later call uses.
    if (tls)
        tls_.emplace(io_, tls->native());
    else
        plain_.emplace(io_);
    tcp::socket& socket = tls_ ? tls_->next_layer() : *plain_;
    ec = await(
        [&](auto complete) {
            asio::async_connect(socket, endpoints,
                                [complete](const error_code& e, const tcp::endpoint&) { complete(e); });
        },
        deadline, kConnectTimedOutText, hook);
    if (ec)
        failTransport(ec);

    if (tls_) {
        SSL* ssl = tls_->native_handle();
        // Without the name or address to check, the handshake would accept any certificate the
        // CA signed.
        const bool hostSet = url.hostIsIpLiteral()
                                 ? X509_VERIFY_PARAM_set1_ip_asc(SSL_get0_param(ssl), url.host.c_str()) == 1
                                 : SSL_set_tlsext_host_name(ssl, url.host.c_str()) == 1 &&
                                       SSL_set1_host(ssl, url.host.c_str()) == 1;
        if (!hostSet)
            throw HttpError(HttpError::Kind::Transport,
                            std::string(kTlsFailedText) + std::string(kHostCheckText));
        ec = await(
            [&](auto complete) {
                tls_->async_handshake(asio::ssl::stream_base::client,
                                      [complete](const error_code& e) { complete(e); });
            },
            deadline, kConnectTimedOutText, hook);
        if (ec)
            throw HttpError(HttpError::Kind::Transport, std::string(kTlsFailedText) + tlsReason(ssl, ec));
    }
    // These are recorded only after every step succeeded, which is what isOpenFor compares
    // against.
    host_ = url.host;
    port_ = url.port;
}

void HttpConnection::write(std::string_view bytes, const WaitHook& hook) {
    const error_code ec = await(
        [&](auto complete) {
            withStream([&](auto& stream) {
                asio::async_write(stream, asio::buffer(bytes.data(), bytes.size()),
                                  [complete](const error_code& e, std::size_t) { complete(e); });
            });
        },
        deadlineAfter(idleTimeoutMs_), kReadTimedOutText, hook);
    if (ec)
        failTransport(ec);
}

std::size_t HttpConnection::readSome(boost::beast::flat_buffer& buffer, const WaitHook& hook) {
    throwIfAborted();
    // Each call reads at most 64 KiB into space reserved at the end of the buffer.
    const auto space = buffer.prepare(kReadChunkBytes);
    std::size_t received = 0;
    const error_code ec = await(
        [&](auto complete) {
            withStream([&](auto& stream) {
                stream.async_read_some(space, [&received, complete](const error_code& e, std::size_t n) {
                    received = n;
                    complete(e);
                });
            });
        },
        deadlineAfter(idleTimeoutMs_), kReadTimedOutText, hook);
    // Bytes delivered together with an error are still kept. Returning them first leaves the error
    // to surface on the next call.
    buffer.commit(received);
    if (received > 0)
        return received;
    // A server that closes without a TLS close_notify has still ended its side.
    if (ec == asio::error::eof || ec == asio::ssl::error::stream_truncated)
        return 0;
    if (ec)
        failTransport(ec);
    return received;
}

} // namespace kb
