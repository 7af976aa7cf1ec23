#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <boost/asio/io_context.hpp>
#include <boost/asio/ssl/context.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/core/tcp_stream.hpp>
#include <boost/beast/http/message.hpp>
#include <boost/beast/http/string_body.hpp>
#include <boost/beast/ssl/ssl_stream.hpp>

namespace kb::test {

// One client connection to 127.0.0.1 for server tests, over plain TCP or TLS (verified
// against a test CA), that sends exactly the bytes it is given. Every operation gives up
// after waitMs.
class TestHttpClient {
public:
    using Response = boost::beast::http::response<boost::beast::http::string_body>;
    using Headers = std::vector<std::pair<std::string, std::string>>;
    static constexpr std::chrono::milliseconds kWaitMs{10000};

    // Connects at once; connected() tells whether it worked.
    explicit TestHttpClient(std::uint16_t port, const std::optional<std::string>& caPem = std::nullopt,
                            std::chrono::milliseconds waitMs = kWaitMs);
    ~TestHttpClient();
    TestHttpClient(const TestHttpClient&) = delete;
    TestHttpClient& operator=(const TestHttpClient&) = delete;

    bool connected() const { return connected_; }
    // "127.0.0.1:port", the Host header get() sends by default.
    std::string hostHeader() const;

    bool sendRaw(std::string_view bytes);
    // The next answer; nothing when the connection ended or the wait ran out first.
    std::optional<Response> readResponse(bool toHeadRequest = false);
    // A GET (or other method) with Host and the extra headers, and its answer.
    std::optional<Response> request(std::string_view method, std::string_view target,
                                    const Headers& extra = {},
                                    const std::optional<std::string>& host = std::nullopt);
    std::optional<Response> get(std::string_view target, const Headers& extra = {},
                                const std::optional<std::string>& host = std::nullopt) {
        return request("GET", target, extra, host);
    }
    // True when the server closes the connection within the wait.
    bool waitForClose();

private:
    template <class Operation> void run(Operation operation);

    boost::asio::io_context io_;
    std::unique_ptr<boost::asio::ssl::context> tlsContext_;
    std::unique_ptr<boost::beast::ssl_stream<boost::beast::tcp_stream>> tls_;
    std::unique_ptr<boost::beast::tcp_stream> plain_;
    boost::beast::flat_buffer buffer_;
    std::uint16_t port_;
    std::chrono::milliseconds waitMs_;
    bool connected_ = false;
};

} // namespace kb::test
