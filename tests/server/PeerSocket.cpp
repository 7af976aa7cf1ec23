/*
 * Opens raw TCP connections to the test server from chosen loopback source addresses and probes
 * them, each wait bounded by TestHttpClient::kWaitMs. Construction connects at once and records
 * whether that worked. send ignores its result, closedByServer consumes one byte, and
 * answerArrives only peeks. A move passes on the descriptor and leaves -1 behind, so only one
 * object closes it.
 */
#include "tests/server/PeerSocket.h"

#include "tests/server/TestHttpClient.h"

#include <chrono>
#include <utility>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace kb::test {

namespace {

constexpr const char* kServerAddress = "127.0.0.1";

sockaddr_in loopbackAddress(const char* address, std::uint16_t port) {
    sockaddr_in result{};
    result.sin_family = AF_INET;
    // Source port 0 lets the kernel pick an ephemeral port.
    result.sin_port = htons(port);
    ::inet_pton(AF_INET, address, &result.sin_addr);
    return result;
}

} // namespace

PeerSocket::PeerSocket(const char* sourceAddress, std::uint16_t port)
    : fd_(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0)) {
    // The wait is cut to whole seconds, so 2500 ms becomes 2 s.
    const auto waitSec = std::chrono::duration_cast<std::chrono::seconds>(TestHttpClient::kWaitMs);
    const timeval wait{static_cast<time_t>(waitSec.count()), 0};
    const sockaddr_in from = loopbackAddress(sourceAddress, 0);
    const sockaddr_in to = loopbackAddress(kServerAddress, port);
    // The send timeout bounds connect() too.
    connected_ = fd_ >= 0 && ::setsockopt(fd_, SOL_SOCKET, SO_SNDTIMEO, &wait, sizeof wait) == 0 &&
                 ::bind(fd_, reinterpret_cast<const sockaddr*>(&from), sizeof from) == 0 &&
                 ::connect(fd_, reinterpret_cast<const sockaddr*>(&to), sizeof to) == 0;
}

PeerSocket::PeerSocket(PeerSocket&& other) noexcept
    : fd_(std::exchange(other.fd_, -1))
    , connected_(other.connected_) {}

PeerSocket::~PeerSocket() {
    if (fd_ >= 0)
        ::close(fd_);
}

// MSG_NOSIGNAL keeps a write to a closed connection from raising SIGPIPE.
void PeerSocket::send(const std::string& bytes) {
    ::send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL);
}

// A timeout or poll error gives false. Otherwise a non-blocking one-byte read returning 0 (orderly
// close) or -1 (such as a reset) counts as closed. A byte that arrives means the server answered,
// so this gives false, and that byte is consumed.
bool PeerSocket::closedByServer() {
    pollfd p{fd_, POLLIN, 0};
    if (::poll(&p, 1, static_cast<int>(TestHttpClient::kWaitMs.count())) <= 0)
        return false;
    char byte = 0;
    return ::recv(fd_, &byte, 1, MSG_DONTWAIT) <= 0;
}

bool PeerSocket::answerArrives() {
    pollfd p{fd_, POLLIN, 0};
    if (::poll(&p, 1, static_cast<int>(TestHttpClient::kWaitMs.count())) <= 0)
        return false;
    char byte = 0;
    // MSG_PEEK leaves the byte in the socket buffer. A close, which reads 0, gives false.
    return ::recv(fd_, &byte, 1, MSG_DONTWAIT | MSG_PEEK) > 0;
}

} // namespace kb::test
