/*
 * Runs a small threaded HTTP or HTTPS server on the loopback address for tests. The constructor
 * builds an optional TLS context, binds a free port and starts an accept thread. Each accepted
 * socket gets its own worker thread, which does the TLS handshake if there is one and then hands a
 * ServerConnection to the handler. One mutex guards the recorded requests and server names, the
 * live descriptors, the worker list and the connection counter, all shared by the accept thread,
 * the workers and the query methods.
 */
#include "tests/support/LoopbackServer.h"

#include <algorithm>
#include <atomic>
#include <cctype>
#include <csignal>
#include <stdexcept>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <openssl/err.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

namespace kb::test {

namespace {

// The accept loop polls with this timeout so it notices stopping_ within about 50 ms instead of
// blocking in accept.
constexpr int kAcceptPollMs = 50;
constexpr int kBacklog = 16;
// A backstop so that no blocking call in a handler can hang a test run.
constexpr int kSocketTimeoutSeconds = 10;

void check(bool ok, const char* what) {
    if (!ok)
        throw std::runtime_error(std::string("loopback server: ") + what);
}

// Builds the server context from PEM text held in memory, and applies protocol limits only when
// they are nonzero. It frees the context and throws when the certificate or key cannot be parsed
// or installed.
SSL_CTX* makeTlsContext(const TlsServerOptions& options) {
    SSL_CTX* ctx = SSL_CTX_new(TLS_server_method());
    check(ctx != nullptr, "TLS context");
    // Level 0 is set both on the context and in the cipher string, so old protocols and weak
    // ciphers stay available for the version limits below.
    if (options.legacySecurity) {
        SSL_CTX_set_security_level(ctx, 0);
        SSL_CTX_set_cipher_list(ctx, "DEFAULT:@SECLEVEL=0");
    }
    if (options.minProtocolVersion != 0)
        SSL_CTX_set_min_proto_version(ctx, options.minProtocolVersion);
    if (options.maxProtocolVersion != 0)
        SSL_CTX_set_max_proto_version(ctx, options.maxProtocolVersion);

    BIO* certBio =
        BIO_new_mem_buf(options.certificatePem.data(), static_cast<int>(options.certificatePem.size()));
    X509* cert = PEM_read_bio_X509(certBio, nullptr, nullptr, nullptr);
    BIO_free(certBio);
    BIO* keyBio =
        BIO_new_mem_buf(options.privateKeyPem.data(), static_cast<int>(options.privateKeyPem.size()));
    EVP_PKEY* key = PEM_read_bio_PrivateKey(keyBio, nullptr, nullptr, nullptr);
    BIO_free(keyBio);
    const bool ok =
        cert && key && SSL_CTX_use_certificate(ctx, cert) == 1 && SSL_CTX_use_PrivateKey(ctx, key) == 1;
    // The context takes its own references once the use_ calls succeed, so the local ones are
    // released on both paths.
    X509_free(cert);
    EVP_PKEY_free(key);
    if (!ok)
        SSL_CTX_free(ctx);
    check(ok, "server certificate and key");
    return ctx;
}

// Case-insensitive substring test, used to find a Connection: close header whatever the case of
// its letters.
bool containsIgnoringCase(std::string_view text, std::string_view part) {
    return std::search(text.begin(), text.end(), part.begin(), part.end(),
                       [](unsigned char a, unsigned char b) { return std::tolower(a) == std::tolower(b); }) !=
           text.end();
}

} // namespace

// Binding to port 0 lets the kernel pick a free port, which getsockname then reads back. Throws
// when socket, bind or listen fails.
int listenOnLoopback(std::uint16_t& port) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    check(fd >= 0, "socket");
    const int on = 1;
    ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = 0;
    check(::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0, "bind");
    check(::listen(fd, kBacklog) == 0, "listen");
    socklen_t length = sizeof address;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
    port = ntohs(address.sin_port);
    return fd;
}

LoopbackServer::LoopbackServer(Handler handler, std::optional<TlsServerOptions> tls)
    : handler_(std::move(handler)) {
    // A client that goes away mid-answer must not kill the test process.
    std::signal(SIGPIPE, SIG_IGN);
    // Both steps that can throw run before the accept thread starts, because a constructor that
    // throws never reaches the destructor that would join that thread.
    if (tls)
        tlsContext_ = makeTlsContext(*tls);

    listenFd_ = listenOnLoopback(port_);
    acceptThread_ = std::thread([this] { acceptLoop(); });
}

// The accept thread is joined first, so workers_ stops growing. Next, live sockets are shut down
// so that handlers blocked in reads return. Only then are the workers joined. The listening socket
// and the TLS context are released last, because workers may still be using the context.
LoopbackServer::~LoopbackServer() {
    stopping_ = true;
    acceptThread_.join();
    {
        std::lock_guard lock(mutex_);
        for (int fd : liveFds_)
            ::shutdown(fd, SHUT_RDWR);
    }
    for (auto& worker : workers_)
        worker.join();
    ::close(listenFd_);
    if (tlsContext_)
        SSL_CTX_free(tlsContext_);
}

std::string LoopbackServer::url(std::string_view pathAndQuery) const {
    return std::string(tlsContext_ ? "https" : "http") + "://127.0.0.1:" + std::to_string(port_) +
           std::string(pathAndQuery);
}

// Returns a copy taken under the lock, because workers may append at the same moment.
std::vector<std::string> LoopbackServer::requests() const {
    std::lock_guard lock(mutex_);
    return requests_;
}

std::vector<std::string> LoopbackServer::serverNames() const {
    std::lock_guard lock(mutex_);
    return serverNames_;
}

int LoopbackServer::connectionCount() const {
    std::lock_guard lock(mutex_);
    return accepted_;
}

// Under the lock, each accepted socket gets receive and send timeouts, is listed as live and takes
// the next index in accept order before its worker starts. The destructor therefore sees every
// socket it must shut down.
void LoopbackServer::acceptLoop() {
    while (!stopping_) {
        pollfd p{listenFd_, POLLIN, 0};
        if (::poll(&p, 1, kAcceptPollMs) <= 0)
            continue;
        const int fd = ::accept4(listenFd_, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd < 0)
            continue;
        timeval timeout{kSocketTimeoutSeconds, 0};
        ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
        ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &timeout, sizeof timeout);
        std::lock_guard lock(mutex_);
        liveFds_.push_back(fd);
        const int index = accepted_++;
        workers_.emplace_back([this, fd, index] { serve(fd, index); });
    }
}

// A failed TLS handshake frees the SSL object and skips the handler, but the connection still
// counts in connectionCount. ERR_clear_error keeps the handshake's errors off this thread's
// OpenSSL error queue. From then on the ServerConnection owns the SSL object.
void LoopbackServer::serve(int fd, int index) {
    SSL* ssl = nullptr;
    bool ready = true;
    if (tlsContext_) {
        ssl = SSL_new(tlsContext_);
        SSL_set_fd(ssl, fd);
        ready = SSL_accept(ssl) == 1;
        ERR_clear_error();
        if (!ready) {
            SSL_free(ssl);
            ssl = nullptr;
        } else {
            const char* name = SSL_get_servername(ssl, TLSEXT_NAMETYPE_host_name);
            std::lock_guard lock(mutex_);
            serverNames_.emplace_back(name ? name : "");
        }
    }
    if (ready) {
        ServerConnection connection(fd, ssl, index, [this](const std::string& request) {
            std::lock_guard lock(mutex_);
            requests_.push_back(request);
        });
        try {
            handler_(connection);
        } catch (...) {
            // A failing script only ends its own connection; the test sees the effect.
        }
    }
    // By this point the ServerConnection has gone out of scope and its close has run. The
    // descriptor is closed and removed from liveFds_ under the same lock the destructor holds
    // while it shuts down live sockets.
    std::lock_guard lock(mutex_);
    ::shutdown(fd, SHUT_RDWR);
    ::close(fd);
    liveFds_.erase(std::remove(liveFds_.begin(), liveFds_.end(), fd), liveFds_.end());
}

LoopbackServer::Handler LoopbackServer::replyWith(std::vector<std::string> rawResponses) {
    // The counter is shared through shared_ptr by every connection, so answers advance across
    // connections and not per connection. With three answers, the fifth request overall gets index
    // min(4, 2) = 2.
    auto next = std::make_shared<std::atomic<std::size_t>>(0);
    return [responses = std::move(rawResponses), next](ServerConnection& connection) {
        while (connection.readRequest()) {
            const std::size_t i = std::min(next->fetch_add(1), responses.size() - 1);
            if (!connection.send(responses[i]))
                return;
            // Only the head, up to the blank line, is searched, so the same text inside a body
            // does not end the connection.
            const std::string_view head =
                std::string_view(responses[i]).substr(0, responses[i].find("\r\n\r\n"));
            if (containsIgnoringCase(head, "Connection: close"))
                return;
        }
    };
}

LoopbackServer::Handler
LoopbackServer::route(std::function<std::string(const std::string& target)> answerFor) {
    return [answerFor = std::move(answerFor)](ServerConnection& connection) {
        while (const std::optional<std::string> head = connection.readRequest()) {
            // The target is the text between the first and second spaces of the request line: "GET
            // /a?b=1 HTTP/1.1" gives "/a?b=1".
            const std::size_t start = head->find(' ') + 1;
            const std::string target = head->substr(start, head->find(' ', start) - start);
            const std::string answer = answerFor(target);
            if (!connection.send(answer))
                return;
            if (containsIgnoringCase(std::string_view(answer).substr(0, answer.find("\r\n\r\n")),
                                     "Connection: close"))
                return;
        }
    };
}

// For example, response("HTTP/1.1 200 OK", "hi", {"X-A: 1"}) gives "HTTP/1.1 200
// OK\r\nContent-Length: 2\r\nX-A: 1\r\n\r\nhi".
std::string LoopbackServer::response(std::string_view statusLine, std::string_view body,
                                     const std::vector<std::string>& extraHeaders) {
    std::string out = std::string(statusLine) + "\r\nContent-Length: " + std::to_string(body.size()) + "\r\n";
    for (const auto& header : extraHeaders)
        out += header + "\r\n";
    out += "\r\n";
    out += body;
    return out;
}

} // namespace kb::test
