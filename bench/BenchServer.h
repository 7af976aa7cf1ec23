#pragma once

#include "tests/support/LoopbackServer.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace kb::bench {

// A small file server on 127.0.0.1 for the benchmarks, plain or TLS, on the tests' loopback
// server (one thread per connection). The bytes come from memory (a fixed pseudo-random pattern), so the disk
// never limits what a client can reach. Addresses it answers (anything else is a 404):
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

    std::uint16_t port() const;
    std::string url(std::string_view path) const;

    // The byte at offset of every file this server sends, to check what a client stored.
    static unsigned char byteAt(std::uint64_t offset);

private:
    std::unique_ptr<test::LoopbackServer> server_;
};

} // namespace kb::bench
