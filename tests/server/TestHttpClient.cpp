#include "tests/server/TestHttpClient.h"

#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/write.hpp>
#include <boost/beast/http.hpp>

#include <openssl/ssl.h>
#include <openssl/x509v3.h>

namespace kb::test {

namespace net = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;

namespace {

// Bodies larger than 64 MiB make the read fail, so request returns nullopt.
constexpr std::uint64_t kBodyLimitBytes = 64 * 1024 * 1024;
constexpr const char* kLoopback = "127.0.0.1";

} // namespace

// Each operation is started, then the context runs until it completes; the stream's
// expiry ends anything that hangs.
template <class Operation> void TestHttpClient::run(Operation operation) {
    // Setting the expiry on the TCP layer also bounds the TLS operations above it.
    beast::tcp_stream& lowest = tls_ ? beast::get_lowest_layer(*tls_) : *plain_;
    lowest.expires_after(waitMs_);
    // run() leaves the context stopped once it runs out of work, and restart is needed before it
    // will run again.
    io_.restart();
    operation();
    io_.run();
}

TestHttpClient::TestHttpClient(std::uint16_t port, const std::optional<std::string>& caPem,
                               std::chrono::milliseconds waitMs)
    : port_(port)
    , waitMs_(waitMs) {
    if (caPem) {
        tlsContext_ = std::make_unique<net::ssl::context>(net::ssl::context::tls_client);
        tlsContext_->add_certificate_authority(net::buffer(*caPem));
        tlsContext_->set_verify_mode(net::ssl::verify_peer);
        tls_ = std::make_unique<beast::ssl_stream<beast::tcp_stream>>(io_, *tlsContext_);
        X509_VERIFY_PARAM_set1_ip_asc(SSL_get0_param(tls_->native_handle()), kLoopback);
    } else {
        plain_ = std::make_unique<beast::tcp_stream>(io_);
    }
    beast::tcp_stream& lowest = tls_ ? beast::get_lowest_layer(*tls_) : *plain_;
    const net::ip::tcp::endpoint endpoint(net::ip::make_address(kLoopback), port);
    // Starting as timed_out means a handler that never runs still counts as a failure.
    beast::error_code result = net::error::timed_out;
    run([&] { lowest.async_connect(endpoint, [&](beast::error_code ec) { result = ec; }); });
    // The handshake is tried only after a successful connect.
    if (!result && tls_) {
        result = net::error::timed_out;
        run([&] {
            tls_->async_handshake(net::ssl::stream_base::client, [&](beast::error_code ec) { result = ec; });
        });
    }
    connected_ = !result;
}

TestHttpClient::~TestHttpClient() {
    // The error-code form of close keeps the destructor from throwing.
    beast::error_code ec;
    (tls_ ? beast::get_lowest_layer(*tls_) : *plain_).socket().close(ec);
}

std::string TestHttpClient::hostHeader() const {
    return std::string(kLoopback) + ":" + std::to_string(port_);
}

bool TestHttpClient::sendRaw(std::string_view bytes) {
    beast::error_code result = net::error::timed_out;
    const auto done = [&](beast::error_code ec, std::size_t) { result = ec; };
    run([&] {
        if (tls_)
            net::async_write(*tls_, net::buffer(bytes), done);
        else
            net::async_write(*plain_, net::buffer(bytes), done);
    });
    return !result;
}

std::optional<TestHttpClient::Response> TestHttpClient::readResponse(bool toHeadRequest) {
    http::response_parser<http::string_body> parser;
    parser.body_limit(kBodyLimitBytes);
    // For HEAD, skip tells the parser not to wait for the body that Content-Length announces.
    parser.skip(toHeadRequest);
    beast::error_code result = net::error::timed_out;
    const auto done = [&](beast::error_code ec, std::size_t) { result = ec; };
    run([&] {
        if (tls_)
            http::async_read(*tls_, buffer_, parser, done);
        else
            http::async_read(*plain_, buffer_, parser, done);
    });
    if (result)
        return std::nullopt;
    return parser.release();
}

std::optional<TestHttpClient::Response> TestHttpClient::request(std::string_view method,
                                                                std::string_view target, const Headers& extra,
                                                                const std::optional<std::string>& host) {
    // The Host header defaults to hostHeader(). Extra headers follow in the given order, and no
    // body is ever sent.
    std::string head = std::string(method) + " " + std::string(target) +
                       " HTTP/1.1\r\nHost: " + host.value_or(hostHeader()) + "\r\n";
    for (const auto& [name, value] : extra)
        head += name + ": " + value + "\r\n";
    head += "\r\n";
    if (!sendRaw(head))
        return std::nullopt;
    return readResponse(method == "HEAD");
}

// Reads and throws away data until the read fails. An expiry gives false, meaning the server kept
// the connection open; any other error gives true.
bool TestHttpClient::waitForClose() {
    char scratch[4096];
    for (;;) {
        beast::error_code result = net::error::timed_out;
        const auto done = [&](beast::error_code ec, std::size_t) { result = ec; };
        run([&] {
            if (tls_)
                tls_->async_read_some(net::buffer(scratch), done);
            else
                plain_->async_read_some(net::buffer(scratch), done);
        });
        // beast::error::timeout comes from the stream's expiry, while net::error::timed_out is the
        // starting value if no handler ran.
        if (result == beast::error::timeout || result == net::error::timed_out)
            return false;
        if (result)
            return true; // end of stream, reset, or a TLS stream cut short
    }
}

} // namespace kb::test
