#pragma once

#include "tests/support/TempDir.h"

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <sys/types.h>

namespace kb::test {

// The content server executable run as a child process. Construction waits (bounded) for
// its first stdout line and takes the port from it; a run that ends instead (a bad command
// line) is kept for exitCode(). The destructor stops a live server, by force if it must.
class ServerProcess {
public:
    static constexpr std::chrono::milliseconds kStartWaitMs{10000};
    static constexpr std::chrono::milliseconds kStopWaitMs{5000};

    explicit ServerProcess(const std::vector<std::string>& arguments);
    ~ServerProcess();
    ServerProcess(const ServerProcess&) = delete;
    ServerProcess& operator=(const ServerProcess&) = delete;

    bool listening() const { return port_ != 0; }
    std::uint16_t port() const { return port_; }
    const std::string& firstLine() const { return firstLine_; }
    pid_t pid() const { return pid_; }

    // Asks the server to stop (SIGTERM) and waits; the exit code, or -signal when it died
    // of a signal, or nothing when it had to be killed.
    std::optional<int> stop();
    // For runs that end by themselves.
    std::optional<int> waitForExit(std::chrono::milliseconds waitMs = kStopWaitMs);
    // Everything the server wrote to stderr so far.
    std::string log() const;

private:
    TempDir dir_;
    pid_t pid_ = -1;
    int stdoutFd_ = -1;
    std::optional<int> exit_;
    std::string firstLine_;
    std::uint16_t port_ = 0;
};

} // namespace kb::test
