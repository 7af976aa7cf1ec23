// kb::HttpClient::get answered with arbitrary bytes by a peer on 127.0.0.1 that then closes.
// Checks the client's promises: it ends (no hang), fails only with HttpError, and what it
// reports about the body matches what reached the sink and the progress handlers.
#include "FuzzChecks.h"
#include "content/HttpClient.h"
#include "content/HttpError.h"
#include "content/MemorySink.h"

#include <array>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <csignal>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

using namespace kb;
using kb::fuzz::expect;

namespace {

// The peer's waits and the client's timeouts are both 2 s. A silent side therefore ends each input
// instead of stalling the fuzzing run.
constexpr int kPeerWaitMs = 2000;
constexpr std::chrono::milliseconds kClientTimeoutMs{2000};

// Accepts one connection per input, reads the request head, sends the input, closes its
// sending side and waits for the client to hang up. Lives for the whole fuzzing run.
class Peer {
public:
    // SIGPIPE is ignored, so writing to a socket the client has closed returns an error instead of
    // killing the process.
    Peer() {
        std::signal(SIGPIPE, SIG_IGN);
        fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        const int on = 1;
        ::setsockopt(fd_, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
        // The zero-initialised address leaves port 0, so bind picks a free port. getsockname then
        // reads that port back into the URL.
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (::bind(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || ::listen(fd_, 8) != 0)
            kb::fuzz::fail("cannot listen on 127.0.0.1");
        socklen_t length = sizeof address;
        ::getsockname(fd_, reinterpret_cast<sockaddr*>(&address), &length);
        // The peer ignores the request path. It sends the same fuzz input whatever is asked for.
        url_ = "http://127.0.0.1:" + std::to_string(ntohs(address.sin_port)) + "/audio/a.mp3";
    }
    const std::string& url() const { return url_; }
    int listenFd() const { return fd_; }

private:
    int fd_ = -1;
    std::string url_;
};

// True only when poll reports an event within the wait. Timeout and error both give false. On the
// listening socket, readable means a connection is waiting.
bool waitReadable(int fd) {
    pollfd p{fd, POLLIN, 0};
    return ::poll(&p, 1, kPeerWaitMs) > 0;
}

void answerOnce(int listenFd, std::string_view answer) {
    if (!waitReadable(listenFd))
        return;
    const int fd = ::accept4(listenFd, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0)
        return;
    std::string head;
    std::array<char, 4096> data{};
    // Reads until the blank line that ends the request head, or until the client stops sending.
    // The head is only drained, never parsed.
    while (head.find("\r\n\r\n") == std::string::npos && waitReadable(fd)) {
        const ssize_t n = ::recv(fd, data.data(), data.size(), 0);
        if (n <= 0)
            break;
        head.append(data.data(), static_cast<std::size_t>(n));
    }
    // send may write only part of the buffer, so it loops on the rest. MSG_NOSIGNAL keeps a closed
    // peer from raising SIGPIPE.
    while (!answer.empty()) {
        pollfd p{fd, POLLOUT, 0};
        if (::poll(&p, 1, kPeerWaitMs) <= 0)
            break;
        const ssize_t n = ::send(fd, answer.data(), answer.size(), MSG_NOSIGNAL);
        if (n <= 0)
            break;
        answer.remove_prefix(static_cast<std::size_t>(n));
    }
    ::shutdown(fd, SHUT_WR);
    // Closing only after the client did keeps the kernel from cutting the answer off with a reset.
    while (waitReadable(fd) && ::recv(fd, data.data(), data.size(), 0) > 0) {
    }
    ::close(fd);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // Static, so one listening socket serves every input of the run.
    static Peer peer;
    const std::string answer(reinterpret_cast<const char*>(data), size);
    // get blocks, so the peer must run on its own thread. The lambda captures answer by reference,
    // which stays alive until the join.
    std::thread server([&] { answerOnce(peer.listenFd(), answer); });

    HttpClientOptions options;
    options.connectTimeoutMs = kClientTimeoutMs;
    options.idleReadTimeoutMs = kClientTimeoutMs;
    HttpClient client(options);
    int begins = 0;
    int ends = 0;
    std::uint64_t lastWork = 0;
    std::uint64_t announced = 0;
    // The handlers are, in order, begin (announced size), work (running byte count) and end. Each
    // call checks its order against the counters kept here.
    client.setProgressHandlers({[&](std::uint64_t max) {
                                    expect(begins == 0, "one begin per request");
                                    ++begins;
                                    announced = max;
                                },
                                [&](std::uint64_t count) {
                                    expect(begins == 1 && ends == 0, "work only between begin and end");
                                    expect(count > lastWork, "work counts grow");
                                    // A step of at most 32768 bytes between counts means no single
                                    // block reported is larger than 32 KiB.
                                    expect(count - lastWork <= 32768, "blocks are at most 32 KiB");
                                    // An announced size of 0 is treated as unknown, so it puts no
                                    // upper bound on the counts.
                                    if (announced > 0)
                                        expect(count <= announced, "no more than announced");
                                    lastWork = count;
                                },
                                [&] {
                                    expect(begins == 1, "end only after begin");
                                    ++ends;
                                }});
    MemorySink sink;
    bool succeeded = false;
    HttpResponse response;
    try {
        response = client.get(peer.url(), sink);
        succeeded = true;
    } catch (const HttpError& e) {
        // A failure's HttpError carries the response as far as it got, so the body checks below
        // cover failures too.
        response = e.response();
    }
    // The client disconnects before the join. The peer's last loop ends when reads stop coming or
    // its 2 s wait runs out.
    client.disconnect();
    server.join();

    expect(begins == ends, "every begin has its end");
    if (succeeded) {
        expect(response.status >= 200 && response.status <= 299, "success is a 2xx answer");
        expect(sink.bytes().size() == response.bytesReceived, "the sink got what was counted");
        if (response.contentLength)
            expect(response.bytesReceived == *response.contentLength,
                   "a success carries all announced bytes");
        // Every body byte came from the fuzz input, so the body cannot be larger than it.
        expect(response.bytesReceived <= size, "no body bytes out of nothing");
        if (response.bytesReceived > 0)
            expect(lastWork == response.bytesReceived, "the last work count is the body size");
    } else {
        // On failure, a 2xx answer must have counted at least what the sink holds. Any other
        // status is exempt.
        expect(sink.bytes().size() <= response.bytesReceived || response.status / 100 != 2,
               "a failed success answer counted what it wrote");
    }
    return 0;
}
