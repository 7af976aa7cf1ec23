/*
 * Tests for a refresher thread that fetches a refresh list of "destination|address" lines from a
 * server's /updatehtml.php, downloads each address and writes it under the data folder, keeping
 * the list in the cache folder. RefreshServer answers list and content requests and records every
 * request with its connection and time under a mutex, so tests can count list fetches and measure
 * the pauses between walks. The PageRefresherTest fixture gives each test a fresh temporary folder
 * and starts threads with a 20 ms first pause. Unit tests of AddressPolicy and the SafePath
 * helpers, which decide what a list line may name, close the file.
 */
#include "content/AddressPolicy.h"
#include "content/SafePath.h"
#include "content/TlsContext.h"
#include "content/PageRefresher.h"
#include "content/TextLines.h"
#include "tests/support/LoopbackServer.h"
#include "tests/support/TempDir.h"
#include "tests/support/TestPki.h"

#include <gtest/gtest.h>

#include <fstream>
#include <set>
#include <mutex>
#include <sstream>

namespace kb {
namespace {

using namespace std::chrono_literals;
using test::LoopbackServer;
using test::ServerConnection;

// Binary mode keeps the bytes unchanged, so the file can be compared exactly with what the server
// sent.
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
    // server_ is declared last, so list_ and the other members exist before its threads can call
    // serve on this object.
    explicit RefreshServer(std::function<std::string(const std::string& base)> list,
                           std::optional<test::TlsServerOptions> tls = std::nullopt)
        : list_(std::move(list))
        , server_([this](ServerConnection& c) { serve(c); }, std::move(tls)) {}
    // The server root with an empty path, used both as the refresher's base and inside the list
    // lines that point back here.
    std::string base() const { return server_.url(""); }
    // Holds one target; a later call replaces the earlier one.
    void failOn(std::string target) { failing_ = std::move(target); }

    // connection tells which connection asked, and at lets tests measure the time between walks.
    struct Hit {
        int connection;
        std::string target;
        std::chrono::steady_clock::time_point at;
    };
    // Returns a copy taken under the lock, because the server's threads keep appending while tests
    // read.
    std::vector<Hit> hits() const {
        std::lock_guard lock(mutex_);
        return hits_;
    }
    // Each walk, the first one or a retry, fetches the list once, so this counts how often a walk
    // began.
    int listRequests() const {
        int n = 0;
        for (const Hit& h : hits())
            n += h.target == "/updatehtml.php";
        return n;
    }

private:
    // Serves one connection until readRequest yields nothing, so one client may send several
    // requests on it.
    void serve(ServerConnection& c) {
        while (const auto head = c.readRequest()) {
            // The target lies between the first two spaces of the request line: for "GET /files/c
            // HTTP/1.1", start is 4 and the target is "/files/c".
            const std::size_t start = head->find(' ') + 1;
            const std::string target = head->substr(start, head->find(' ', start) - start);
            {
                std::lock_guard lock(mutex_);
                hits_.push_back({c.index(), target, std::chrono::steady_clock::now()});
            }
            // The list is matched first, then the failing target with a 500 and an empty body, and
            // every other target gets "content of " plus its path, which the tests compare with
            // the written files.
            if (target == "/updatehtml.php")
                c.send(LoopbackServer::response("HTTP/1.1 200 OK", list_(base())));
            else if (target == failing_)
                c.send(LoopbackServer::response("HTTP/1.1 500 Broken", ""));
            else
                c.send(LoopbackServer::response("HTTP/1.1 200 OK", "content of " + target));
        }
    }

    // Called with base() on every list request, so list lines can point back to this same server.
    std::function<std::string(const std::string&)> list_;
    std::string failing_;
    mutable std::mutex mutex_;
    // Guarded by mutex_; appended only in serve.
    std::vector<Hit> hits_;
    LoopbackServer server_; // last: its threads use the members above
};

// Data and cache both sit inside one TempDir, so tests can check that nothing was written beside
// them.
class PageRefresherTest : public ::testing::Test {
protected:
    test::TempDir dir;
    std::filesystem::path data() const { return dir / "data"; }
    std::filesystem::path cache() const { return dir / "cache"; }
    // The settings carry the server base, the given TLS context or one created without a CA file,
    // and the 20 ms first retry pause; the thread is already started, and the caller owns it and
    // must stop or join it.
    std::unique_ptr<PageRefresher> startThread(const RefreshServer& server,
                                               std::shared_ptr<const TlsContext> tls = nullptr) {
        auto thread = std::make_unique<PageRefresher>(
            data(), cache(),
            ThreadSettings{server.base(), tls ? tls : TlsContext::create(std::nullopt), 20ms});
        thread->start();
        return thread;
    }
    // Runs one refresh of a list to its end.
    void refresh(const RefreshServer& server, std::shared_ptr<const TlsContext> tls = nullptr) {
        // Returns once the walk ends, so use it only where the list is empty or every fetch
        // succeeds; a walk that keeps failing restarts until it is stopped.
        startThread(server, std::move(tls))->join();
    }
};

// Missing nested folders such as a/b are created, the list is kept in the cache, and a walk with
// no failure asks for the list only once.
TEST_F(PageRefresherTest, WritesPagesIntoTheDataFolderAndMakesTheirFolders) {
    RefreshServer server([](const std::string& base) {
        return "resources/pages/a/b/c.html|" + base + "/files/c\r\nresources/pages/commands/news.html|" +
               base + "/https-files/n\r\n";
    });
    refresh(server);
    EXPECT_EQ(readAll(data() / "resources/pages/a/b/c.html"), "content of /files/c");
    EXPECT_EQ(readAll(data() / "resources/pages/commands/news.html"), "content of /https-files/n");
    EXPECT_TRUE(std::filesystem::exists(cache() / PageRefresher::kRefreshListFile));
    EXPECT_EQ(server.listRequests(), 1);
}

// The server names what to replace; only pages and pictures under resources/pages/ may be.
TEST_F(PageRefresherTest, OnlyPagesAndPicturesUnderThePagesFolderAreWritten) {
    // A destination pointing here must leave no trace, not even the folder itself.
    const std::filesystem::path outside = dir / "outside";
    struct Row {
        std::string destination;
        bool written;
    };
    // Allowed are html, htm, css, png in any case and webp directly under resources/pages/;
    // refused are program files, other or doubled extensions, a look-alike sibling folder,
    // climbing out with "..", absolute paths, backslashes, doubled slashes and the empty string.
    const std::vector<Row> rows = {
        {"resources/pages/a.html", true},
        {"resources/pages/news/b.htm", true},
        {"resources/pages/s.css", true},
        {"resources/pages/img/P.PNG", true},
        {"resources/pages/img/x.webp", true},
        {"kestrin-box", false},
        {"update", false},
        {"qt.conf", false},
        {"platforms/x.so", false},
        {"srvplugins/platforms/libqoffscreen.so", false},
        {"resources/pages/a.exe", false},
        {"resources/pages/a.html.sh", false},
        {"resources/pages/x.so", false},
        {"resources/audios/a.html", false},
        {"resources/pagesx/a.html", false},
        {"resources/pages/../../x.html", false},
        {"../x.html", false},
        {outside.string() + "/abs.html", false},
        {"resources\\pages\\c.html", false},
        {"resources/pages//d.html", false},
        {"", false},
    };
    RefreshServer server([&](const std::string& base) {
        // A blank first line checks that the walk goes past it rather than stopping.
        std::string list = "\r\n"; // a blank line is refused too
        for (std::size_t i = 0; i < rows.size(); ++i)
            list += rows[i].destination + "|" + base + "/file" + std::to_string(i) + "\r\n";
        return list;
    });
    refresh(server);
    EXPECT_EQ(server.listRequests(), 1) << "a refused line does not start the list over";
    std::set<std::string> fetched;
    for (const auto& hit : server.hits())
        fetched.insert(hit.target);
    // A refused line must not even be fetched, so its /fileN never appears among the server's
    // hits.
    for (std::size_t i = 0; i < rows.size(); ++i) {
        SCOPED_TRACE(rows[i].destination);
        const std::string target = "/file" + std::to_string(i);
        EXPECT_EQ(fetched.count(target), rows[i].written ? 1u : 0u) << "refused lines are not even fetched";
        if (rows[i].written) {
            EXPECT_EQ(readAll(data() / rows[i].destination), "content of " + target);
        }
    }
    EXPECT_FALSE(std::filesystem::exists(outside));
    EXPECT_FALSE(std::filesystem::exists(dir / "x.html"));
    // Any regular file under data that is not inside resources/pages/ counts here, whatever wrote
    // it.
    std::size_t filesOutsidePages = 0;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(data()))
        filesOutsidePages +=
            entry.is_regular_file() &&
            !entry.path().lexically_relative(data()).string().starts_with("resources/pages/");
    EXPECT_EQ(filesOutsidePages, 0u);
}

// A list of bad lines with control characters from the server makes a short log: the first
// few lines, escaped and cut short, then how many more there were.
TEST_F(PageRefresherTest, RefusedLinesAreLoggedFewAndEscaped) {
    // Each of these characters is 3 bytes in UTF-8, so the long line is 120000 bytes.
    constexpr int kLongLineChars = 40000;
    constexpr int kControlLines = 25;
    std::string longLine;
    for (int i = 0; i < kLongLineChars; ++i)
        longLine += "坏";
    RefreshServer server([&](const std::string& base) {
        // The three leading bytes do not appear in the logged line below, so they are taken off
        // before logging.
        std::string list = "\xEF\xBB\xBF" + longLine + "\r\n"; // UTF-8, so C1 controls stay what they are
        for (int i = 0; i < kControlLines; ++i)
            list += "\x1b[2J坏行 " + std::to_string(i) + "\x07\x7f\xc2\x9b\r\n";
        return list + "resources/pages/last.html|" + base + "/last\r\n";
    });
    // Refused lines are reported on stderr, so capturing it lets the log be checked line by line.
    testing::internal::CaptureStderr();
    refresh(server);
    const std::string log = testing::internal::GetCapturedStderr();
    EXPECT_EQ(readAll(data() / "resources/pages/last.html"), "content of /last") << "the walk goes on";

    const std::string skipped = "kestrin-box: refresh list line skipped (not a destination and an address): ";
    const std::vector<std::string> lines = splitLines(log);
    // There are 26 bad lines, the long one and 25 control ones: 10 are shown and the other 16 are
    // summed up in one last line, giving 11.
    ASSERT_EQ(lines.size(), 11u) << log;
    // 66 whole characters fit in 200 bytes.
    EXPECT_EQ(lines[0],
              skipped + longLine.substr(0, 198) + "... (" + std::to_string(longLine.size()) + " bytes)");
    for (int i = 1; i < 10; ++i)
        EXPECT_EQ(lines[i], skipped + "\\x1b[2J坏行 " + std::to_string(i - 1) + "\\x07\\x7f\\xc2\\x9b");
    EXPECT_EQ(lines[10], "kestrin-box: 16 more refresh list lines skipped");
}

// With resources/pages a link to another folder, nothing may land there, and the single list
// request shows the walk ended instead of being retried.
TEST_F(PageRefresherTest, APagesFolderThatIsALinkIsNotWrittenThrough) {
    const std::filesystem::path elsewhere = dir / "elsewhere";
    std::filesystem::create_directories(elsewhere);
    std::filesystem::create_directories(data() / "resources");
    std::filesystem::create_directory_symlink(elsewhere, data() / "resources/pages");
    RefreshServer server([](const std::string& base) { return "resources/pages/a.html|" + base + "/a\r\n"; });
    refresh(server);
    EXPECT_TRUE(std::filesystem::is_empty(elsewhere));
    EXPECT_EQ(server.listRequests(), 1);
}

// Behind an https server no page may come over plain http; behind an http server both do.
TEST_F(PageRefresherTest, AddressesFollowTheServersScheme) {
    static const test::TestPki pki;
    const auto identity = pki.issueServer({}, {"127.0.0.1"});
    const test::TlsServerOptions tlsServer{identity.certificatePem, identity.privateKeyPem};
    const auto caFile = dir / "ca.pem";
    pki.writeCaFile(caFile);
    const auto tls = TlsContext::create(caFile);

    RefreshServer plainPages([](const std::string&) { return std::string(); });
    RefreshServer tlsPages([](const std::string&) { return std::string(); }, tlsServer);
    const std::string plainBase = plainPages.base();
    const std::string tlsBase = tlsPages.base();
    const std::string shoutedTlsBase = "HTTPS" + tlsBase.substr(5);
    struct Row {
        bool tlsServer;
        std::string address;
        bool fetched;
    };
    // From an http list server both schemes are fetched; from an https one only https addresses
    // are, even when a plain address has "https" in its path.
    const std::vector<Row> rows = {
        {false, plainBase + "/p", true}, {false, tlsBase + "/t", true},
        {true, tlsBase + "/t", true},    {true, shoutedTlsBase + "/shouted", true},
        {true, plainBase + "/p", false}, {true, plainBase + "/https-files/p", false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.address + (row.tlsServer ? " from an https server" : " from an http server"));
        const std::string list = "resources/pages/x.html|" + row.address + "\r\n";
        RefreshServer listServer([&](const std::string&) { return list; },
                                 row.tlsServer ? std::optional(tlsServer) : std::nullopt);
        // Each row starts from an empty data folder, so the existence check sees only that row's
        // result.
        std::filesystem::remove_all(data());
        refresh(listServer, tls);
        // The last path segment, which equals the whole path for every row that is expected to be
        // fetched.
        const std::string path = row.address.substr(row.address.rfind('/'));
        EXPECT_EQ(std::filesystem::exists(data() / "resources/pages/x.html"), row.fetched);
        if (row.fetched) {
            EXPECT_EQ(readAll(data() / "resources/pages/x.html"), "content of " + path);
        }
        EXPECT_EQ(listServer.listRequests(), 1);
    }
    // The refused plain address must not have been requested from the server at all.
    for (const auto& hit : plainPages.hits())
        EXPECT_NE(hit.target, "/https-files/p");
}

// The base's scheme is compared without regard to case, an https base refuses plain http even with
// "https" in the path, and ftp, a relative address and an https address with no host are refused
// under any base.
TEST(AddressPolicy, AnHttpsServerHandsOutHttpsAddressesOnly) {
    struct Row {
        const char* base;
        const char* address;
        bool allowed;
    };
    for (const Row& row : std::vector<Row>{
             {"http://s.example", "http://cdn.example/a.mp3", true},
             {"http://s.example", "https://cdn.example/a.mp3", true},
             {"https://s.example", "https://cdn.example/a.mp3", true},
             {"https://s.example", "HTTPS://cdn.example/a.mp3", true},
             {"HTTPS://s.example", "http://cdn.example/a.mp3", false},
             {"https://s.example", "http://cdn.example/a.mp3", false},
             {"https://s.example", "http://cdn.example/https/a.mp3", false},
             {"https://s.example", "ftp://cdn.example/a.mp3", false},
             {"http://s.example", "ftp://cdn.example/a.mp3", false},
             {"http://s.example", "a.mp3", false},
             {"http://s.example", "https:///a.mp3", false},
         }) {
        EXPECT_EQ(AddressPolicy(row.base).allows(row.address), row.allowed) << row.base << " " << row.address;
    }
}

// An empty list is still saved to the cache, and the only hit is the list request itself.
TEST_F(PageRefresherTest, AnEmptyListEndsTheThread) {
    RefreshServer server([](const std::string&) { return std::string(); });
    refresh(server);
    EXPECT_TRUE(std::filesystem::exists(cache() / PageRefresher::kRefreshListFile));
    EXPECT_EQ(server.hits().size(), 1u);
}

// The 500 on /last restarts the whole walk, so the list is requested again each time; waiting for
// five requests gives four gaps to compare.
TEST_F(PageRefresherTest, AFileThatAlwaysFailsIsRetriedWithGrowingPausesUntilStopped) {
    RefreshServer server([](const std::string& base) {
        return "resources/pages/first.html|" + base + "/first\r\nresources/pages/last.html|" + base +
               "/last\r\n";
    });
    server.failOn("/last");
    auto thread = startThread(server);
    const auto deadline = std::chrono::steady_clock::now() + 10s;
    while (server.listRequests() < 5 && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(5ms);
    ASSERT_GE(server.listRequests(), 5);
    EXPECT_EQ(readAll(data() / "resources/pages/first.html"), "content of /first")
        << "files done before the failure stay";
    EXPECT_FALSE(std::filesystem::exists(data() / "resources/pages/last.html"));

    std::vector<std::chrono::steady_clock::time_point> starts;
    for (const auto& hit : server.hits())
        if (hit.target == "/updatehtml.php")
            starts.push_back(hit.at);
    // If the pause doubles from 20 ms, the gaps run near 20, 40, 80 and 160 ms, so gap(3) clears
    // gap(0) plus 40 ms with room to spare.
    const auto gap = [&](std::size_t i) { return starts[i + 1] - starts[i]; };
    EXPECT_GT(gap(3), gap(0) + 40ms) << "the pause doubles from 20 ms";

    // Stopping must cut short the pause between walks, so join returns within 2 s.
    const auto stopAt = std::chrono::steady_clock::now();
    thread->requestStop();
    thread->join();
    EXPECT_LT(std::chrono::steady_clock::now() - stopAt, 2s);
}

// confinedPath joins a relative path under the base or gives nullopt for empty, absolute, "..",
// ".", backslash, drive-letter, doubled or trailing slash and control-character paths;
// leadsThroughLink accepts parts not yet made but flags a path outside the base; isPlainFileName
// allows spaces but refuses empty, dot names, separators, tabs and DEL.
TEST(SafePath, KeepsServerPathsInsideTheFolder) {
    const std::filesystem::path base = "/prog";
    EXPECT_EQ(confinedPath(base, "resources/pages/x.html"),
              std::filesystem::path("/prog/resources/pages/x.html"));
    for (const char* bad :
         {"", "/etc/x", "../x", "a/../../x", "a/./b", "a\\b", "C:/x", "c:x", "a//b", "a/", "a/\x01"})
        EXPECT_EQ(confinedPath(base, bad), std::nullopt) << bad;
    EXPECT_TRUE(isPlainFileName("lesson 1.mp3"));
    EXPECT_FALSE(leadsThroughLink(base, "/prog/resources/pages/new/x.html"))
        << "parts yet to be made are fine";
    EXPECT_TRUE(leadsThroughLink(base, "/elsewhere/x.html"));
    for (const char* bad : {"", ".", "..", "a/b", "a\\b", "a\tb", "a\x7f"})
        EXPECT_FALSE(isPlainFileName(bad)) << bad;
}

} // namespace
} // namespace kb
