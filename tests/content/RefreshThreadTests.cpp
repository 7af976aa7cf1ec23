/*
 * Tests the thread that fetches a refresh list from a local server and writes the body of each
 * listed address to a path under the program folder. RefreshServer wraps a loopback server. It
 * answers the list target with text built by the test's callback, answers one chosen target with a
 * 500 and every other target with its own path. Under a mutex it records the connection, target
 * and time of each request. Each test starts the thread, either joins it or polls the recorded
 * hits, then checks the files on disk and the hits. The last test checks the path rules on their
 * own.
 */
#include "content/SafePath.h"
#include "content/TlsContext.h"
#include "content/updateHtmlThread.h"
#include "tests/support/LoopbackServer.h"
#include "tests/support/TempDir.h"

#include <gtest/gtest.h>

#include <fstream>
#include <mutex>
#include <sstream>

namespace kb {
namespace {

using namespace std::chrono_literals;
using test::LoopbackServer;
using test::ServerConnection;

// Copies the file's whole stream buffer into a string in binary mode, so the content is compared
// byte for byte with line ends unchanged.
std::string readAll(const std::filesystem::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

// A content server whose refresh list is given by the test; every other target answers with
// its own name, except those the test marks as failing. It notes which connection asked.
class RefreshServer {
public:
    // The list callback gets the server's base address so that list lines can point back at this
    // same server. The loopback server is built last, being declared last, because its handler
    // captures this.
    explicit RefreshServer(std::function<std::string(const std::string& base)> list)
        : list_(std::move(list))
        , server_([this](ServerConnection& c) { serve(c); }) {}
    // The address of the root; tests append paths such as /files/c to it.
    std::string base() const { return server_.url(""); }
    // Only one target fails at a time, and a later call replaces it. serve reads it without the
    // lock, so set it before the thread starts.
    void failOn(std::string target) { failing_ = std::move(target); }

    // connection shows which client connection asked; at lets tests measure the pauses between
    // passes over the list.
    struct Hit {
        int connection;
        std::string target;
        std::chrono::steady_clock::time_point at;
    };
    // Returns a copy taken under the lock, so callers can iterate over it while serve keeps
    // appending.
    std::vector<Hit> hits() const {
        std::lock_guard lock(mutex_);
        return hits_;
    }
    // Counts requests for the list target, which is how many passes the thread has begun.
    int listRequests() const {
        int n = 0;
        for (const Hit& h : hits())
            n += h.target == "/updatehtml.php";
        return n;
    }

private:
    // Serves the requests on one connection in order until readRequest yields nothing. For a
    // request line such as GET /files/c HTTP/1.1, the target is the text between the first and
    // second spaces, /files/c.
    void serve(ServerConnection& c) {
        while (const auto head = c.readRequest()) {
            const std::size_t start = head->find(' ') + 1;
            const std::string target = head->substr(start, head->find(' ', start) - start);
            {
                std::lock_guard lock(mutex_);
                // The hit is recorded before the reply is sent, so a test that polls hits sees the
                // request even while the reply is still going out.
                hits_.push_back({c.index(), target, std::chrono::steady_clock::now()});
            }
            // The list target is checked first, so failOn cannot make the list itself fail.
            if (target == "/updatehtml.php")
                c.send(LoopbackServer::response("HTTP/1.1 200 OK", list_(base())));
            else if (target == failing_)
                c.send(LoopbackServer::response("HTTP/1.1 500 Broken", ""));
            else
                c.send(LoopbackServer::response("HTTP/1.1 200 OK", "content of " + target));
        }
    }

    std::function<std::string(const std::string&)> list_;
    std::string failing_;
    mutable std::mutex mutex_;
    std::vector<Hit> hits_;
    LoopbackServer server_; // last: its threads use the members above
};

class RefreshThreadTest : public ::testing::Test {
protected:
    test::TempDir dir;
    std::string appPath() const { return dir.path().string() + "/"; }
    // Makes the thread with the server's base address, a TLS context created with no option, and a
    // 20 ms first pause, then starts it. The caller owns the thread and must join it.
    std::unique_ptr<updateHtmlThreadT> startThread(const RefreshServer& server) {
        auto thread = std::make_unique<updateHtmlThreadT>(
            appPath(), ThreadSettings{server.base(), TlsContext::create(std::nullopt), 20ms});
        thread->start();
        return thread;
    }
};

TEST_F(RefreshThreadTest, WritesEveryFileAndMakesTheirFolders) {
    RefreshServer server([](const std::string& base) {
        // Each list line is a destination, a bar and an address, and lines end with CR LF; a
        // destination may hold folders that do not exist yet.
        return "a/b/c.html|" + base + "/files/c\r\nnews.html|" + base + "/https-files/n\r\n";
    });
    auto thread = startThread(server);
    thread->join();
    EXPECT_EQ(readAll(dir / "a/b/c.html"), "content of /files/c");
    EXPECT_EQ(readAll(dir / "news.html"), "content of /https-files/n");
    EXPECT_TRUE(std::filesystem::exists(dir / updateHtmlThreadT::kRefreshListFile));
    // An address that merely mentions "https" goes through the TLS-capable client, which
    // already holds the list's connection; plain addresses use the other client.
    const auto hits = server.hits();
    // One list request plus one request per file gives 1 + 2 = 3, so the list is fetched only once
    // when every file succeeds.
    ASSERT_EQ(hits.size(), 3u);
    EXPECT_EQ(hits[0].target, "/updatehtml.php");
    // hits[1] is /files/c, asked on a new connection; hits[2] is /https-files/n, which reuses the
    // list's connection.
    EXPECT_NE(hits[1].connection, hits[0].connection);
    EXPECT_EQ(hits[2].connection, hits[0].connection);
    EXPECT_EQ(server.listRequests(), 1);
}

TEST_F(RefreshThreadTest, DestinationsOutsideTheProgramFolderAreSkipped) {
    const std::filesystem::path outside = dir / "outside";
    const std::filesystem::path program = dir / "program";
    std::filesystem::create_directories(program);
    RefreshServer server([&](const std::string& base) {
        std::string list;
        // Parent steps, an absolute path, a backslash, a drive prefix, a doubled slash and an
        // empty destination must each be refused; every one of them points at /evil.
        for (const std::string& dest : std::vector<std::string>{"../x", outside.string() + "/abs",
                                                                "a/../../y", "a\\b", "C:/z", "a//b", ""})
            list += dest + "|" + base + "/evil\r\n";
        return list + "ok.html|" + base + "/good\r\n";
    });
    // Here the program folder is a subfolder of the temporary folder, so an escape such as ../x
    // would land where the checks below look.
    auto thread = std::make_unique<updateHtmlThreadT>(
        program.string() + "/", ThreadSettings{server.base(), TlsContext::create(std::nullopt), 20ms});
    thread->start();
    thread->join();
    EXPECT_EQ(readAll(program / "ok.html"), "content of /good");
    // A refused line is not even fetched.
    for (const auto& hit : server.hits())
        EXPECT_NE(hit.target, "/evil");
    EXPECT_FALSE(std::filesystem::exists(dir / "x"));
    EXPECT_FALSE(std::filesystem::exists(outside));
    EXPECT_FALSE(std::filesystem::exists(dir / "y"));
    EXPECT_EQ(server.listRequests(), 1) << "a refused line does not start the list over";
}

TEST_F(RefreshThreadTest, AnEmptyListEndsTheThread) {
    // Even with nothing listed, the thread saves the refresh list file and makes only the one list
    // request before it ends by itself.
    RefreshServer server([](const std::string&) { return std::string(); });
    auto thread = startThread(server);
    thread->join();
    EXPECT_TRUE(std::filesystem::exists(dir / updateHtmlThreadT::kRefreshListFile));
    EXPECT_EQ(server.hits().size(), 1u);
}

TEST_F(RefreshThreadTest, AFileThatAlwaysFailsIsRetriedWithGrowingPausesUntilStopped) {
    RefreshServer server([](const std::string& base) {
        return "first.html|" + base + "/first\r\nlast.html|" + base + "/last\r\n";
    });
    server.failOn("/last");
    auto thread = startThread(server);
    const auto deadline = std::chrono::steady_clock::now() + 10s;
    // Waits for at least five passes, with a 10 s ceiling so that a hung thread fails the test
    // instead of blocking it.
    while (server.listRequests() < 5 && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(5ms);
    ASSERT_GE(server.listRequests(), 5);
    EXPECT_EQ(readAll(dir / "first.html"), "content of /first") << "files done before the failure stay";
    EXPECT_FALSE(std::filesystem::exists(dir / "last.html"));

    // starts holds the arrival time of each pass, so each gap is one pause plus the time taken by
    // the requests.
    std::vector<std::chrono::steady_clock::time_point> starts;
    for (const auto& hit : server.hits())
        if (hit.target == "/updatehtml.php")
            starts.push_back(hit.at);
    const auto gap = [&](std::size_t i) { return starts[i + 1] - starts[i]; };
    // With a pause that doubles from 20 ms, gap(0) is about 20 ms and gap(3) about 160 ms, more
    // than 40 ms apart; a fixed pause would keep them close.
    EXPECT_GT(gap(3), gap(0) + 40ms) << "the pause doubles from 20 ms";

    const auto stopAt = std::chrono::steady_clock::now();
    // The stop must cut a pending pause short, so the join is expected within 2 s even though the
    // pause may by now be long.
    thread->requestStop();
    thread->join();
    EXPECT_LT(std::chrono::steady_clock::now() - stopAt, 2s);
}

TEST(SafePath, KeepsServerPathsInsideTheFolder) {
    // confinedPath joins only relative paths made of slash-separated parts, with no empty, . or ..
    // part, no backslash, drive prefix, trailing slash or control byte. isPlainFileName allows
    // spaces but refuses separators, names of dots alone and control characters.
    const std::filesystem::path base = "/prog";
    EXPECT_EQ(confinedPath(base, "resources/pages/x.html"),
              std::filesystem::path("/prog/resources/pages/x.html"));
    for (const char* bad :
         {"", "/etc/x", "../x", "a/../../x", "a/./b", "a\\b", "C:/x", "c:x", "a//b", "a/", "a/\x01"})
        EXPECT_EQ(confinedPath(base, bad), std::nullopt) << bad;
    EXPECT_TRUE(isPlainFileName("lesson 1.mp3"));
    for (const char* bad : {"", ".", "..", "a/b", "a\\b", "a\tb", "a\x7f"})
        EXPECT_FALSE(isPlainFileName(bad)) << bad;
}

} // namespace
} // namespace kb
