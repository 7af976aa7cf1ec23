// Download throughput of kb::HttpClient into a kb::FileSink against curl, plain and TLS, from
// one loopback server; the peak memory of a large download against a small one, and of a
// long refresh list against a short one.
#include "bench/BenchServer.h"
#include "bench/BenchSupport.h"
#include "content/FileSink.h"
#include "content/HttpClient.h"
#include "content/PageRefresher.h"
#include "content/ResumableDownload.h"
#include "content/TlsContext.h"
#include "content/TextLines.h"
#include "tests/support/LoopbackServer.h"
#include "tests/support/TestPki.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <exception>
#include <iostream>
#include <string>
#include <vector>

#include <fcntl.h>
#include <unistd.h>

using namespace kb;
using namespace kb::bench;

namespace {

constexpr std::uint64_t kMiB = 1024 * 1024;
constexpr std::uint64_t kThroughputBytes = 256 * kMiB;
constexpr std::uint64_t kSmallBytes = 16 * kMiB;
constexpr std::uint64_t kLargeBytes = 1024 * kMiB;
constexpr int kRepeats = 5;
constexpr double kThroughputGoal = 0.95;
constexpr double kRssGrowthGoalMiB = 32;
constexpr std::chrono::seconds kProcessLimit{300};
constexpr std::chrono::milliseconds kConnectTimeoutMs{10000};
constexpr std::chrono::milliseconds kIdleTimeoutMs{30000};
constexpr int kShortListLines = 1000;
constexpr int kLongListLines = 1000000;
// Empty lines end in CR LF, as the server's lines do.
constexpr std::size_t kEmptyLineBytes = 2;
constexpr double kListGrowthGoal = 4; // times the list's size
// The refresher retries a list it cannot fetch without end; a child still running then has failed.
constexpr std::chrono::seconds kRefreshLimit{60};
// What a fresh process that downloads or refreshes reports.
const std::string kPeakRssFigure = "peak_rss_kib";

HttpClientOptions benchOptions() {
    HttpClientOptions options;
    options.connectTimeoutMs = kConnectTimeoutMs;
    options.idleReadTimeoutMs = kIdleTimeoutMs;
    return options;
}

// Where the body goes: the plain streaming sink, or the resumable one the window uses.
enum class Sink { File, Resumable };

const char* sinkName(Sink sink) {
    return sink == Sink::File ? "FileSink" : "ResumableDownload";
}

// One download with the program's client: stream into a file beside the target and put it
// in place when complete.
void clientDownload(const std::string& url, const std::string& caFile, const std::filesystem::path& target,
                    Sink kind) {
    HttpClient client(benchOptions());
    if (!caFile.empty())
        client.setTls(TlsContext::create(std::filesystem::path(caFile)));
    if (kind == Sink::File) {
        FileSink sink(target);
        client.get(url, sink);
        sink.commit();
    } else {
        ResumableDownload sink(target, url);
        client.get(url, sink, sink.requestHeaders());
        sink.finish();
    }
}

double secondsSince(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// The program syncs a finished file before it puts it in place, so that a crash cannot leave
// a half-written one; curl does not. Its file gets the same sync, timed, so both figures are
// for a file safely on disk.
double syncSeconds(const std::filesystem::path& file) {
    const auto start = std::chrono::steady_clock::now();
    const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd >= 0) {
        ::fsync(fd);
        ::close(fd);
    }
    return secondsSince(start);
}

// Median MB/s of the client and of curl for one address, run alternately so that neither
// profits from a warmer machine.
void compareThroughput(const std::string& label, const std::string& url, const std::string& caFile,
                       const ScratchDir& dir, Sink kind) {
    std::vector<double> client;
    std::vector<double> curl;
    std::string problem;
    const auto target = dir.path() / "download.bin";
    const double megabytes = static_cast<double>(kThroughputBytes) / 1e6;
    for (int i = 0; i < kRepeats && problem.empty(); ++i) {
        // curl's own transfer time, so its process start is not held against it.
        std::vector<std::string> argv{"curl", "-sS",           "--fail", "--max-time",    "300",
                                      "-w",   "%{time_total}", "-o",     target.string(), url};
        if (!caFile.empty())
            argv.insert(argv.begin() + 1, {"--cacert", caFile});
        const ProcessResult run = runProcess(argv, kProcessLimit);
        if (run.exitCode != 0)
            problem = "curl failed (" + std::to_string(run.exitCode) + ")";
        else if (const std::string bad = checkDownloadedFile(target, kThroughputBytes); !bad.empty())
            problem = "curl: " + bad;
        else
            curl.push_back(megabytes / (std::stod(run.output) + syncSeconds(target)));
        std::filesystem::remove(target);

        const auto start = std::chrono::steady_clock::now();
        try {
            clientDownload(url, caFile, target, kind);
            const double seconds = secondsSince(start);
            if (const std::string bad = checkDownloadedFile(target, kThroughputBytes); !bad.empty())
                problem = "client: " + bad;
            else
                client.push_back(megabytes / seconds);
        } catch (const std::exception& e) {
            problem = std::string("client: ") + e.what();
        }
        std::filesystem::remove(target);
    }
    const std::string figure = "download throughput, synced to disk, " + label + ": kb::HttpClient → " +
                               sinkName(kind) + " vs `curl -o` + fsync (256 MiB, median of " +
                               std::to_string(kRepeats) + ")";
    if (!problem.empty()) {
        printRow(figure, "failed: " + problem, "≥ 0.95× curl", false);
        return;
    }
    const double ratio = median(client) / median(curl);
    printRow(figure,
             fixed(ratio, 2) + "× (" + fixed(median(client), 0) + " vs " + fixed(median(curl), 0) + " MB/s)",
             "≥ 0.95× curl", ratio >= kThroughputGoal);
}

// Peak RSS of a fresh process that downloads `bytes`; 0 when it failed.
std::uint64_t childPeakKiB(const std::string& url, const std::string& caFile, const ScratchDir& dir,
                           std::uint64_t bytes, Sink kind) {
    const auto target = dir.path() / "rss.bin";
    const FreshRun run = runFresh(
        {"--rss-child", url, caFile.empty() ? "-" : caFile, target.string(), sinkName(kind)}, kProcessLimit);
    const std::string bad = checkDownloadedFile(target, bytes);
    std::filesystem::remove(target);
    if (!run.failure.empty() || !bad.empty()) {
        std::cerr << "rss child failed: " << run.failure << " " << bad << "\n";
        return 0;
    }
    return std::uint64_t(run.figure(kPeakRssFigure));
}

void compareRss(const std::string& label, const BenchServer& server, const std::string& caFile,
                const ScratchDir& dir, Sink kind) {
    const auto small =
        childPeakKiB(server.url("/file/" + std::to_string(kSmallBytes)), caFile, dir, kSmallBytes, kind);
    const auto large =
        childPeakKiB(server.url("/file/" + std::to_string(kLargeBytes)), caFile, dir, kLargeBytes, kind);
    const std::string figure = "peak RSS growth, " + label + ", " + sinkName(kind) +
                               ": 1 GiB download vs 16 MiB (fresh process each)";
    if (small == 0 || large == 0) {
        printRow(figure, "failed", "≤ 32 MiB", false);
        return;
    }
    // Page-granular noise can make the difference a hair below zero; that is no growth.
    const double growthMiB =
        std::max(0.0, (static_cast<double>(large) - static_cast<double>(small)) / 1024.0);
    printRow(figure,
             fixed(growthMiB, 1) + " MiB (" + fixed(static_cast<double>(small) / 1024.0, 1) + " → " +
                 fixed(static_cast<double>(large) / 1024.0, 1) + " MiB)",
             "≤ 32 MiB", growthMiB <= kRssGrowthGoalMiB);
}

int rssChild(const std::string& url, const std::string& caFile, const std::string& target,
             const std::string& sink) {
    try {
        clientDownload(url, caFile == "-" ? std::string() : caFile, target,
                       sink == sinkName(Sink::File) ? Sink::File : Sink::Resumable);
    } catch (const std::exception& e) {
        std::cerr << "download failed: " << e.what() << "\n";
        return 1;
    }
    printFigure(kPeakRssFigure, double(peakRssKiB()));
    return 0;
}

// What a refresh of a list of empty lines cost a fresh process: its peak RSS, and the lines
// it logged. peakKiB is 0 when it failed.
struct RefreshRun {
    std::uint64_t peakKiB = 0;
    std::size_t logLines = 0;
};

RefreshRun refreshRun(const test::LoopbackServer& server, const ScratchDir& dir, int lines) {
    const auto folder = dir.path() / ("refresh-" + std::to_string(lines));
    const FreshRun run = runFresh(
        {"--refresh-child", server.url("/" + std::to_string(lines)), folder.string()}, kRefreshLimit);
    std::error_code ec;
    const auto listBytes = std::filesystem::file_size(folder / PageRefresher::kRefreshListFile, ec);
    if (!run.failure.empty() || ec || listBytes != kEmptyLineBytes * lines) {
        std::cerr << "refresh child failed: " << run.failure << "\n";
        return {};
    }
    return {std::uint64_t(run.figure(kPeakRssFigure)), splitLines(readFileBytes(folder / "log.txt")).size()};
}

// A list of a million empty lines once cost hundreds of MiB and a log line each; walked line
// by line it costs a few times its own size, and the log stays short.
void compareRefreshRss(const ScratchDir& dir) {
    const test::LoopbackServer server(test::LoopbackServer::route([](const std::string& target) {
        std::string list;
        for (int i = std::stoi(target.substr(1)); i > 0; --i)
            list += "\r\n";
        return test::LoopbackServer::response("HTTP/1.1 200 OK", list);
    }));
    const RefreshRun small = refreshRun(server, dir, kShortListLines);
    const RefreshRun large = refreshRun(server, dir, kLongListLines);
    const double listMiB = static_cast<double>(kEmptyLineBytes * kLongListLines) / kMiB;
    const std::string figure = "peak RSS growth of a page refresh: list of 1 000 000 empty lines (" +
                               fixed(listMiB, 1) + " MiB) vs 1 000 (fresh process each)";
    const std::string goal = "≤ " + fixed(kListGrowthGoal, 0) + "× the list";
    if (small.peakKiB == 0 || large.peakKiB == 0) {
        printRow(figure, "failed", goal, false);
        return;
    }
    const double growthMiB =
        std::max(0.0, (static_cast<double>(large.peakKiB) - static_cast<double>(small.peakKiB)) / 1024.0);
    printRow(figure,
             fixed(growthMiB, 1) + " MiB (" + fixed(growthMiB / listMiB, 1) + "× the list), " +
                 std::to_string(large.logLines) + " log lines",
             goal, growthMiB <= kListGrowthGoal * listMiB);
}

int refreshChild(const std::string& base, const std::filesystem::path& folder) {
    std::filesystem::create_directories(folder);
    if (!std::freopen((folder / "log.txt").c_str(), "w", stderr))
        return 1;
    PageRefresher refresher(folder / "data", folder, ThreadSettings{base, TlsContext::create(std::nullopt)});
    refresher.start();
    refresher.join();
    printFigure(kPeakRssFigure, double(peakRssKiB()));
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    if (argc == 6 && std::strcmp(argv[1], "--rss-child") == 0)
        return rssChild(argv[2], argv[3], argv[4], argv[5]);
    if (argc == 4 && std::strcmp(argv[1], "--refresh-child") == 0)
        return refreshChild(argv[2], argv[3]);
    try {
        ScratchDir dir;
        test::TestPki pki("Kestrin Bench CA");
        const auto identity = pki.issueServer({"localhost"}, {"127.0.0.1"});
        const std::string caFile = (dir.path() / "ca.pem").string();
        pki.writeCaFile(caFile);
        BenchServer plain;
        BenchServer tls(BenchServer::Tls{identity.certificatePem, identity.privateKeyPem});
        const std::string path = "/file/" + std::to_string(kThroughputBytes);

        compareThroughput("plain HTTP", plain.url(path), "", dir, Sink::File);
        compareThroughput("TLS", tls.url(path), caFile, dir, Sink::File);
        // The window stores audio through the resumable sink; the same figure for its path.
        compareThroughput("plain HTTP", plain.url(path), "", dir, Sink::Resumable);
        compareThroughput("TLS", tls.url(path), caFile, dir, Sink::Resumable);

        compareRss("plain HTTP", plain, "", dir, Sink::File);
        compareRss("TLS", tls, caFile, dir, Sink::File);
        compareRss("plain HTTP", plain, "", dir, Sink::Resumable);
        compareRefreshRss(dir);
    } catch (const std::exception& e) {
        std::cerr << "download bench: " << e.what() << "\n";
        return 1;
    }
    return 0;
}
