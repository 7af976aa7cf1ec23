#include "bench/BenchServer.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <chrono>
#include <csignal>
#include <cstring>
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

namespace kb::bench {

namespace {

constexpr int kAcceptPollMs = 50;
constexpr int kBacklog = 16;
// No socket call may hang a benchmark run for good.
constexpr int kSocketTimeoutSeconds = 30;
constexpr std::size_t kPatternBytes = 1 << 20;
constexpr std::size_t kRequestReadBytes = 4096;
constexpr std::size_t kMaxRequestBytes = 64 * 1024;
constexpr std::string_view kHeadEnd = "\r\n\r\n";

// A pattern of a prime length, so a shifted copy of it never lines up with block boundaries.
constexpr std::size_t kPatternPeriod = 1048573;

const std::vector<unsigned char>& pattern() {
    static const std::vector<unsigned char> bytes = [] {
        std::vector<unsigned char> out(kPatternPeriod + kPatternBytes);
        std::uint32_t x = 2463534242u;
        for (auto& b : out) {
            x ^= x << 13;
            x ^= x >> 17;
            x ^= x << 5;
            b = static_cast<unsigned char>(x);
        }
        // The tail repeats the head so any window of kPatternBytes can be sent in one piece.
        std::copy_n(out.begin(), kPatternBytes, out.begin() + kPatternPeriod);
        return out;
    }();
    return bytes;
}

void check(bool ok, const char* what) {
    if (!ok)
        throw std::runtime_error(std::string("bench server: ") + what);
}

SSL_CTX* makeTlsContext(const BenchServer::Tls& tls) {
    SSL_CTX* ctx = SSL_CTX_new(TLS_server_method());
    check(ctx != nullptr, "TLS context");
    BIO* certBio = BIO_new_mem_buf(tls.certificatePem.data(), static_cast<int>(tls.certificatePem.size()));
    X509* cert = PEM_read_bio_X509(certBio, nullptr, nullptr, nullptr);
    BIO_free(certBio);
    BIO* keyBio = BIO_new_mem_buf(tls.privateKeyPem.data(), static_cast<int>(tls.privateKeyPem.size()));
    EVP_PKEY* key = PEM_read_bio_PrivateKey(keyBio, nullptr, nullptr, nullptr);
    BIO_free(keyBio);
    const bool ok =
        cert && key && SSL_CTX_use_certificate(ctx, cert) == 1 && SSL_CTX_use_PrivateKey(ctx, key) == 1;
    X509_free(cert);
    EVP_PKEY_free(key);
    if (!ok)
        SSL_CTX_free(ctx);
    check(ok, "certificate and key");
    return ctx;
}

std::uint64_t number(std::string_view text) {
    std::uint64_t value = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    return ec == std::errc() && end == text.data() + text.size() ? value : 0;
}

std::vector<std::string_view> pathParts(std::string_view target) {
    std::vector<std::string_view> parts;
    while (!target.empty()) {
        if (target.front() == '/') {
            target.remove_prefix(1);
            continue;
        }
        const std::size_t slash = target.find('/');
        parts.push_back(target.substr(0, slash));
        target = slash == std::string_view::npos ? std::string_view() : target.substr(slash);
    }
    return parts;
}

// One connection, plain or TLS, with blocking calls bounded by the socket time-outs.
class Peer {
public:
    Peer(int fd, SSL* ssl)
        : fd_(fd)
        , ssl_(ssl) {}
    ~Peer() {
        if (ssl_) {
            SSL_shutdown(ssl_);
            SSL_free(ssl_);
        }
    }
    long read(char* data, std::size_t size) {
        if (ssl_) {
            const int n = SSL_read(ssl_, data, static_cast<int>(size));
            return n > 0 ? n : 0;
        }
        const ssize_t n = ::recv(fd_, data, size, 0);
        return n > 0 ? n : 0;
    }
    bool send(const unsigned char* data, std::size_t size) {
        while (size > 0) {
            const long n =
                ssl_ ? SSL_write(ssl_, data, static_cast<int>(size)) : ::send(fd_, data, size, MSG_NOSIGNAL);
            if (n <= 0)
                return false;
            data += n;
            size -= static_cast<std::size_t>(n);
        }
        return true;
    }
    bool send(std::string_view text) {
        return send(reinterpret_cast<const unsigned char*>(text.data()), text.size());
    }
    // The next request head; nothing once the peer is gone.
    std::optional<std::string> request() {
        std::array<char, kRequestReadBytes> data{};
        for (;;) {
            if (const std::size_t end = pending_.find(kHeadEnd); end != std::string::npos) {
                std::string head = pending_.substr(0, end);
                pending_.erase(0, end + kHeadEnd.size());
                return head;
            }
            if (pending_.size() > kMaxRequestBytes)
                return std::nullopt;
            const long n = read(data.data(), data.size());
            if (n <= 0)
                return std::nullopt;
            pending_.append(data.data(), static_cast<std::size_t>(n));
        }
    }

private:
    int fd_;
    SSL* ssl_;
    std::string pending_;
};

bool sendBody(Peer& peer, std::uint64_t bytes, std::uint64_t blockBytes, std::chrono::milliseconds pause) {
    const auto& source = pattern();
    std::uint64_t offset = 0;
    while (offset < bytes) {
        const std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(blockBytes, bytes - offset));
        if (!peer.send(source.data() + offset % kPatternPeriod, n))
            return false;
        offset += n;
        if (pause.count() > 0)
            std::this_thread::sleep_for(pause);
    }
    return true;
}

} // namespace

unsigned char BenchServer::byteAt(std::uint64_t offset) {
    return pattern()[offset % kPatternPeriod];
}

BenchServer::BenchServer(std::optional<Tls> tls) {
    std::signal(SIGPIPE, SIG_IGN);
    pattern();
    if (tls)
        tls_ = makeTlsContext(*tls);
    listenFd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    check(listenFd_ >= 0, "socket");
    const int on = 1;
    ::setsockopt(listenFd_, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    check(::bind(listenFd_, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0, "bind");
    check(::listen(listenFd_, kBacklog) == 0, "listen");
    socklen_t length = sizeof address;
    ::getsockname(listenFd_, reinterpret_cast<sockaddr*>(&address), &length);
    port_ = ntohs(address.sin_port);
    acceptThread_ = std::thread([this] { acceptLoop(); });
}

BenchServer::~BenchServer() {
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
    if (tls_)
        SSL_CTX_free(tls_);
}

std::string BenchServer::url(std::string_view path) const {
    return std::string(tls_ ? "https" : "http") + "://127.0.0.1:" + std::to_string(port_) + std::string(path);
}

void BenchServer::acceptLoop() {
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
        workers_.emplace_back([this, fd] { serve(fd); });
    }
}

void BenchServer::serve(int fd) {
    SSL* ssl = nullptr;
    bool ready = true;
    if (tls_) {
        ssl = SSL_new(tls_);
        SSL_set_fd(ssl, fd);
        ready = SSL_accept(ssl) == 1;
        ERR_clear_error();
    }
    if (ready) {
        Peer peer(fd, ssl);
        ssl = nullptr;
        while (const auto head = peer.request()) {
            const std::size_t start = head->find(' ') + 1;
            const std::string target = head->substr(start, head->find(' ', start) - start);
            const auto parts = pathParts(target);
            std::uint64_t bytes = 0;
            std::uint64_t block = kPatternBytes;
            std::chrono::milliseconds pause{0};
            bool found = false;
            if (parts.size() == 2 && parts[0] == "file") {
                bytes = number(parts[1]);
                found = true;
            } else if (parts.size() == 4 && parts[0] == "paced") {
                bytes = number(parts[1]);
                block = std::max<std::uint64_t>(1, std::min<std::uint64_t>(number(parts[2]), kPatternBytes));
                pause = std::chrono::milliseconds(number(parts[3]));
                found = true;
            }
            if (!found) {
                peer.send("HTTP/1.1 404 Not Found\r\nContent-Length: 0\r\nConnection: close\r\n\r\n");
                break;
            }
            const std::string answer =
                "HTTP/1.1 200 OK\r\nContent-Type: application/octet-stream\r\nContent-Length: " +
                std::to_string(bytes) + "\r\n\r\n";
            if (!peer.send(answer) || !sendBody(peer, bytes, block, pause))
                break;
        }
    }
    if (ssl)
        SSL_free(ssl);
    std::lock_guard lock(mutex_);
    ::shutdown(fd, SHUT_RDWR);
    ::close(fd);
    liveFds_.erase(std::remove(liveFds_.begin(), liveFds_.end(), fd), liveFds_.end());
}

} // namespace kb::bench
