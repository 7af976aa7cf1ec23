/*
 * Serves generated files over the loopback server: serve() handles one connection, reading
 * requests until none comes, splitting the target path and answering each with a 200 header and a
 * body cut from a fixed pseudo-random pattern, or a 404 that ends the connection. Several requests
 * may share a connection. BenchServer hands serve to the loopback server, adding TLS options when
 * given, and byteAt lets checkers compare stored bytes with what was sent.
 */
#include "bench/BenchServer.h"

#include "tests/support/ServerConnection.h"

#include <algorithm>
#include <charconv>
#include <chrono>
#include <thread>
#include <vector>

namespace kb::bench {

namespace {

constexpr std::size_t kPatternBytes = 1 << 20;
// No client may hang a benchmark run for good.
constexpr std::chrono::seconds kRequestWait{30};

// A pattern of a prime length, so a shifted copy of it never lines up with block boundaries.
constexpr std::size_t kPatternPeriod = 1048573;

const std::vector<unsigned char>& pattern() {
    static const std::vector<unsigned char> bytes = [] {
        // One period plus a spare MiB, so a block of up to kPatternBytes starting anywhere in the
        // period stays inside the buffer.
        std::vector<unsigned char> out(kPatternPeriod + kPatternBytes);
        std::uint32_t x = 2463534242u;
        for (auto& b : out) {
            // Shift-and-xor steps; each byte is the low byte of the state.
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

std::uint64_t number(std::string_view text) {
    std::uint64_t value = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    // Anything not wholly a decimal number, such as empty text, a sign or trailing letters, counts
    // as 0.
    return ec == std::errc() && end == text.data() + text.size() ? value : 0;
}

// Empty segments are skipped: "//file///42/" gives "file" and "42".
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

bool sendBody(test::ServerConnection& peer, std::uint64_t bytes, std::uint64_t blockBytes,
              std::chrono::milliseconds pause) {
    const auto& source = pattern();
    std::uint64_t offset = 0;
    while (offset < bytes) {
        const std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(blockBytes, bytes - offset));
        // Starting at offset modulo the period keeps every byte equal to byteAt(offset).
        if (!peer.send({reinterpret_cast<const char*>(source.data() + offset % kPatternPeriod), n}))
            return false;
        offset += n;
        // The pause follows every block, the last one included.
        if (pause.count() > 0)
            std::this_thread::sleep_for(pause);
    }
    return true;
}

void serve(test::ServerConnection& peer) {
    while (const auto head = peer.readRequest(kRequestWait)) {
        // The target is the text between the request line's first two spaces: "GET /file/100
        // HTTP/1.1" gives "/file/100".
        const std::size_t start = head->find(' ') + 1;
        const std::string target = head->substr(start, head->find(' ', start) - start);
        const auto parts = pathParts(target);
        std::uint64_t bytes = 0;
        std::uint64_t block = kPatternBytes;
        std::chrono::milliseconds pause{0};
        if (parts.size() == 2 && parts[0] == "file") {
            bytes = number(parts[1]);
        } else if (parts.size() == 4 && parts[0] == "paced") {
            bytes = number(parts[1]);
            // The block is kept between 1 byte and 1 MiB; 0 or a non-number gives 1-byte blocks.
            block = std::max<std::uint64_t>(1, std::min<std::uint64_t>(number(parts[2]), kPatternBytes));
            pause = std::chrono::milliseconds(number(parts[3]));
        } else {
            peer.send("HTTP/1.1 404 Not Found\r\nContent-Length: 0\r\nConnection: close\r\n\r\n");
            return;
        }
        const std::string answer =
            "HTTP/1.1 200 OK\r\nContent-Type: application/octet-stream\r\nContent-Length: " +
            std::to_string(bytes) + "\r\n\r\n";
        // A failed send ends the connection.
        if (!peer.send(answer) || !sendBody(peer, bytes, block, pause))
            return;
    }
}

} // namespace

BenchServer::BenchServer(std::optional<Tls> tls) {
    std::optional<test::TlsServerOptions> options;
    if (tls)
        options = test::TlsServerOptions{tls->certificatePem, tls->privateKeyPem};
    server_ = std::make_unique<test::LoopbackServer>(serve, std::move(options));
}

BenchServer::~BenchServer() = default;

std::uint16_t BenchServer::port() const {
    return server_->port();
}

std::string BenchServer::url(std::string_view path) const {
    return server_->url(path);
}

unsigned char BenchServer::byteAt(std::uint64_t offset) {
    return pattern()[offset % kPatternPeriod];
}

} // namespace kb::bench
