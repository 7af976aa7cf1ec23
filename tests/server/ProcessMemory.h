#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include <sys/types.h>

namespace kb::test {

// The memory figures of another process, read from /proc/PID/status, for checks on what a
// server holds under load.
class ProcessMemory {
public:
    explicit ProcessMemory(pid_t pid)
        : pid_(pid) {}

    pid_t pid() const { return pid_; }
    // VmHWM and VmRSS; nothing once the process is gone.
    std::optional<std::uint64_t> peakKiB() const;
    std::optional<std::uint64_t> residentKiB() const;

private:
    std::optional<std::uint64_t> statusKiB(std::string_view field) const;

    pid_t pid_;
};

} // namespace kb::test
