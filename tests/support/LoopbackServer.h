#pragma once

#include "tests/support/ServerConnection.h"

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

typedef struct ssl_ctx_st SSL_CTX;

namespace kb::test {

// TLS for a LoopbackServer. Protocol versions are OpenSSL's (TLS1_VERSION, ...); 0 leaves
// OpenSSL's default. legacySecurity drops OpenSSL's security level to 0 so that a server
// can offer protocols the library refuses by default.
struct TlsServerOptions {
    std::string certificatePem;
    std::string privateKeyPem;
    int minProtocolVersion = 0;
    int maxProtocolVersion = 0;
    bool legacySecurity = false;
};

// A listening TCP socket on 127.0.0.1 at a free port, which goes to `port`.
int listenOnLoopback(std::uint16_t& port);

// A scripted HTTP(S) server on 127.0.0.1 for tests. Each accepted connection runs the
// handler on its own thread; the handler reads requests and answers with raw bytes of its
// choosing. Request heads are recorded in order. The destructor ends every connection and
// joins the threads.
class LoopbackServer {
public:
    using Handler = std::function<void(ServerConnection&)>;

    explicit LoopbackServer(Handler handler, std::optional<TlsServerOptions> tls = std::nullopt);
    ~LoopbackServer();
    LoopbackServer(const LoopbackServer&) = delete;
    LoopbackServer& operator=(const LoopbackServer&) = delete;

    std::uint16_t port() const { return port_; }
    // "http://127.0.0.1:port" (https with TLS) followed by pathAndQuery.
    std::string url(std::string_view pathAndQuery = "/") const;
    std::vector<std::string> requests() const;
    // Connections accepted so far, TLS handshakes that failed included.
    int connectionCount() const;
    // The server name (SNI) each successful TLS handshake carried, "" when none was sent.
    std::vector<std::string> serverNames() const;

    // Answers the requests of every connection in turn with the given raw answers (the last
    // one repeats), keeping each connection until the peer closes it or an answer carries
    // "Connection: close".
    static Handler replyWith(std::vector<std::string> rawResponses);
    // Answers each request with the raw answer for its target (path and query), on every
    // connection; may be called on several connection threads at once.
    static Handler route(std::function<std::string(const std::string& target)> answerFor);
    // A complete answer with a Content-Length; extraHeaders are whole lines without CR LF.
    static std::string response(std::string_view statusLine, std::string_view body,
                                const std::vector<std::string>& extraHeaders = {});

private:
    void acceptLoop();
    void serve(int fd, int index);

    Handler handler_;
    SSL_CTX* tlsContext_ = nullptr;
    int listenFd_ = -1;
    std::uint16_t port_ = 0;
    std::atomic<bool> stopping_{false};
    mutable std::mutex mutex_;
    std::vector<std::string> requests_;
    std::vector<std::string> serverNames_;
    std::vector<int> liveFds_;
    std::vector<std::thread> workers_;
    int accepted_ = 0;
    std::thread acceptThread_;
};

} // namespace kb::test
