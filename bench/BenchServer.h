#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

typedef struct ssl_ctx_st SSL_CTX;

namespace kb::bench {

// A small file server on 127.0.0.1 for the benchmarks, plain or TLS, one thread per
// connection. The bytes come from memory (a fixed pseudo-random pattern), so the disk never
// limits what a client can reach. Addresses it answers (anything else is a 404):
//   /file/<bytes>                          as fast as the socket takes them
//   /paced/<bytes>/<blockBytes>/<pauseMs>  in blocks with a pause after each
class BenchServer {
public:
    struct Tls {
        std::string certificatePem;
        std::string privateKeyPem;
    };

    explicit BenchServer(std::optional<Tls> tls = std::nullopt);
    ~BenchServer();
    BenchServer(const BenchServer&) = delete;
    BenchServer& operator=(const BenchServer&) = delete;

    std::uint16_t port() const { return port_; }
    std::string url(std::string_view path) const;

    // The byte at offset of every file this server sends, to check what a client stored.
    static unsigned char byteAt(std::uint64_t offset);

private:
    void acceptLoop();
    void serve(int fd);

    SSL_CTX* tls_ = nullptr;
    int listenFd_ = -1;
    std::uint16_t port_ = 0;
    std::atomic<bool> stopping_{false};
    std::mutex mutex_;
    std::vector<int> liveFds_;
    std::vector<std::thread> workers_;
    std::thread acceptThread_;
};

} // namespace kb::bench
