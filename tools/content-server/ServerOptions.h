#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <stdexcept>
#include <string>

namespace kb::server {

struct ServerOptions {
    static constexpr std::uint16_t kDefaultPort = 8123;
    static constexpr std::chrono::milliseconds kDefaultHeadTimeoutMs{10000};

    std::string bindAddress = "127.0.0.1";
    // 0 lets the system pick a free port.
    std::uint16_t port = kDefaultPort;
    std::filesystem::path root;
    // Both set: https; neither: plain http.
    std::filesystem::path certificateFile;
    std::filesystem::path privateKeyFile;
    std::uint64_t throttleBytesPerSec = 0;
    // The address clients reach the server by, for {BASE} and /res.php answers, without a
    // trailing "/". Empty: built from each request's Host header (plain http unless this
    // server does TLS), which is wrong behind a proxy that terminates https.
    std::string publicBase;
    // 0: the default; both are lowered to fit under the open-file limit.
    std::size_t maxConnections = 0;
    std::size_t maxConnectionsPerPeer = 0;
    // A connection has this long to send a whole request head, from its start and again
    // after each answer.
    std::chrono::milliseconds headTimeoutMs = kDefaultHeadTimeoutMs;
    bool helpWanted = false;

    // Throws UsageError with a one-line reason.
    static ServerOptions parse(int argc, char** argv);
    static std::string usage(const std::string& program);
};

class UsageError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

} // namespace kb::server
