/*
 * Relays test HTTP traffic as a forward proxy. The accept thread polls the listening socket,
 * registers each accepted socket with track and starts a worker that runs serve, then handle.
 * handle reads the request head, records its request line, and either answers with a short refusal
 * (403, 407, 400 or 502) or forwards plain http and CONNECT tunnels through Peer objects. The
 * request lines, live sockets, workers and credentials all sit under mutex_. Every Peer read waits
 * in poll slices, so setting stopping_ in the destructor ends every wait within one slice.
 */
#include "tests/support/ForwardProxy.h"

#include "tests/support/LoopbackServer.h"

#include <algorithm>
#include <cctype>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <stdexcept>
#include <string_view>

#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <openssl/evp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace kb::test {

namespace {

using Clock = std::chrono::steady_clock;

// Longest single poll, so each loop rechecks stopping_ and its deadline at least every 50 ms.
constexpr int kPollSliceMs = 50;
// readHead gives up once more than this many bytes have come without a blank line.
constexpr std::size_t kMaxHeadBytes = 64 * 1024;
constexpr std::size_t kReadBytes = 16 * 1024;
constexpr std::string_view kHeadEnd = "\r\n\r\n";
constexpr int kNoContent = 204;
constexpr int kNotModified = 304;

// The cast to unsigned char keeps tolower defined for bytes above 127.
std::string lower(std::string_view text) {
    std::string out(text);
    std::transform(out.begin(), out.end(), out.begin(), [](unsigned char c) { return std::tolower(c); });
    return out;
}

// The value of a header in a request or answer head, or none.
std::optional<std::string> header(const std::string& head, std::string_view name) {
    // Searching for "\r\n" + name + ":" matches only a whole name at the start of a header line,
    // never the request or status line. Lowering keeps the length, so offsets found in the lowered
    // copy index the original. Example: "...\r\ncontent-length:  12\r\n" gives "12".
    const std::string lowered = lower(head);
    const std::string key = "\r\n" + lower(name) + ":";
    const std::size_t at = lowered.find(key);
    if (at == std::string::npos)
        return std::nullopt;
    std::size_t start = at + key.size();
    const std::size_t end = head.find("\r\n", start);
    while (start < end && head[start] == ' ')
        ++start;
    return head.substr(start, end - start);
}

std::string base64(std::string_view text) {
    // Four output bytes per three input bytes rounded up, plus one for the NUL EVP_EncodeBlock
    // writes. Example: "user:pw" (7 bytes) gets 13, n is 12, and the resize drops the NUL.
    std::string out(4 * ((text.size() + 2) / 3) + 1, '\0');
    const int n = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data()),
                                  reinterpret_cast<const unsigned char*>(text.data()), int(text.size()));
    out.resize(std::size_t(n));
    return out;
}

// A socket's side of the proxy: bounded reads that give up when the proxy stops.
class Peer {
public:
    Peer(int fd, const std::atomic<bool>& stopping)
        : fd_(fd)
        , stopping_(stopping) {}

    // >0 bytes read, 0 closed, -1 quiet too long or the proxy stopping.
    long readSome(char* data, std::size_t size) const {
        // The deadline restarts on each call, so the idle limit bounds each read rather than the
        // whole connection.
        const auto deadline = Clock::now() + std::chrono::seconds(ForwardProxy::kIdleSeconds);
        while (!stopping_ && Clock::now() < deadline) {
            pollfd p{fd_, POLLIN, 0};
            const int ready = ::poll(&p, 1, kPollSliceMs);
            // A timeout or an interrupted poll loops. Readiness, hangup or a poll error goes on to
            // recv, and a recv error counts as a close (0).
            if (ready == 0 || (ready < 0 && errno == EINTR))
                continue;
            const ssize_t n = ::recv(fd_, data, size, 0);
            return n < 0 ? 0 : long(n);
        }
        return -1;
    }
    // A head through its blank line; what came after it stays in `pending`.
    std::optional<std::string> readHead(std::string& pending) const {
        char data[kReadBytes];
        for (;;) {
            // Bytes left from earlier reads are checked before reading more, so a head already in
            // pending returns without waiting.
            if (const std::size_t end = pending.find(kHeadEnd); end != std::string::npos) {
                std::string head = pending.substr(0, end + kHeadEnd.size());
                pending.erase(0, end + kHeadEnd.size());
                return head;
            }
            // The cap is checked before each read, so pending can pass kMaxHeadBytes by at most
            // one read.
            if (pending.size() > kMaxHeadBytes)
                return std::nullopt;
            const long n = readSome(data, sizeof data);
            if (n <= 0)
                return std::nullopt;
            pending.append(data, std::size_t(n));
        }
    }
    bool send(std::string_view bytes) const {
        while (!bytes.empty()) {
            // MSG_NOSIGNAL makes a closed peer fail the send instead of raising SIGPIPE. The loop
            // finishes partial sends.
            const ssize_t n = ::send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL);
            if (n <= 0)
                return false;
            bytes.remove_prefix(std::size_t(n));
        }
        return true;
    }
    // Copies `count` bytes (all until close when none) from here to `to`, `pending` first.
    bool copyTo(const Peer& to, std::string& pending, std::optional<std::size_t> count) const {
        char data[kReadBytes];
        for (;;) {
            // With a count, at most that many bytes leave pending. Example: count 10 and pending
            // 15 sends 10 and leaves 5. Count 10 and pending 4 sends 4 and then reads for the
            // remaining 6. A count of 0 returns true at once, without reading.
            const std::size_t take = count ? std::min(*count, pending.size()) : pending.size();
            if (!to.send(std::string_view(pending).substr(0, take)))
                return false;
            pending.erase(0, take);
            if (count && (*count -= take) == 0)
                return true;
            const long n = readSome(data, sizeof data);
            // Only copying until close ends well on a clean close. A close before the count is
            // met, a timeout, or stopping returns false.
            if (n <= 0)
                return n == 0 && !count;
            pending.append(data, std::size_t(n));
        }
    }
    int fd() const { return fd_; }

private:
    int fd_;
    const std::atomic<bool>& stopping_;
};

// Zeroed hints leave the address family open, so IPv4 and IPv6 results are tried in order until
// one connects. Gives -1 when resolution or every connect fails.
int connectTo(const std::string& host, const std::string& port) {
    addrinfo hints{};
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* found = nullptr;
    if (::getaddrinfo(host.c_str(), port.c_str(), &hints, &found) != 0)
        return -1;
    int fd = -1;
    for (addrinfo* a = found; a && fd < 0; a = a->ai_next) {
        fd = ::socket(a->ai_family, a->ai_socktype | SOCK_CLOEXEC, a->ai_protocol);
        if (fd >= 0 && ::connect(fd, a->ai_addr, a->ai_addrlen) != 0) {
            ::close(fd);
            fd = -1;
        }
    }
    ::freeaddrinfo(found);
    return fd;
}

// "host:port" or "[v6]:port" split; port defaults to `defaultPort`.
std::pair<std::string, std::string> splitAuthority(const std::string& authority, const char* defaultPort) {
    // The last ':' splits only when it comes after any ']'. So "[::1]:8080" gives "::1" and
    // "8080", "[::1]" keeps the default port with its brackets stripped, and "host" gets the
    // default port.
    const std::size_t close = authority.rfind(']');
    const std::size_t colon = authority.rfind(':');
    std::string host = authority;
    std::string port = defaultPort;
    if (colon != std::string::npos && (close == std::string::npos || colon > close)) {
        host = authority.substr(0, colon);
        port = authority.substr(colon + 1);
    }
    if (host.size() >= 2 && host.front() == '[' && host.back() == ']')
        host = host.substr(1, host.size() - 2);
    return {host, port};
}

// Each refusal has no body and closes the connection.
std::string shortAnswer(std::string_view statusLine, std::string_view extraHeader = {}) {
    std::string answer = std::string(statusLine) + "\r\nContent-Length: 0\r\nConnection: close\r\n";
    if (!extraHeader.empty())
        answer += std::string(extraHeader) + "\r\n";
    return answer + "\r\n";
}

} // namespace

ForwardProxy::ForwardProxy() {
    std::signal(SIGPIPE, SIG_IGN);
    listenFd_ = listenOnLoopback(port_);
    acceptThread_ = std::thread([this] { acceptLoop(); });
}

ForwardProxy::~ForwardProxy() {
    // Stopping first keeps the accept loop from adding workers. Joining it before the sweep means
    // workers_ and liveFds_ no longer grow. Shutting live sockets fails any send or read in
    // progress before the workers are joined.
    stopping_ = true;
    acceptThread_.join();
    {
        std::lock_guard lock(mutex_);
        for (int fd : liveFds_)
            ::shutdown(fd, SHUT_RDWR);
    }
    for (auto& worker : workers_)
        worker.join();
    ::close(listenFd_);
}

std::string ForwardProxy::address() const {
    return "http://127.0.0.1:" + std::to_string(port_);
}

void ForwardProxy::requireCredentials(std::string user, std::string password) {
    std::lock_guard lock(mutex_);
    credentials_ = base64(user + ":" + password);
}

std::vector<std::string> ForwardProxy::requestLines() const {
    std::lock_guard lock(mutex_);
    return requestLines_;
}

void ForwardProxy::acceptLoop() {
    while (!stopping_) {
        pollfd p{listenFd_, POLLIN, 0};
        if (::poll(&p, 1, kPollSliceMs) <= 0)
            continue;
        const int fd = ::accept4(listenFd_, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd < 0)
            continue;
        // Registered before the worker starts, so a destructor sweep from now on can shut it.
        // workers_ grows under mutex_, as the destructor reads it.
        track(fd, true);
        std::lock_guard lock(mutex_);
        workers_.emplace_back([this, fd] { serve(fd); });
    }
}

// true registers a socket, false shuts, closes and forgets it. A socket registered after the
// destructor's sweep is shut here, since the sweep missed it.
void ForwardProxy::track(int fd, bool live) {
    std::lock_guard lock(mutex_);
    if (live) {
        liveFds_.push_back(fd);
        // Stopped meanwhile: the destructor has already shut the others.
        if (stopping_)
            ::shutdown(fd, SHUT_RDWR);
        return;
    }
    ::shutdown(fd, SHUT_RDWR);
    ::close(fd);
    liveFds_.erase(std::remove(liveFds_.begin(), liveFds_.end(), fd), liveFds_.end());
}

bool ForwardProxy::authorised(const std::string& head) const {
    std::lock_guard lock(mutex_);
    // Without credentials every request passes. Otherwise the header must equal "Basic " + base64
    // exactly; a missing header compares unequal.
    return !credentials_ || header(head, "Proxy-Authorization") == "Basic " + *credentials_;
}

void ForwardProxy::serve(int clientFd) {
    try {
        handle(clientFd);
    } catch (...) {
        // A failed relay ends its own connection only.
    }
    track(clientFd, false);
}

void ForwardProxy::handle(int clientFd) {
    const Peer client(clientFd, stopping_);
    std::string pending;
    // Bytes after the head, such as a body or early tunnel data, stay in pending and are forwarded
    // first.
    const std::optional<std::string> head = client.readHead(pending);
    if (!head)
        return;
    // Recorded before any refusal, so refused requests appear in requestLines too.
    const std::string requestLine = head->substr(0, head->find("\r\n"));
    {
        std::lock_guard lock(mutex_);
        requestLines_.push_back(requestLine);
    }
    // Checks run in this order: refuseAll wins over missing credentials, which wins over a
    // malformed request line.
    if (refusing_) {
        client.send(shortAnswer("HTTP/1.1 403 Forbidden"));
        return;
    }
    if (!authorised(*head)) {
        client.send(shortAnswer("HTTP/1.1 407 Proxy Authentication Required",
                                "Proxy-Authenticate: Basic realm=\"test proxy\""));
        return;
    }
    const std::size_t methodEnd = requestLine.find(' ');
    const std::size_t targetEnd = requestLine.find(' ', methodEnd + 1);
    if (methodEnd == std::string::npos || targetEnd == std::string::npos) {
        client.send(shortAnswer("HTTP/1.1 400 Bad Request"));
        return;
    }
    const std::string method = requestLine.substr(0, methodEnd);
    const std::string target = requestLine.substr(methodEnd + 1, targetEnd - methodEnd - 1);
    const std::string version = requestLine.substr(targetEnd + 1);

    std::string authority;
    std::string path;
    if (method == "CONNECT") {
        authority = target;
    } else if (target.rfind("http://", 0) == 0) {
        const std::size_t pathStart = target.find('/', std::strlen("http://"));
        authority = target.substr(std::strlen("http://"), pathStart - std::strlen("http://"));
        path = pathStart == std::string::npos ? "/" : target.substr(pathStart);
    } else {
        client.send(shortAnswer("HTTP/1.1 400 Bad Request"));
        return;
    }
    const auto [host, port] = splitAuthority(authority, method == "CONNECT" ? "443" : "80");
    const int upstreamFd = connectTo(host, port);
    if (upstreamFd < 0) {
        client.send(shortAnswer("HTTP/1.1 502 Bad Gateway"));
        return;
    }
    // Tracked so the destructor can shut the upstream socket as well.
    track(upstreamFd, true);
    const Peer upstream(upstreamFd, stopping_);

    if (method == "CONNECT") {
        // back captures locals by reference, and they stay valid because it is joined before this
        // block ends. Shutting the other socket makes the opposite copy see a close and stop.
        if (client.send("HTTP/1.1 200 Connection established\r\n\r\n")) {
            // Upstream's side on a thread of its own; either side closing ends both.
            std::thread back([&] {
                std::string none;
                upstream.copyTo(client, none, std::nullopt);
                ::shutdown(clientFd, SHUT_RDWR);
            });
            client.copyTo(upstream, pending, std::nullopt);
            ::shutdown(upstreamFd, SHUT_RDWR);
            back.join();
        }
        track(upstreamFd, false);
        return;
    }

    // Origin form, without the proxy's own headers; one request per connection.
    std::string forwarded = method + " " + path + " " + version + "\r\n";
    // The head ends in "\r\n\r\n", so stopping two bytes short skips the final blank line. The
    // proxy's own headers and Connection are dropped, and "Connection: close" replaces them.
    std::size_t lineStart = head->find("\r\n") + 2;
    while (lineStart < head->size() - 2) {
        const std::size_t lineEnd = head->find("\r\n", lineStart);
        const std::string line = head->substr(lineStart, lineEnd - lineStart);
        const std::string name = lower(line.substr(0, line.find(':')));
        if (name != "proxy-authorization" && name != "proxy-connection" && name != "connection")
            forwarded += line + "\r\n";
        lineStart = lineEnd + 2;
    }
    forwarded += "Connection: close\r\n\r\n";
    // A non-numeric Content-Length makes stoul throw, and serve catches it, ending only this
    // connection.
    const std::size_t bodyBytes = std::stoul(header(*head, "Content-Length").value_or("0"));
    // The answer as its framing says: exactly its Content-Length, else until the server closes.
    const auto relay = [&] {
        // The first failed step ends the relay without answering further.
        if (!upstream.send(forwarded) || !client.copyTo(upstream, pending, bodyBytes))
            return;
        std::string answerPending;
        const std::optional<std::string> answerHead = upstream.readHead(answerPending);
        if (!answerHead || !client.send(*answerHead))
            return;
        // The status is the number after the status line's first space; "HTTP/1.1 204 No Content"
        // gives 204.
        const int status = std::atoi(answerHead->c_str() + answerHead->find(' ') + 1);
        // These answers carry no body, even when they state a Content-Length.
        if (method == "HEAD" || status == kNoContent || status == kNotModified)
            return;
        const auto length = header(*answerHead, "Content-Length");
        // Without Content-Length the copy runs until upstream closes, which the forwarded
        // "Connection: close" asks it to do.
        upstream.copyTo(client, answerPending,
                        length ? std::optional(std::size_t(std::stoul(*length))) : std::nullopt);
    };
    relay();
    // Only the upstream socket is released here; serve releases the client socket after handle
    // returns.
    track(upstreamFd, false);
}

} // namespace kb::test
