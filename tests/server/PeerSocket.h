#pragma once

#include <cstdint>
#include <string>

namespace kb::test {

// A bare connection to a server on 127.0.0.1 from a chosen loopback address (all of 127/8
// is loopback, so each address stands for another client machine), cheap enough to hold a
// thousand of. Every operation gives up after TestHttpClient::kWaitMs.
class PeerSocket {
public:
    // Connects at once; connected() tells whether it worked.
    PeerSocket(const char* sourceAddress, std::uint16_t port);
    PeerSocket(PeerSocket&& other) noexcept;
    PeerSocket& operator=(PeerSocket&&) = delete;
    ~PeerSocket();

    bool connected() const { return connected_; }
    // Fails quietly on a connection the server has closed.
    void send(const std::string& bytes);
    // True when the server ends the connection, sending nothing, within the wait.
    bool closedByServer();
    // True when the first bytes of an answer come within the wait; they are left unread.
    bool answerArrives();

private:
    int fd_;
    bool connected_ = false;
};

} // namespace kb::test
