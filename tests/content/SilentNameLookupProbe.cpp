// A stop asked for while the name of the server is being looked up must end the request at
// once, even when the nameserver never answers. Such a nameserver is made here: in a private
// network and mount namespace, /etc/resolv.conf points at a socket on 127.0.0.1:53 that reads
// nothing. Needs root (or the right to make namespaces); elsewhere it says so and is skipped.
#include "content/HttpClient.h"
#include "content/HttpError.h"
#include "content/MemorySink.h"

#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <stop_token>
#include <string>
#include <thread>

#include <arpa/inet.h>
#include <net/if.h>
#include <netinet/in.h>
#include <sched.h>
#include <sys/ioctl.h>
#include <sys/mount.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

using namespace std::chrono_literals;

constexpr int kSkipped = 77;
constexpr auto kStopAfter = 300ms;
constexpr auto kMostForTheStop = 1s;

int skip(const std::string& why) {
    std::printf("skipped: %s\n", why.c_str());
    return kSkipped;
}

bool bindOver(const std::string& text, const char* target) {
    char name[] = "/tmp/kb-silent-dns-XXXXXX";
    const int fd = mkstemp(name);
    if (fd < 0)
        return false;
    const bool written = write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
    close(fd);
    const bool bound = written && mount(name, target, nullptr, MS_BIND, nullptr) == 0;
    unlink(name);
    return bound;
}

bool loopbackUp() {
    const int fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    ifreq request{};
    std::strncpy(request.ifr_name, "lo", IFNAMSIZ - 1);
    bool up = fd >= 0 && ioctl(fd, SIOCGIFFLAGS, &request) == 0;
    request.ifr_flags |= IFF_UP;
    up = up && ioctl(fd, SIOCSIFFLAGS, &request) == 0;
    close(fd);
    return up;
}

// A nameserver that takes every question and answers none.
int silentNameserver() {
    const int fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(53);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (fd < 0 || bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0)
        return -1;
    return fd;
}

} // namespace

int main() {
    if (unshare(CLONE_NEWNS | CLONE_NEWNET) != 0)
        return skip(std::string("no private namespaces here (") + std::strerror(errno) + ")");
    if (mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
        !bindOver("nameserver 127.0.0.1\noptions timeout:30 attempts:5\n", "/etc/resolv.conf") ||
        !bindOver("hosts: files dns\n", "/etc/nsswitch.conf"))
        return skip(std::string("cannot put a resolver of its own in place (") + std::strerror(errno) + ")");
    if (!loopbackUp() || silentNameserver() < 0)
        return skip("cannot listen on 127.0.0.1:53 in the private network");

    std::stop_source stop;
    kb::HttpClient client(kb::HttpClientOptions::background(stop.get_token()));
    std::jthread stopper([&] {
        std::this_thread::sleep_for(kStopAfter);
        stop.request_stop();
    });
    const auto started = std::chrono::steady_clock::now();
    kb::MemorySink sink;
    std::string outcome = "succeeded";
    bool cancelled = false;
    try {
        client.get("http://lessons.kestrin-box.example/index.txt", sink);
    } catch (const kb::HttpError& e) {
        outcome = e.what();
        cancelled = e.cancelled();
    }
    const auto tookMs =
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - started);
    const bool passed = cancelled && tookMs < kStopAfter + kMostForTheStop;
    std::printf("stop at %lld ms during the lookup, the request ended after %lld ms: %s\n",
                static_cast<long long>(kStopAfter.count()), static_cast<long long>(tookMs.count()),
                outcome.c_str());
    std::printf("%d passed, %d failed\n", passed ? 1 : 0, passed ? 0 : 1);
    return passed ? 0 : 1;
}
