#include "tests/server/ProcessMemory.h"

#include <charconv>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <system_error>

#include <unistd.h>

namespace kb::test {

namespace {

// The kernel keeps a program's name to this many bytes.
constexpr std::size_t kCommBytes = 15;

std::optional<pid_t> numberName(const std::string& name) {
    pid_t value = 0;
    const auto [end, ec] = std::from_chars(name.data(), name.data() + name.size(), value);
    if (ec != std::errc() || end != name.data() + name.size())
        return std::nullopt;
    return value;
}

} // namespace

std::optional<ProcessMemory> ProcessMemory::onlyChildNamed(std::string_view name) {
    const std::string_view wanted = name.substr(0, kCommBytes);
    const pid_t self = ::getpid();
    std::optional<pid_t> found;
    std::error_code ec;
    for (const auto& entry : std::filesystem::directory_iterator("/proc", ec)) {
        const auto pid = numberName(entry.path().filename().string());
        if (!pid)
            continue;
        std::ifstream in(entry.path() / "stat");
        const std::string stat{std::istreambuf_iterator<char>(in), {}};
        // "PID (NAME) STATE PPID ...": the name may hold spaces and parentheses itself.
        const std::size_t open = stat.find('(');
        const std::size_t close = stat.rfind(')');
        if (open == std::string::npos || close == std::string::npos || close < open)
            continue;
        std::istringstream rest(stat.substr(close + 1));
        std::string state;
        pid_t parent = 0;
        if (!(rest >> state >> parent) || parent != self)
            continue;
        if (std::string_view(stat).substr(open + 1, close - open - 1) != wanted)
            continue;
        if (found)
            return std::nullopt;
        found = pid;
    }
    if (!found)
        return std::nullopt;
    return ProcessMemory(*found);
}

std::optional<std::uint64_t> ProcessMemory::peakKiB() const {
    return statusKiB("VmHWM:");
}

std::optional<std::uint64_t> ProcessMemory::residentKiB() const {
    return statusKiB("VmRSS:");
}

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
