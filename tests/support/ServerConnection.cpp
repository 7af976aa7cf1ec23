/*
 * Reads and writes on one accepted socket, plain or TLS, on behalf of a handler. Incoming bytes
 * are appended to pending_, from which readRequest cuts request heads and readBody cuts bodies, so
 * bytes that arrive past one message wait for the next call. Every read goes through readSome
 * against a deadline fixed at the start of the call, so the wait bounds the whole call and not
 * each read. close ends TLS and shuts the socket but leaves closing the descriptor to the server.
 */
#include "tests/support/ServerConnection.h"

#include <algorithm>
#include <thread>

#include <openssl/ssl.h>
#include <poll.h>
#include <strings.h>
#include <sys/socket.h>
#include <unistd.h>

namespace kb::test {

namespace {

constexpr std::size_t kReadBytes = 16 * 1024;
constexpr std::string_view kHeadEnd = "\r\n\r\n";
constexpr std::string_view kContentLength = "Content-Length:";

} // namespace

ServerConnection::ServerConnection(int fd, SSL* ssl, int index,
                                   std::function<void(const std::string&)> recordRequest)
    : fd_(fd)
    , ssl_(ssl)
    , index_(index)
    , recordRequest_(std::move(recordRequest)) {}

ServerConnection::~ServerConnection() {
    close();
}

long ServerConnection::readSome(char* data, std::size_t size,
                                std::chrono::steady_clock::time_point deadline) {
    if (fd_ < 0)
        return -1;
    for (;;) {
        // TLS may already hold decrypted bytes that poll cannot see, so poll is skipped while
        // SSL_pending reports any. The remaining time is recomputed from the deadline on each
        // pass, and a poll error retries.
        if (!ssl_ || SSL_pending(ssl_) == 0) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                deadline - std::chrono::steady_clock::now());
            if (left.count() <= 0)
                return -1;
            pollfd p{fd_, POLLIN, 0};
            const int ready = ::poll(&p, 1, static_cast<int>(left.count()));
            if (ready == 0)
                return -1;
            if (ready < 0)
                continue;
        }
        if (ssl_) {
            const int n = SSL_read(ssl_, data, static_cast<int>(size));
            if (n > 0)
                return n;
            // WANT_READ and WANT_WRITE retry; every other TLS error is reported as the peer
            // closing (0).
            const int err = SSL_get_error(ssl_, n);
            if (err == SSL_ERROR_WANT_READ || err == SSL_ERROR_WANT_WRITE)
                continue;
            return 0;
        }
        const ssize_t n = ::recv(fd_, data, size, 0);
        if (n >= 0)
            return static_cast<long>(n);
        // EAGAIN can come from the receive timeout the server sets on the socket and leads to
        // another poll. Any other error except EINTR is reported as 0.
        if (errno != EINTR && errno != EAGAIN)
            return 0;
    }
}

// Checks pending_ before reading, so a second head that is already buffered returns without any
// wait. With pending_ holding "GET /a HTTP/1.1\r\n\r\nGET /b", the first head is returned and "GET
// /b" stays.
std::optional<std::string> ServerConnection::readRequest(std::chrono::milliseconds waitMs) {
    const auto deadline = std::chrono::steady_clock::now() + waitMs;
    char data[kReadBytes];
    for (;;) {
        const std::size_t end = pending_.find(kHeadEnd);
        if (end != std::string::npos) {
            std::string head = pending_.substr(0, end + kHeadEnd.size());
            pending_.erase(0, end + kHeadEnd.size());
            recordRequest_(head);
            return head;
        }
        const long n = readSome(data, sizeof data, deadline);
        if (n <= 0)
            return std::nullopt;
        pending_.append(data, static_cast<std::size_t>(n));
    }
}

// Looks for a Content-Length line in the head, ignoring case; the last such line wins.
// "content-length: 12" gives 12, since stoul skips the leading space. Without one, bytes stays 0
// and the body comes back empty without any read.
std::optional<std::string> ServerConnection::readBody(std::string_view head,
                                                      std::chrono::milliseconds waitMs) {
    std::size_t bytes = 0;
    for (std::size_t start = 0; start < head.size();) {
        const std::size_t end = std::min(head.find("\r\n", start), head.size());
        const std::string_view line = head.substr(start, end - start);
        if (line.size() > kContentLength.size() &&
            strncasecmp(line.data(), kContentLength.data(), kContentLength.size()) == 0)
            bytes = std::stoul(std::string(line.substr(kContentLength.size())));
        // Steps past the CR LF. On the last line, end equals head.size(), so start moves past the
        // end and the loop stops.
        start = end + 2;
    }
    const auto deadline = std::chrono::steady_clock::now() + waitMs;
    char data[kReadBytes];
    while (pending_.size() < bytes) {
        const long n = readSome(data, sizeof data, deadline);
        if (n <= 0)
            return std::nullopt;
        pending_.append(data, static_cast<std::size_t>(n));
    }
    std::string body = pending_.substr(0, bytes);
    pending_.erase(0, bytes);
    return body;
}

// Loops because one write may take only part of the bytes. A nonpositive result, or a connection
// already closed, returns false. MSG_NOSIGNAL stops a write to a vanished peer from raising
// SIGPIPE.
bool ServerConnection::send(std::string_view bytes) {
    while (!bytes.empty() && fd_ >= 0) {
        long n = 0;
        if (ssl_)
            n = SSL_write(ssl_, bytes.data(), static_cast<int>(bytes.size()));
        else
            n = ::send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL);
        if (n <= 0)
            return false;
        bytes.remove_prefix(static_cast<std::size_t>(n));
    }
    return bytes.empty();
}

// Ten bytes in blocks of 4 go out as 4, 4 and 2, with a pause after each of the three, the last
// one included.
bool ServerConnection::sendSlowly(std::string_view bytes, std::size_t blockBytes,
                                  std::chrono::milliseconds pauseMs) {
    while (!bytes.empty()) {
        const std::size_t n = std::min(blockBytes, bytes.size());
        if (!send(bytes.substr(0, n)))
            return false;
        bytes.remove_prefix(n);
        std::this_thread::sleep_for(pauseMs);
    }
    return true;
}

// Bytes that arrive are thrown away. Only a result of 0 counts as closed, and that covers read
// failures as well as an orderly close.
bool ServerConnection::waitForPeerClose(std::chrono::milliseconds waitMs) {
    const auto deadline = std::chrono::steady_clock::now() + waitMs;
    char data[kReadBytes];
    for (;;) {
        const long n = readSome(data, sizeof data, deadline);
        if (n == 0)
            return true;
        if (n < 0)
            return false;
    }
}

void ServerConnection::close() {
    if (fd_ < 0)
        return;
    if (ssl_) {
        SSL_shutdown(ssl_);
        SSL_free(ssl_);
        ssl_ = nullptr;
    }
    // The server closes the descriptor itself once the handler is done, so a stopping
    // server never shuts down a number that was meanwhile reused.
    ::shutdown(fd_, SHUT_RDWR);
    // With fd_ at -1, later calls to close return at once, readSome returns -1 and send fails.
    fd_ = -1;
}

} // namespace kb::test
