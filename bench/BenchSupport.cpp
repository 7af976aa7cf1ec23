/*
 * Support for the benchmarks: Markdown result rows with a process-wide flag for rows left
 * unmeasured, small statistics and number formatting, a scratch folder, and runProcess, which
 * spawns a program, captures its standard output and enforces a time limit. runFresh runs this
 * executable again through runProcess and collects the "kb-figure" lines the child prints with
 * printFigure. The rest writes WAV headers, reads memory figures from /proc/self, and checks
 * downloaded files against BenchServer's pattern.
 */
#include "bench/BenchSupport.h"

#include "bench/BenchServer.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <string_view>
#include <thread>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

// Passed to posix_spawnp so the child inherits this environment.
extern char** environ;

namespace kb::bench {

namespace {
constexpr std::size_t kCheckBlockBytes = 1 << 20;
constexpr int kPollSliceMs = 20;
// What starts a figure line of a fresh process; other lines it prints are left alone.
constexpr std::string_view kFigureMark = "kb-figure ";
// Set by the first unmeasured row and never cleared.
bool g_unmeasured = false;
} // namespace

void printRow(const std::string& figure, const std::string& measured, const std::string& goal,
              std::optional<bool> met) {
    // No verdict prints a dash; a failed goal is bold.
    const char* verdict = !met ? "—" : *met ? "yes" : "**no**";
    std::printf("| %s | %s | %s | %s |\n", figure.c_str(), measured.c_str(), goal.c_str(), verdict);
    std::fflush(stdout);
}

void printUnmeasuredRow(const std::string& figure, const std::string& why, const std::string& goal) {
    g_unmeasured = true;
    // An unmeasured row is also reported as not met.
    printRow(figure, "not measured: " + why, goal, false);
}

int exitStatus() {
    return g_unmeasured ? 1 : 0;
}

std::string medianAndRange(const std::vector<double>& values, int decimals, const std::string& unit) {
    if (values.empty())
        return "none";
    const auto [low, high] = std::minmax_element(values.begin(), values.end());
    return fixed(median(values), decimals) + unit + " (" + fixed(*low, decimals) + "–" +
           fixed(*high, decimals) + ")";
}

double median(std::vector<double> values) {
    if (values.empty())
        return NAN;
    std::sort(values.begin(), values.end());
    const std::size_t mid = values.size() / 2;
    // An even count averages the middle pair: {1, 2, 3, 4} gives 2.5.
    return values.size() % 2 ? values[mid] : (values[mid - 1] + values[mid]) / 2;
}

double percentile(std::vector<double> values, double p) {
    if (values.empty())
        return NAN;
    std::sort(values.begin(), values.end());
    // p = 90 of 10 values is rank 9, values[8]; p = 95 rounds up to rank 10; the clamp keeps p at
    // 0 or below on the smallest.
    const auto rank = static_cast<std::size_t>(std::ceil(p / 100.0 * static_cast<double>(values.size())));
    return values[std::clamp<std::size_t>(rank, 1, values.size()) - 1];
}

std::string fixed(double value, int decimals) {
    std::ostringstream out;
    out.setf(std::ios::fixed);
    out.precision(decimals);
    out << value;
    return out.str();
}

std::string percentOf(double part, double whole) {
    return whole > 0 ? fixed(100.0 * part / whole, 1) + "%" : "n/a";
}

ScratchDir::ScratchDir() {
    // mkdtemp replaces the XXXXXX in place, hence the writable string.
    std::string pattern = (std::filesystem::temp_directory_path() / "kb-bench-XXXXXX").string();
    if (!::mkdtemp(pattern.data()))
        throw std::runtime_error("cannot make a scratch folder");
    path_ = pattern;
}

ScratchDir::~ScratchDir() {
    std::error_code ec;
    // The error code keeps the destructor from throwing.
    std::filesystem::remove_all(path_, ec);
}

ProcessResult runProcess(const std::vector<std::string>& argv, std::chrono::seconds limit) {
    ProcessResult result;
    int out[2];
    // O_CLOEXEC closes both ends in the child on exec; only the dup2 copy on its standard output
    // stays open.
    if (::pipe2(out, O_CLOEXEC) != 0)
        return result;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
    std::vector<char*> args;
    for (const auto& a : argv)
        args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    // Timed from before the spawn, so elapsed includes start-up.
    const auto start = std::chrono::steady_clock::now();
    pid_t pid = 0;
    const int spawned = ::posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(out[1]);
    if (spawned != 0) {
        ::close(out[0]);
        return result;
    }
    const auto deadline = start + limit;
    bool open = true;
    int status = 0;
    for (;;) {
        if (open) {
            pollfd p{out[0], POLLIN, 0};
            // Short polls keep checking for exit and the deadline even while the child writes
            // nothing.
            if (::poll(&p, 1, kPollSliceMs) > 0) {
                std::array<char, 4096> data{};
                const ssize_t n = ::read(out[0], data.data(), data.size());
                if (n > 0)
                    result.output.append(data.data(), static_cast<std::size_t>(n));
                else
                    open = false;
            }
        } else {
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        // WNOHANG returns at once while the child still runs.
        const pid_t done = ::waitpid(pid, &status, WNOHANG);
        if (done == pid) {
            result.elapsed = std::chrono::steady_clock::now() - start;
            break;
        }
        // A late child is killed and reaped; exitCode stays -1.
        if (std::chrono::steady_clock::now() > deadline) {
            ::kill(pid, SIGKILL);
            ::waitpid(pid, &status, 0);
            ::close(out[0]);
            return result;
        }
    }
    // Whatever the child wrote last is still in the pipe.
    std::array<char, 4096> data{};
    // Drains what is left after exit, until end of file or an error.
    while (open) {
        const ssize_t n = ::read(out[0], data.data(), data.size());
        if (n <= 0)
            break;
        result.output.append(data.data(), static_cast<std::size_t>(n));
    }
    ::close(out[0]);
    // A child ended by a signal reports -1.
    result.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return result;
}

void printFigure(const std::string& name, double value) {
    // %.17g prints enough digits to read the double back unchanged.
    std::printf("%s%s %.17g\n", kFigureMark.data(), name.c_str(), value);
    std::fflush(stdout);
}

double FreshRun::figure(const std::string& name) const {
    const auto found = figures.find(name);
    if (found == figures.end())
        throw std::runtime_error("the fresh process gave no " + name);
    return found->second;
}

FreshRun runFresh(const std::vector<std::string>& args, std::chrono::seconds limit) {
    // The child is this same executable, found through its /proc link.
    std::vector<std::string> argv{std::filesystem::read_symlink("/proc/self/exe").string()};
    argv.insert(argv.end(), args.begin(), args.end());
    const ProcessResult result = runProcess(argv, limit);
    FreshRun run;
    run.elapsed = result.elapsed;
    if (result.exitCode != 0) {
        run.failure =
            result.exitCode < 0 ? "killed or out of time" : "exit " + std::to_string(result.exitCode);
        return run;
    }
    std::istringstream lines(result.output);
    std::string line;
    while (std::getline(lines, line)) {
        if (line.rfind(kFigureMark, 0) != 0)
            continue;
        std::istringstream fields(line.substr(kFigureMark.size()));
        std::string name;
        double value = 0;
        // Lines that do not parse are skipped; a repeated name keeps its last value.
        if (fields >> name >> value)
            run.figures[name] = value;
    }
    // A child that exits 0 without a figure still fails.
    if (run.figures.empty())
        run.failure = "no figures";
    return run;
}

void appendLittleEndian(std::string& out, std::uint32_t value, int bytes) {
    // 0x12345678 with 4 bytes appends 78 56 34 12.
    for (int i = 0; i < bytes; ++i)
        out.push_back(char((value >> (8 * i)) & 0xFF));
}

std::string wavHeader(WavSamples samples, int channels, int rateHz, std::uint32_t dataBytes) {
    constexpr std::uint16_t kPcm = 1;
    constexpr std::uint16_t kIeeeFloat = 3;
    const bool floats = samples == WavSamples::Float32;
    // A float format carries the (empty) extension size as well.
    const std::uint32_t fmtBytes = floats ? 18 : 16;
    const int sampleBytes = floats ? 4 : 2;
    std::string header = "RIFF";
    // RIFF size counts everything after its own 8 bytes; 16-bit PCM with 1000 data bytes gives 4 +
    // 24 + 1008 = 1036.
    appendLittleEndian(header, 4 + (8 + fmtBytes) + (8 + dataBytes), 4);
    header += "WAVEfmt ";
    appendLittleEndian(header, fmtBytes, 4);
    appendLittleEndian(header, floats ? kIeeeFloat : kPcm, 2);
    appendLittleEndian(header, std::uint32_t(channels), 2);
    appendLittleEndian(header, std::uint32_t(rateHz), 4);
    // Bytes per second: 16000 Hz mono 16-bit gives 32000.
    appendLittleEndian(header, std::uint32_t(rateHz * channels * sampleBytes), 4);
    appendLittleEndian(header, std::uint32_t(channels * sampleBytes), 2);
    appendLittleEndian(header, std::uint32_t(8 * sampleBytes), 2);
    if (floats)
        appendLittleEndian(header, 0, 2);
    header += "data";
    appendLittleEndian(header, dataBytes, 4);
    return header;
}

namespace {
// A "Vm...:" figure of /proc/self/status, in KiB.
std::uint64_t statusKiB(std::string_view field) {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        // Prefix match; stoull skips the spaces and stops before " kB".
        if (line.rfind(field, 0) == 0)
            return std::stoull(line.substr(field.size()));
    }
    // 0 when the field is absent.
    return 0;
}
} // namespace

std::uint64_t peakRssKiB() {
    return statusKiB("VmHWM:");
}

std::uint64_t residentKiB() {
    return statusKiB("VmRSS:");
}

void resetPeakRss() {
    // "5" resets the peak to the present size (Linux 4.0 and later).
    std::ofstream clear("/proc/self/clear_refs");
    clear << "5";
    clear.close();
    // Closing flushes the write, so a failure shows in the stream state only after close.
    if (!clear)
        throw std::runtime_error("cannot reset the peak RSS (/proc/self/clear_refs)");
}

std::string checkDownloadedFile(const std::filesystem::path& path, std::uint64_t expectedBytes) {
    std::error_code ec;
    const auto size = std::filesystem::file_size(path, ec);
    if (ec)
        return "no file";
    if (size != expectedBytes)
        return "size " + std::to_string(size) + " instead of " + std::to_string(expectedBytes);
    // Spot checks at the start of every MiB are enough to see a shifted or mixed-up stream.
    std::ifstream in(path, std::ios::binary);
    // Reads the byte at 0, 1 MiB, 2 MiB and so on; a failed read leaves c at 0.
    for (std::uint64_t offset = 0; offset < expectedBytes; offset += kCheckBlockBytes) {
        in.seekg(static_cast<std::streamoff>(offset));
        char c = 0;
        in.get(c);
        if (static_cast<unsigned char>(c) != BenchServer::byteAt(offset))
            return "wrong byte at " + std::to_string(offset);
    }
    return {};
}

} // namespace kb::bench
