#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace kb::bench {

// Each benchmark prints its results as rows of one Markdown table
// (figure | measured | goal | met?); tools/bench.sh prints the header once.
void printRow(const std::string& figure, const std::string& measured, const std::string& goal,
              std::optional<bool> met);

// A row that could not be measured: it says why, and the bench ends with a failure
// (exitStatus), since a figure left out would pass unnoticed.
void printUnmeasuredRow(const std::string& figure, const std::string& why, const std::string& goal);
// 1 once a row could not be measured, else 0.
int exitStatus();

double median(std::vector<double> values);
// "median unit (min–max)", as rows over several passes show them.
std::string medianAndRange(const std::vector<double>& values, int decimals, const std::string& unit);
// Nearest-rank percentile, p in (0, 100].
double percentile(std::vector<double> values, double p);
std::string fixed(double value, int decimals);
// part as a share of whole, "12.5%"; "n/a" when whole is 0.
std::string percentOf(double part, double whole);

// A fresh folder under the system's temporary folder, removed with its contents at the end.
class ScratchDir {
public:
    ScratchDir();
    ~ScratchDir();
    ScratchDir(const ScratchDir&) = delete;
    ScratchDir& operator=(const ScratchDir&) = delete;
    const std::filesystem::path& path() const { return path_; }

private:
    std::filesystem::path path_;
};

struct ProcessResult {
    int exitCode = -1; // -1: killed, timed out or could not start
    std::string output;
    std::chrono::duration<double> elapsed{};
};

// Runs a program (looked up in PATH) and waits for it at most `limit`; a program still running
// then is killed. Standard output is captured; standard error goes to ours.
ProcessResult runProcess(const std::vector<std::string>& argv, std::chrono::seconds limit);

// Work measured in a fresh process, so that nothing the bench did before raises its peak RSS:
// the bench runs itself again with `args`, and that process (the child) prints its figures with
// printFigure on standard output, which runFresh reads back.
void printFigure(const std::string& name, double value);

struct FreshRun {
    std::map<std::string, double> figures;
    // Why the child gave no figures ("exit 1", "killed or out of time"); empty when it did.
    std::string failure;
    std::chrono::duration<double> elapsed{};

    // The figure the child printed under `name`; throws when it printed none.
    double figure(const std::string& name) const;
};

FreshRun runFresh(const std::vector<std::string>& args, std::chrono::seconds limit);

// Appends value's lowest `bytes` bytes, little end first, as WAV files keep numbers.
void appendLittleEndian(std::string& out, std::uint32_t value, int bytes);

enum class WavSamples { Int16, Float32 };
// The header of a WAV file whose dataBytes of interleaved samples follow it.
std::string wavHeader(WavSamples samples, int channels, int rateHz, std::uint32_t dataBytes);

// Peak resident set size of this process so far, in KiB (VmHWM).
std::uint64_t peakRssKiB();
// Resident set size now, in KiB (VmRSS).
std::uint64_t residentKiB();
// Starts the peak over from the size now, so peakRssKiB() covers what follows; throws when the
// system cannot.
void resetPeakRss();

// Checks size and content of a file the bench server sent; an empty text means it is right.
std::string checkDownloadedFile(const std::filesystem::path& path, std::uint64_t expectedBytes);

} // namespace kb::bench
