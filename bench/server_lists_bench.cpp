// Peak memory of the bundled content server while many clients ask for a large list and never
// read the answer: the catalogue list as it is, and the refresh list with another Host name
// from each client, so that every answer carries a base address of its own.
#include "bench/BenchSupport.h"
#include "tests/server/PeerSocket.h"
#include "tests/server/ProcessMemory.h"
#include "tests/server/TestHttpClient.h"
#include "tests/support/ServerProcess.h"

#include <chrono>
#include <cstdint>
#include <exception>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

using namespace kb;
using namespace kb::bench;

namespace {

namespace fs = std::filesystem;

constexpr std::uint64_t kKiB = 1024;
constexpr std::uint64_t kMiB = 1024 * kKiB;
constexpr std::uint64_t kListBytes = 8 * kMiB;
constexpr int kUnreadPeers = 60;
constexpr double kGrowthGoalMiB = 64;
constexpr const char* kLoopback = "127.0.0.1";

// Numbered lines of the given shape ("#" stands for the number) up to about `bytes`.
std::string listOf(std::uint64_t bytes, std::string_view shape) {
    std::string text = "\xEF\xBB\xBF";
    for (int number = 1; text.size() < bytes; ++number) {
        std::string line(shape);
        for (std::size_t at = line.find('#'); at != std::string::npos; at = line.find('#'))
            line.replace(at, 1, std::to_string(number));
        text += line;
    }
    return text;
}

// Peak RSS growth of a fresh server, in MiB, from idle until every peer has the start of its
// answer to target waiting unread.
double unreadGrowthMiB(const fs::path& root, const std::string& target, bool hostPerPeer) {
    test::ServerProcess server({"--root", root.string(), "--port", "0"});
    if (!server.listening()) {
        std::cerr << server.log();
        throw std::runtime_error("the server did not start");
    }
    const test::ProcessMemory memory(server.pid());
    const auto idleKiB = memory.peakKiB();

    const std::string port = std::to_string(server.port());
    std::vector<test::PeerSocket> peers;
    peers.reserve(kUnreadPeers);
    for (int i = 0; i < kUnreadPeers; ++i) {
        peers.emplace_back(kLoopback, server.port());
        if (!peers.back().connected())
            throw std::runtime_error("cannot connect to the server");
        const std::string host = hostPerPeer ? "peer-" + std::to_string(i) + ".example.test:" + port
                                             : std::string(kLoopback) + ":" + port;
        peers.back().send("GET " + target + " HTTP/1.1\r\nHost: " + host + "\r\n\r\n");
    }
    for (test::PeerSocket& peer : peers) {
        if (!peer.answerArrives()) {
            std::cerr << server.log();
            throw std::runtime_error("no answer to " + target + " within " +
                                     std::to_string(test::TestHttpClient::kWaitMs.count()) + " ms");
        }
    }
    const auto peakKiB = memory.peakKiB();
    if (!idleKiB || !peakKiB)
        throw std::runtime_error("the server's memory cannot be read");
    return static_cast<double>(*peakKiB - *idleKiB) / kKiB;
}

} // namespace

int main() {
    const std::string figure = "content server: peak RSS growth while " + std::to_string(kUnreadPeers) +
                               " clients leave an 8 MiB list unread, catalogue / refresh list (another "
                               "Host name from each)";
    const std::string goal = "≤ " + fixed(kGrowthGoalMiB, 0) + " MiB";
    try {
        ScratchDir dir;
        const fs::path root = dir.path() / "course";
        fs::create_directories(root);
        std::ofstream(root / "index.txt", std::ios::binary) << listOf(kListBytes, "1|#|0|Lesson #\r\n");
        std::ofstream(root / "updatehtml.txt", std::ios::binary)
            << listOf(kListBytes, "pages/#.html|{BASE}/files/#.html\r\n");
        // As lists that have sat in place a while.
        for (const char* name : {"index.txt", "updatehtml.txt"})
            fs::last_write_time(root / name, fs::file_time_type::clock::now() - std::chrono::hours(1));

        const double catalogue = unreadGrowthMiB(root, "/index.php", false);
        const double refresh = unreadGrowthMiB(root, "/updatehtml.php", true);
        printRow(figure, fixed(catalogue, 1) + " / " + fixed(refresh, 1) + " MiB", goal,
                 catalogue <= kGrowthGoalMiB && refresh <= kGrowthGoalMiB);
    } catch (const std::exception& e) {
        printRow(figure, std::string("failed: ") + e.what(), goal, false);
        return 1;
    }
    return 0;
}
