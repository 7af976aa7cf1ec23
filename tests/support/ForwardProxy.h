#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace kb::test {

// A small HTTP forward proxy on 127.0.0.1 for tests, so a test can prove that a request went
// through a proxy, or failed because of one. It takes absolute-form requests for http
// ("GET http://host:port/path HTTP/1.1", one request per connection, the answer relayed as its
// framing says) and CONNECT host:port for anything else, tunnelled both ways until one side
// closes. Each connection runs on a thread of its own; every wait is bounded, and the
// destructor ends every connection and joins the threads.
class ForwardProxy {
public:
    static constexpr int kIdleSeconds = 10;

    ForwardProxy();
    ~ForwardProxy();
    ForwardProxy(const ForwardProxy&) = delete;
    ForwardProxy& operator=(const ForwardProxy&) = delete;

    std::uint16_t port() const { return port_; }
    // "http://127.0.0.1:port", as a proxy setting names it.
    std::string address() const;

    // From now on, requests without these Basic credentials get 407 with Proxy-Authenticate.
    void requireCredentials(std::string user, std::string password);
    // From now on, every request gets 403.
    void refuseAll(bool refuse) { refusing_ = refuse; }

    // The request line of every request seen, in order, refused ones included.
    std::vector<std::string> requestLines() const;

private:
    void acceptLoop();
    void serve(int clientFd);
    void handle(int clientFd);
    void track(int fd, bool live);
    bool authorised(const std::string& head) const;

    int listenFd_ = -1;
    std::uint16_t port_ = 0;
    std::atomic<bool> stopping_{false};
    std::atomic<bool> refusing_{false};
    mutable std::mutex mutex_;
    std::optional<std::string> credentials_; // base64 of "user:password"
    std::vector<std::string> requestLines_;
    std::vector<int> liveFds_;
    std::vector<std::thread> workers_;
    std::thread acceptThread_;
};

} // namespace kb::test
