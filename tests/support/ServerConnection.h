#pragma once

#include <chrono>
#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

typedef struct ssl_st SSL;

namespace kb::test {

// One accepted connection of a LoopbackServer, as its handler sees it. Every wait is
// bounded; a closed or stopped connection makes reads return nothing and writes fail.
class ServerConnection {
public:
    static constexpr std::chrono::milliseconds kDefaultWaitMs{5000};

    ServerConnection(int fd, SSL* ssl, int index, std::function<void(const std::string&)> recordRequest);
    ~ServerConnection();
    ServerConnection(const ServerConnection&) = delete;
    ServerConnection& operator=(const ServerConnection&) = delete;

    // The next request head, through its blank line, exactly as received (also recorded by
    // the server); nothing when the peer closed or the wait ran out.
    std::optional<std::string> readRequest(std::chrono::milliseconds waitMs = kDefaultWaitMs);
    // The body that follows a request head, as long as its Content-Length says (empty without
    // one); nothing when the peer closed or the wait ran out first.
    std::optional<std::string> readBody(std::string_view head,
                                        std::chrono::milliseconds waitMs = kDefaultWaitMs);
    bool send(std::string_view bytes);
    // Sends in pieces of blockBytes with a pause after each, for transfers that take a while.
    bool sendSlowly(std::string_view bytes, std::size_t blockBytes, std::chrono::milliseconds pauseMs);
    // Reads and drops until the peer closes; false when the wait ran out first.
    bool waitForPeerClose(std::chrono::milliseconds waitMs = kDefaultWaitMs);
    // Ends the connection (with a TLS close_notify first on TLS connections).
    void close();
    // 0 for the server's first connection, 1 for the next, ...
    int index() const { return index_; }

private:
    // >0 bytes read, 0 peer closed, -1 wait ran out or failed.
    long readSome(char* data, std::size_t size, std::chrono::steady_clock::time_point deadline);

    int fd_;
    SSL* ssl_;
    int index_;
    std::function<void(const std::string&)> recordRequest_;
    std::string pending_;
};

} // namespace kb::test
