#include "common/ProcessClock.h"

#include <ctime>
#include <fstream>
#include <sstream>
#include <string>

#include <unistd.h>

namespace kb {

namespace {
// The process's start time among the fields after its name in /proc/self/stat, in clock ticks
// since boot.
constexpr int kStartTimeField = 19;
constexpr double kMsPerSecond = 1000.0;
constexpr double kNsPerMs = 1e6;
} // namespace

std::int64_t msSinceProcessStart() {
    std::ifstream stat("/proc/self/stat");
    std::string line;
    timespec now{};
    if (!std::getline(stat, line) || ::clock_gettime(CLOCK_BOOTTIME, &now) != 0)
        return -1;
    // The name is in brackets and may itself hold spaces and brackets.
    std::istringstream fields(line.substr(line.rfind(')') + 2));
    std::string field;
    for (int i = 0; i <= kStartTimeField; ++i)
        if (!(fields >> field))
            return -1;
    const double startMs = std::stod(field) * kMsPerSecond / static_cast<double>(::sysconf(_SC_CLK_TCK));
    return static_cast<std::int64_t>(static_cast<double>(now.tv_sec) * kMsPerSecond +
                                     static_cast<double>(now.tv_nsec) / kNsPerMs - startMs);
}

} // namespace kb
