// The two lists the server builds its answers from: held once per version of their file, sent
// whole with each client's base address, and never copied per client.
#include "tests/server/PeerSocket.h"
#include "tests/server/ProcessMemory.h"
#include "tests/server/TestHttpClient.h"
#include "tests/support/ServerProcess.h"
#include "tests/support/TempDir.h"

#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace kb::test {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

constexpr const char* kLoopback = "127.0.0.1";
constexpr std::uint64_t kKiB = 1024;
constexpr std::uint64_t kMiB = 1024 * kKiB;

void writeFile(const fs::path& path, const std::string& bytes) {
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << bytes;
}

// As a list that has sat in place a while.
void makeOld(const fs::path& path) {
    fs::last_write_time(path, fs::file_time_type::clock::now() - 1h);
}

// Into a new string, as replacing in place costs time in the square of a long list's size.
std::string replaceAll(const std::string& text, const std::string& from, const std::string& to) {
    std::string out;
    std::size_t done = 0;
    for (std::size_t at = text.find(from); at != std::string::npos; at = text.find(from, done)) {
        out.append(text, done, at - done).append(to);
        done = at + from.size();
    }
    return out.append(text, done);
}

// Numbered lines of the given shape ("#" stands for the number) up to at least `bytes`.
std::string listOf(std::uint64_t bytes, const std::string& shape) {
    std::string text;
    for (int number = 1; text.size() < bytes; ++number)
        text += replaceAll(shape, "#", std::to_string(number));
    return text;
}

class ServerListTest : public testing::Test {
protected:
    void TearDown() override {
        if (server) {
            EXPECT_EQ(server->stop(), 0) << server->log();
        }
    }

    void start() {
        server =
            std::make_unique<ServerProcess>(std::vector<std::string>{"--root", root.string(), "--port", "0"});
        ASSERT_TRUE(server->listening()) << server->log();
    }

    std::unique_ptr<TestHttpClient> connect() {
        auto client = std::make_unique<TestHttpClient>(server->port());
        EXPECT_TRUE(client->connected());
        return client;
    }

    TempDir dir;
    fs::path root = dir / "root";
    std::unique_ptr<ServerProcess> server;
};

// A list is sent in pieces, with the bases put in as they go: the pieces must join up
// wherever a piece ends, in the text or inside a base, for bases of any length.
TEST_F(ServerListTest, LargeRefreshListArrivesWholeWithEachClientsBase) {
    const std::string list =
        "{BASE}" + listOf(300 * kKiB, "p/#.html|{BASE}/f/#.html|{BASE}{BASE}\r\n") + "{BASE}";
    writeFile(root / "updatehtml.txt", list);
    start();
    auto client = connect();
    for (const std::string& host :
         std::vector<std::string>{client->hostHeader(), "h", "a-much-longer-name.example.test:8443"}) {
        SCOPED_TRACE(host);
        const auto response = client->get("/updatehtml.php", {}, host);
        ASSERT_TRUE(response);
        EXPECT_EQ(response->result_int(), 200);
        EXPECT_TRUE(response->body() == replaceAll(list, "{BASE}", "http://" + host));
    }
}

// However a list is changed (a new size, the same size, the same size within the same tick of
// the file's clock), the next request gets the new one; and a list gone is gone.
TEST_F(ServerListTest, ListsChangedOnDiskAreServedAtTheNextRequest) {
    struct List {
        std::string target;
        std::string file;
        bool baseReplaced;
    };
    const std::vector<List> lists{{"/index.php", "index.txt", false},
                                  {"/updatehtml.php", "updatehtml.txt", true}};
    for (const List& list : lists)
        writeFile(root / list.file, "v1|{BASE}|one\r\n");
    start();
    auto client = connect();
    for (const List& list : lists) {
        SCOPED_TRACE(list.target);
        const fs::path path = root / list.file;
        const auto served = [&] {
            const auto response = client->get(list.target);
            return response ? std::to_string(response->result_int()) + " " + response->body() : "no answer";
        };
        const auto answer = [&](const std::string& content) {
            return "200 " + (list.baseReplaced
                                 ? replaceAll(content, "{BASE}", "http://" + client->hostHeader())
                                 : content);
        };

        makeOld(path);
        EXPECT_EQ(served(), answer("v1|{BASE}|one\r\n"));
        writeFile(path, "v2|{BASE}|two\r\n");
        EXPECT_EQ(served(), answer("v2|{BASE}|two\r\n"));
        // Written again before the file's clock moved on: size and time are as they were.
        const auto sameTick = fs::last_write_time(path);
        writeFile(path, "v3|{BASE}|six\r\n");
        fs::last_write_time(path, sameTick);
        EXPECT_EQ(served(), answer("v3|{BASE}|six\r\n"));
        EXPECT_EQ(served(), answer("v3|{BASE}|six\r\n"));
        fs::remove(path);
        EXPECT_EQ(served().substr(0, 4), "404 ");
        writeFile(path, "v4|{BASE}|a longer one\r\n");
        EXPECT_EQ(served(), answer("v4|{BASE}|a longer one\r\n"));
    }
}

// Clients that ask for a large list and never read the answer must not make the server hold a
// copy each: the lists are held once, and each connection holds one piece of its answer.
TEST_F(ServerListTest, UnreadAnswersOfALargeListHoldOneCopy) {
    constexpr std::uint64_t kListBytes = 8 * kMiB;
    constexpr int kPeersPerList = 60;
    // Both lists once, and a piece per connection, with room to spare; a copy per answer
    // would be some 960 MiB.
    constexpr std::uint64_t kMaxGrowthKiB = 64 * kKiB;
    const std::string catalogue = listOf(kListBytes, "1|#|0|Lesson #\r\n");
    const std::string refresh = listOf(kListBytes, "p/#.html|{BASE}/f/#.html\r\n");
    writeFile(root / "index.txt", catalogue);
    writeFile(root / "updatehtml.txt", refresh);
    makeOld(root / "index.txt");
    makeOld(root / "updatehtml.txt");
    start();
    const ProcessMemory memory(server->pid());
    const auto idleKiB = memory.peakKiB();
    ASSERT_TRUE(idleKiB);

    const std::string port = std::to_string(server->port());
    std::vector<PeerSocket> peers;
    for (int i = 0; i < kPeersPerList; ++i) {
        for (const std::string target : {"/index.php", "/updatehtml.php"}) {
            peers.emplace_back(kLoopback, server->port());
            ASSERT_TRUE(peers.back().connected());
            // Each its own name for the server, so each refresh list answer has its own base.
            const std::string host = "peer-" + std::to_string(i) + ".example.test:" + port;
            peers.back().send("GET " + target + " HTTP/1.1\r\nHost: " + host + "\r\n\r\n");
        }
    }
    for (PeerSocket& peer : peers)
        ASSERT_TRUE(peer.answerArrives()) << server->log();
    const auto peakKiB = memory.peakKiB();
    ASSERT_TRUE(peakKiB);
    EXPECT_LE(*peakKiB - *idleKiB, kMaxGrowthKiB) << "grew by " << (*peakKiB - *idleKiB) / kKiB << " MiB";

    // Meanwhile everyone else is served, the lists whole.
    auto client = connect();
    const std::string expected = replaceAll(refresh, "{BASE}", "http://" + client->hostHeader());
    const auto list = client->get("/updatehtml.php");
    ASSERT_TRUE(list);
    EXPECT_TRUE(list->body() == expected);
    const auto index = client->get("/index.php");
    ASSERT_TRUE(index);
    EXPECT_TRUE(index->body() == catalogue);
}

} // namespace
} // namespace kb::test
