/*
 * Reads a process's memory figures from the labelled lines of its /proc status file: VmHWM for the
 * peak and VmRSS for the resident size.
 */
#include "tests/server/ProcessMemory.h"

#include <fstream>
#include <string>

namespace kb::test {

std::optional<std::uint64_t> ProcessMemory::peakKiB() const {
    return statusKiB("VmHWM:");
}

std::optional<std::uint64_t> ProcessMemory::residentKiB() const {
    return statusKiB("VmRSS:");
}

// The label must start the line. stoull skips the blanks and stops at " kB", so "VmRSS:  1234 kB"
// gives 1234. A missing file or label gives nullopt.
std::optional<std::uint64_t> ProcessMemory::statusKiB(std::string_view field) const {
    std::ifstream status("/proc/" + std::to_string(pid_) + "/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind(field, 0) == 0)
            return std::stoull(line.substr(field.size()));
    }
    return std::nullopt;
}

} // namespace kb::test
