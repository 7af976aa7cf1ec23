/*
 * Runs the content server as a separate process against a temporary folder and checks its answers
 * over real sockets. The fixture builds a root of catalogue, article, audio and plain files beside
 * a secret file, links, a linked folder and a pipe. Each test calls start() with extra
 * command-line options, which launches a ServerProcess and requires it to be listening, then talks
 * to it through TestHttpClient or raw PeerSocket connections. TearDown stops whatever server is
 * still held and requires exit status 0, so a crash at any point fails the test. Tests that start
 * a second server call stop() on the first themselves beforehand.
 */
#include "tests/support/ServerProcess.h"
#include "tests/server/PeerSocket.h"
#include "tests/server/TestHttpClient.h"
#include "tests/support/TempDir.h"
#include "tests/support/TestPki.h"

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include <sys/resource.h>
#include <sys/stat.h>

namespace kb::test {
namespace {

namespace fs = std::filesystem;
using Headers = TestHttpClient::Headers;

// The catalogue and refresh-list files begin with these bytes, and the tests expect them back at
// the start of each body unchanged.
const std::string kBom = "\xEF\xBB\xBF";
// Marker written into every file that must stay out of reach; PathsNeverLeaveTheRoot fails if it
// shows up in any body, whatever the status.
const std::string kSecret = "TOP-SECRET";
// A head cut off in the middle of a header name, with no blank line, so the server has nothing to
// answer yet and the connection stays open waiting for the rest.
const std::string kPartialHead = "GET /index.php HTTP/1.1\r\nHo";
// A second loopback address stands for a second client machine.
constexpr const char* kLoopback = "127.0.0.1";
// Connections from here count against the per-peer cap separately from those made from kLoopback.
constexpr const char* kOtherPeer = "127.0.0.2";

// Creates any missing parent folders so nested paths take one call. The stream is a temporary, so
// it is closed at the end of the statement, before the server can read the file; opening
// truncates, which lets a test rewrite a file in place.
void writeFile(const fs::path& path, const std::string& bytes) {
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << bytes;
}

// Deterministic filler that differs by seed, so a body from the wrong file or wrong offset shows
// as a mismatch. With seed 7, byte 1 is 7 and byte 251 is (1757 + 1) % 256 = 222. The i / 251 term
// rises by 1 or 2 across any 256 bytes, so bytes 256 apart never match even though i * seed alone
// would repeat.
std::string patternBytes(std::size_t size, int seed = 7) {
    std::string bytes(size, '\0');
    for (std::size_t i = 0; i < size; ++i)
        bytes[i] = static_cast<char>((i * seed + i / 251) % 256);
    return bytes;
}

std::string replaceAll(std::string text, const std::string& from, const std::string& to) {
    for (std::size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
        text.replace(at, from.size(), to);
    return text;
}

// Returns an empty string for an absent header, which lets tests assert that a header is missing
// by comparing with "". The name is converted because the field lookup takes Beast's string_view.
std::string header(const TestHttpClient::Response& response, std::string_view name) {
    const auto it = response.find(boost::beast::string_view(name.data(), name.size()));
    return it == response.end() ? std::string() : std::string(it->value());
}

// Lets this process hold `wanted` descriptors; false when its hard limit is lower.
bool allowOpenFiles(rlim_t wanted) {
    // A failing getrlimit and a hard limit below `wanted` both give false, so the caller can skip.
    // Only the soft limit is changed, and std::max keeps it from being lowered.
    rlimit limit{};
    if (::getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_max < wanted)
        return false;
    limit.rlim_cur = std::max(limit.rlim_cur, wanted);
    return ::setrlimit(RLIMIT_NOFILE, &limit) == 0;
}

// A small content folder beside a file that must never be served.
class ContentServerTest : public testing::Test {
protected:
    static constexpr std::size_t kAudioSize = 1000;

    // Runs before every test. Each file is named by some expectation: b_2's .audio file names an
    // audio file containing a blank, c3's names a relative path up out of the root, and the links,
    // the dot folder, the linked folder and the pipe must all answer 404.
    ContentServerTest() {
        writeFile(dir / "secret.txt", kSecret);
        // Stored as index.txt but requested as /index.php; the body must come back byte for byte.
        writeFile(root / "index.txt", kBom + "-1|0.1.0.0\r\n0|1|日常英语\r\n1|11|0|购物\r\n");
        // The server replaces each {BASE} with the scheme and host the client used, or with
        // --public-base when it is given.
        writeFile(root / "updatehtml.txt",
                  kBom + "a/b.html|{BASE}/files/b.html\r\nc.html|{BASE}/files/c.html|{BASE}\r\n");
        writeFile(root / "articles/a-1.html", "<p>one</p>");
        writeFile(root / "articles/b_2.html", "<p>two</p>");
        // The trailing CR LF must not become part of the name: res.php?artid=b_2 is expected to
        // give ".../audios/other%20name.mp3".
        writeFile(root / "articles/b_2.audio", "other name.mp3\r\n");
        // Points out of the root; res.php for c3 is expected to answer 404.
        writeFile(root / "articles/c3.audio", "../../secret.txt");
        writeFile(root / "audios/a-1.mp3", patternBytes(kAudioSize));
        writeFile(root / "audios/other name.mp3", patternBytes(300, 3));
        writeFile(root / "files/b.html", "<b>news</b>");
        writeFile(root / ".git/config", kSecret);
        // Relative to files/, this leads to dir/secret.txt, outside the root.
        fs::create_symlink("../../secret.txt", root / "files/link-out");
        // Leads to a file inside the root, yet is expected to answer 404 all the same.
        fs::create_symlink("b.html", root / "files/link-in");
        fs::create_directories(dir / "elsewhere");
        writeFile(dir / "elsewhere/secret.txt", kSecret);
        // A folder link, so /outside/secret.txt would reach dir/elsewhere/secret.txt if links were
        // followed.
        fs::create_directory_symlink("../elsewhere", root / "outside");
        // Opening a pipe for reading waits for a writer that never comes.
        EXPECT_EQ(::mkfifo((root / "files/pipe").c_str(), 0644), 0);
    }

    void TearDown() override {
        // A clean exit after SIGTERM also proves the server never crashed during the test.
        if (server) {
            // stop() returns the exit status; the log is printed only when it is not 0.
            EXPECT_EQ(server->stop(), 0) << server->log();
        }
    }

    // Port 0 leaves the choice to the server, which reports it through port(). A failed ASSERT
    // only returns from start(); server has already been set by then.
    void start(std::vector<std::string> extra = {}) {
        std::vector<std::string> args{"--root", root.string(), "--port", "0"};
        args.insert(args.end(), extra.begin(), extra.end());
        // Replaces any process an earlier start() left in place.
        server = std::make_unique<ServerProcess>(args);
        ASSERT_TRUE(server->listening()) << server->log();
    }

    // --cert and --key with a certificate from pki for this machine.
    std::vector<std::string> tlsOptions(const TestPki& pki) {
        const ServerIdentity identity = pki.issueServer({"localhost"}, {kLoopback});
        writeFile(dir / "cert.pem", identity.certificatePem);
        writeFile(dir / "key.pem", identity.privateKeyPem);
        return {"--cert", (dir / "cert.pem").string(), "--key", (dir / "key.pem").string()};
    }

    std::unique_ptr<TestHttpClient> connect() {
        // EXPECT rather than ASSERT because gtest's ASSERT macros can only be used in functions
        // that return void.
        auto client = std::make_unique<TestHttpClient>(server->port());
        EXPECT_TRUE(client->connected());
        return client;
    }

    // One GET on a fresh connection.
    std::optional<TestHttpClient::Response> fetch(const std::string& target, const Headers& extra = {}) {
        // The client lives only for this statement, so each fetch uses a new connection.
        return connect()->get(target, extra);
    }

    TempDir dir;
    // Initialised from dir, which must therefore be declared before it: members are initialised in
    // declaration order.
    fs::path root = dir / "root";
    // Declared last, so it is destroyed before root and dir.
    std::unique_ptr<ServerProcess> server;
};

TEST_F(ContentServerTest, AnnouncesItsAddressAndServesTheCatalogueByteForByte) {
    start();
    // With port 0 asked for, the announced port must be the one the server actually bound.
    EXPECT_EQ(server->firstLine(), "listening on http://127.0.0.1:" + std::to_string(server->port()));
    const auto response = fetch("/index.php");
    ASSERT_TRUE(response);
    EXPECT_EQ(response->result_int(), 200);
    EXPECT_EQ(response->body(), kBom + "-1|0.1.0.0\r\n0|1|日常英语\r\n1|11|0|购物\r\n");
}

TEST_F(ContentServerTest, RefreshListPointsBackAtTheHostTheClientUsed) {
    start();
    auto client = connect();
    // The first host is the one the client sends by default; the second names no real server,
    // which shows that the list is built from the Host header rather than from the server's own
    // address.
    for (const std::string& host :
         std::vector<std::string>{client->hostHeader(), "files.example.test:8443"}) {
        SCOPED_TRACE(host);
        // The third argument replaces the Host header for this request.
        const auto response = client->get("/updatehtml.php", {}, host);
        ASSERT_TRUE(response);
        EXPECT_EQ(response->result_int(), 200);
        const std::string base = "http://" + host;
        EXPECT_EQ(response->body(), kBom + "a/b.html|" + base + "/files/b.html\r\nc.html|" + base +
                                        "/files/c.html|" + base + "\r\n");
    }
}

TEST_F(ContentServerTest, ArticleAddresses) {
    struct Case {
        std::string target;
        int status;
        std::string body; // {HOST} stands for the Host header; checked for 200 only
    };
    // Only letters, digits, '-' and '_' pass as an artid: '.', an escaped blank, a lone '%', an
    // empty value and no artid at all give 400, while unknown ids give 404. Parameter order does
    // not matter.
    const std::vector<Case> cases{
        {"/art.php?artid=a-1", 200, "<p>one</p>"},
        {"/res.php?artid=a-1", 200, "http://{HOST}/audios/a-1.mp3"},
        {"/res.php?artid=b_2", 200, "http://{HOST}/audios/other%20name.mp3"},
        {"/res.php?x=1&artid=a-1", 200, "http://{HOST}/audios/a-1.mp3"},
        {"/art.php?artid=missing", 404, ""},
        {"/res.php?artid=missing", 404, ""},
        {"/res.php?artid=c3", 404, ""}, // its .audio file names a path, not a file
        {"/art.php", 400, ""},
        {"/art.php?artid=", 400, ""},
        {"/res.php?artid=a.1", 400, ""},
        {"/art.php?artid=a%20b", 400, ""},
        {"/res.php?artid=%", 400, ""},
    };
    start();
    auto client = connect();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.target);
        const auto response = client->get(c.target);
        ASSERT_TRUE(response);
        EXPECT_EQ(response->result_int(), c.status);
        if (c.status == 200) {
            // The expected address is built from the Host header this client sent.
            EXPECT_EQ(response->body(), replaceAll(c.body, "{HOST}", client->hostHeader()));
        }
    }
}

TEST_F(ContentServerTest, AudioAddressLeadsToTheFile) {
    start();
    auto client = connect();
    const auto address = client->get("/res.php?artid=b_2");
    ASSERT_TRUE(address);
    const std::string prefix = "http://" + client->hostHeader();
    ASSERT_EQ(address->body().substr(0, prefix.size()), prefix);
    const auto file = client->get(address->body().substr(prefix.size()));
    ASSERT_TRUE(file);
    EXPECT_EQ(file->result_int(), 200);
    EXPECT_EQ(header(*file, "Content-Type"), "audio/mpeg");
    EXPECT_EQ(file->body(), patternBytes(300, 3));
}

TEST_F(ContentServerTest, FileRanges) {
    struct Case {
        std::string range;
        std::string ifRange; // {ETAG} and {DATE} stand for the file's validators
        int status;
        std::size_t first; // of the body within the file
        std::size_t length;
    };
    // Worked rows: "bytes=-5" means the last 5 bytes, so first is 995; "bytes=990-5000" is cut at
    // the last byte, 999, leaving 10; "bytes=1000-" starts past the end and gives 416. An If-Range
    // that does not match turns the request into a plain 200 for the whole file.
    const std::vector<Case> cases{
        {"", "", 200, 0, kAudioSize},
        {"bytes=10-", "", 206, 10, 990},
        {"bytes=10-19", "", 206, 10, 10},
        {"bytes=990-5000", "", 206, 990, 10},
        {"bytes=-5", "", 206, 995, 5},
        {"bytes=999-999", "", 206, 999, 1},
        {"bytes=1000-", "", 416, 0, 0},
        {"bytes=5-2", "", 200, 0, kAudioSize},     // invalid: ignored
        {"bytes=0-1,5-6", "", 200, 0, kAudioSize}, // several ranges: the whole file instead
        {"items=0-1", "", 200, 0, kAudioSize},     // unknown unit
        {"bytes=100-", "{ETAG}", 206, 100, 900},
        {"bytes=100-", "{DATE}", 206, 100, 900},
        {"bytes=100-", "\"0-0\"", 200, 0, kAudioSize},
        {"bytes=100-", "W/{ETAG}", 200, 0, kAudioSize}, // weak tags never match
    };
    start();
    auto client = connect();
    const auto plain = client->get("/audios/a-1.mp3");
    ASSERT_TRUE(plain);
    const std::string etag = header(*plain, "ETag");
    const std::string date = header(*plain, "Last-Modified");
    // A strong tag begins with '"'; the weak-tag row builds its If-Range by putting W/ in front of
    // this same tag.
    ASSERT_EQ(etag.front(), '"');
    ASSERT_FALSE(date.empty());
    const std::string whole = patternBytes(kAudioSize);

    for (const Case& c : cases) {
        SCOPED_TRACE(c.range + " / " + c.ifRange);
        Headers extra;
        if (!c.range.empty())
            extra.emplace_back("Range", c.range);
        if (!c.ifRange.empty())
            extra.emplace_back("If-Range", replaceAll(replaceAll(c.ifRange, "{ETAG}", etag), "{DATE}", date));
        const auto response = client->get("/audios/a-1.mp3", extra);
        ASSERT_TRUE(response);
        ASSERT_EQ(response->result_int(), c.status);
        // A 416 carries no body; only the total size in Content-Range is checked.
        if (c.status == 416) {
            EXPECT_EQ(header(*response, "Content-Range"), "bytes */1000");
            continue;
        }
        EXPECT_EQ(response->body(), whole.substr(c.first, c.length));
        EXPECT_EQ(header(*response, "Accept-Ranges"), "bytes");
        EXPECT_EQ(header(*response, "ETag"), etag);
        EXPECT_EQ(header(*response, "Content-Length"), std::to_string(c.length));
        // For first 10 and length 10 this gives "bytes 10-19/1000"; a 200 answer must carry no
        // Content-Range at all, which header() reports as "".
        const std::string contentRange =
            c.status == 206
                ? "bytes " + std::to_string(c.first) + "-" + std::to_string(c.first + c.length - 1) + "/1000"
                : "";
        EXPECT_EQ(header(*response, "Content-Range"), contentRange);
    }
}

TEST_F(ContentServerTest, ChangedFileIsSentWholeAgainstAnOldValidator) {
    start();
    auto client = connect();
    const auto before = client->get("/audios/a-1.mp3");
    ASSERT_TRUE(before);
    const std::string oldTag = header(*before, "ETag");

    const std::string replacement = patternBytes(1200, 11);
    // Rewritten in place while the server runs, with a new size (1200 instead of 1000) and new
    // bytes.
    writeFile(root / "audios/a-1.mp3", replacement);
    // The old tag no longer matches, so the range is dropped and the whole new file is expected.
    const auto after = client->get("/audios/a-1.mp3", {{"Range", "bytes=500-"}, {"If-Range", oldTag}});
    ASSERT_TRUE(after);
    EXPECT_EQ(after->result_int(), 200);
    EXPECT_EQ(after->body(), replacement);
    EXPECT_NE(header(*after, "ETag"), oldTag);
}

TEST_F(ContentServerTest, PathsNeverLeaveTheRoot) {
    struct Case {
        std::string target;
        int status;
    };
    // 400 for targets that are malformed in themselves (dot segments, encoded or not, backslashes,
    // an escaped NUL, a bad escape, a target in absolute form); 404 for well-formed targets that
    // name nothing servable inside the root.
    const std::vector<Case> cases{
        {"/../secret.txt", 400},
        {"/%2e%2e/secret.txt", 400},
        {"/%2E%2E/secret.txt", 400},
        {"/files/..%2f..%2fsecret.txt", 400},
        {"/files/%2e%2e/%2e%2e/secret.txt", 400},
        {"/./index.txt", 400},
        {"/files\\..\\..\\secret.txt", 400},
        {"/index.txt%00.html", 400},
        {"/%zz", 400},
        {"//secret.txt", 404},
        {"/files/link-out", 404},
        {"/outside/secret.txt", 404}, // a linked folder that leads out
        {"/.git/config", 404},
        {"/files/", 404},
        {"/files", 404},      // a folder is not a file
        {"/files/pipe", 404}, // nor is a pipe, and the server must not wait on it
        {"/art.php?artid=../secret", 400},
        {"/art.php?artid=..%2f..%2fsecret", 400},
        {"/res.php?artid=../x", 400},
        {"http://127.0.0.1/secret.txt", 400},
        // Links are not followed even when they stay inside: where a link leads can change
        // between checking it and opening it.
        {"/files/link-in", 404},
    };
    start();
    auto client = connect();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.target);
        const auto response = client->get(c.target);
        ASSERT_TRUE(response);
        EXPECT_EQ(response->result_int(), c.status);
        // Checked for every status, so even an error page must not echo the secret.
        EXPECT_EQ(response->body().find(kSecret), std::string::npos);
    }
}

TEST_F(ContentServerTest, ContentTypes) {
    struct Case {
        std::string file;
        std::string type;
    };
    // The type follows the extension, and an unknown one falls back to application/octet-stream.
    const std::vector<Case> cases{
        {"files/b.html", "text/html; charset=utf-8"},
        {"files/captions.vtt", "text/vtt; charset=utf-8"},
        {"audios/a-1.mp3", "audio/mpeg"},
        {"files/data.bin", "application/octet-stream"},
    };
    writeFile(root / "files/captions.vtt", "WEBVTT\n\n00:00.000 --> 00:01.000\nHello\n");
    writeFile(root / "files/data.bin", "1234");
    start();
    auto client = connect();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        const auto response = client->get("/" + c.file);
        ASSERT_TRUE(response);
        EXPECT_EQ(response->result_int(), 200);
        EXPECT_EQ(header(*response, "Content-Type"), c.type);
    }
}

// Behind a proxy that terminates https the server cannot see the address clients used, so
// it is told; the Host header no longer matters.
TEST_F(ContentServerTest, PublicBaseGoesIntoListsAndAudioAddresses) {
    struct Case {
        std::string option;
        std::string base;
    };
    // Trailing slashes are dropped and the scheme is lower-cased before the base is used.
    const std::vector<Case> cases{
        {"https://cdn.example.test/kb/", "https://cdn.example.test/kb"},
        {"HTTP://[::1]:8443", "http://[::1]:8443"},
        {"https://content.example.test//", "https://content.example.test"},
    };
    // Each option needs its own process: the server is stopped and reset inside the loop, so
    // TearDown finds nothing left to stop.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.option);
        start({"--public-base", c.option});
        auto client = connect();
        // A different Host is sent to show that it no longer affects the list.
        const auto list = client->get("/updatehtml.php", {}, "other.example.test");
        ASSERT_TRUE(list);
        EXPECT_EQ(list->body(), kBom + "a/b.html|" + c.base + "/files/b.html\r\nc.html|" + c.base +
                                    "/files/c.html|" + c.base + "\r\n");
        const auto audio = client->get("/res.php?artid=b_2");
        ASSERT_TRUE(audio);
        EXPECT_EQ(audio->body(), c.base + "/audios/other%20name.mp3");
        EXPECT_EQ(server->stop(), 0) << server->log();
        server.reset();
    }
}

TEST_F(ContentServerTest, OnlyGetAndHeadAreServed) {
    start();
    auto client = connect();
    // An unknown method such as BREW also gets 405 with Allow, not 400.
    for (const std::string method : {"POST", "PUT", "DELETE", "OPTIONS", "BREW"}) {
        SCOPED_TRACE(method);
        const auto response = client->request(method, "/index.php");
        ASSERT_TRUE(response);
        EXPECT_EQ(response->result_int(), 405);
        EXPECT_EQ(header(*response, "Allow"), "GET, HEAD");
    }
    // HEAD must report the file's Content-Length while sending no body.
    const auto head = client->request("HEAD", "/audios/a-1.mp3");
    ASSERT_TRUE(head);
    EXPECT_EQ(head->result_int(), 200);
    EXPECT_EQ(header(*head, "Content-Length"), std::to_string(kAudioSize));
    // The connection carries on: no body bytes were sent after the HEAD answer.
    const auto next = client->get("/art.php?artid=a-1");
    ASSERT_TRUE(next);
    EXPECT_EQ(next->body(), "<p>one</p>");
}

TEST_F(ContentServerTest, GarbageIsRefusedAndServingGoesOn) {
    struct Case {
        std::string bytes;
        int status;
    };
    // Each input goes out on its own connection, which must get a 400 and then be closed; the
    // final fetch shows the server still serves. The rows cover a header line without a colon, no
    // Host, a Host containing a blank, a 40000-byte header, a negative Content-Length, non-HTTP
    // bytes and an unknown HTTP version.
    const std::vector<Case> cases{
        {"garbage\r\n\r\n", 400},
        {"GET /index.php HTTP/1.1\r\nHost: x\r\nno colon here\r\n\r\n", 400},
        {"GET /index.php HTTP/1.1\r\n\r\n", 400}, // no Host
        {"GET /index.php HTTP/1.1\r\nHost: a b\r\n\r\n", 400},
        {"GET /index.php HTTP/1.1\r\nHost: x\r\nX-Long: " + std::string(40000, 'a') + "\r\n\r\n", 400},
        {"GET /index.php HTTP/1.1\r\nHost: x\r\nContent-Length: -5\r\n\r\n", 400},
        {std::string("\x16\x03\x01\x02\x00\x01\x00\x01\xfc\x03\x03\r\n\r\n", 15), 400},
        {"GET /index.php HTTP/9.9\r\nHost: x\r\n\r\n", 400},
    };
    start();
    for (const Case& c : cases) {
        // Only the first 60 bytes go into the trace, which keeps the 40000-byte case readable.
        SCOPED_TRACE(c.bytes.substr(0, 60));
        auto client = connect();
        ASSERT_TRUE(client->sendRaw(c.bytes));
        const auto response = client->readResponse();
        ASSERT_TRUE(response);
        EXPECT_EQ(response->result_int(), c.status);
        EXPECT_TRUE(client->waitForClose());
    }
    const auto response = fetch("/index.php");
    ASSERT_TRUE(response);
    EXPECT_EQ(response->result_int(), 200);
}

TEST_F(ContentServerTest, KeepsConnectionsAliveAndServesThemSideBySide) {
    start();
    // One connection stays open in the middle of a request...
    auto stalled = connect();
    ASSERT_TRUE(stalled->sendRaw("GET /index.php HTTP/1.1\r\nHo"));
    // ...while another is served several requests in a row.
    auto busy = connect();
    for (const std::string target : {"/index.php", "/art.php?artid=a-1", "/audios/a-1.mp3"}) {
        const auto response = busy->get(target);
        ASSERT_TRUE(response) << target;
        EXPECT_EQ(response->result_int(), 200);
    }
    // Completes "Ho" into "Host: x" and ends the head, so the stalled connection must still be
    // open and answered after the busy one was served.
    ASSERT_TRUE(stalled->sendRaw("st: x\r\n\r\n"));
    const auto late = stalled->readResponse();
    ASSERT_TRUE(late);
    EXPECT_EQ(late->result_int(), 200);

    // After an answer to Connection: close the server has to close the connection.
    const auto closing = busy->get("/index.php", {{"Connection", "close"}});
    ASSERT_TRUE(closing);
    EXPECT_TRUE(busy->waitForClose());
}

TEST_F(ContentServerTest, LogsOneLinePerRequest) {
    start();
    auto client = connect();
    ASSERT_TRUE(client->get("/index.php"));
    ASSERT_TRUE(client->get("/nothing-here"));
    ASSERT_TRUE(client->get("/audios/a-1.mp3", {{"Range", "bytes=0-9"}}));
    // The log is read only after the process has exited.
    EXPECT_EQ(server->stop(), 0);
    const std::string log = server->log();
    EXPECT_NE(log.find(" GET /index.php 200 "), std::string::npos) << log;
    EXPECT_NE(log.find(" GET /nothing-here 404 "), std::string::npos) << log;
    // A ranged answer is logged with its status 206 and the 10 bytes sent, then the end of the
    // line.
    EXPECT_NE(log.find(" GET /audios/a-1.mp3 206 10\n"), std::string::npos) << log;
}

TEST_F(ContentServerTest, ThrottledFileArrivesWhole) {
    const std::string big = patternBytes(30000, 5);
    writeFile(root / "audios/big.mp3", big);
    // The body must still arrive complete and in order while throttled.
    start({"--throttle", "100000"});
    const auto response = fetch("/audios/big.mp3");
    ASSERT_TRUE(response);
    EXPECT_EQ(response->result_int(), 200);
    EXPECT_EQ(response->body(), big);
}

TEST_F(ContentServerTest, ConnectionsOverTheCapsAreClosedAtOnce) {
    // Held connections outlast every wait here, so only a cap can close them.
    start({"--max-connections", "3", "--max-per-peer", "2", "--head-timeout-ms", "60000"});
    std::vector<PeerSocket> fromOtherPeer;
    for (int i = 0; i < 3; ++i) {
        fromOtherPeer.emplace_back(kOtherPeer, server->port());
        ASSERT_TRUE(fromOtherPeer.back().connected());
        fromOtherPeer.back().send(kPartialHead);
    }
    // The third from kOtherPeer is over the per-peer cap of 2, even though the total is only 3.
    EXPECT_TRUE(fromOtherPeer.back().closedByServer()); // its third: over the per-peer cap

    auto served = connect();
    const auto first = served->get("/index.php");
    ASSERT_TRUE(first);
    EXPECT_EQ(first->result_int(), 200);
    // Two from kOtherPeer plus `served` fill the total cap of 3, so a fourth connection from
    // kLoopback is closed.
    EXPECT_TRUE(connect()->waitForClose()); // the fourth in all: over the total cap

    // A connection that ends gives its place to the next.
    ASSERT_TRUE(served->get("/index.php", {{"Connection", "close"}}));
    ASSERT_TRUE(served->waitForClose());
    // Once `served` is closed its slot is free again, so this new connection must be answered.
    const auto next = fetch("/index.php");
    ASSERT_TRUE(next);
    EXPECT_EQ(next->result_int(), 200);
}

TEST_F(ContentServerTest, HalfSentRequestsFromOnePeerLockNobodyElseOut) {
    // More than the usual open-file limit of 1024, and than the default total cap.
    constexpr std::size_t kHeldByOnePeer = 1100;
    constexpr rlim_t kSpareFiles = 100;
    constexpr std::chrono::milliseconds kPromptAnswerMs{1000};
    // kSpareFiles leaves room beyond the held sockets for this process's other descriptors; when
    // the hard limit cannot allow that, the test is skipped rather than failed.
    if (!allowOpenFiles(kHeldByOnePeer + kSpareFiles))
        GTEST_SKIP() << "the open-file limit is too low for " << kHeldByOnePeer << " connections";
    start();
    std::vector<PeerSocket> held;
    held.reserve(kHeldByOnePeer);
    for (std::size_t i = 0; i < kHeldByOnePeer; ++i) {
        held.emplace_back(kOtherPeer, server->port());
        ASSERT_TRUE(held.back().connected()) << i;
        held.back().send(kPartialHead);
    }
    // nullopt takes plain http, as in every other test here; kPromptAnswerMs is the third
    // argument.
    TestHttpClient client(server->port(), std::nullopt, kPromptAnswerMs);
    ASSERT_TRUE(client.connected());
    const auto response = client.get("/index.php");
    ASSERT_TRUE(response) << server->log();
    EXPECT_EQ(response->result_int(), 200);
}

TEST_F(ContentServerTest, ClosesConnectionsThatSendNoWholeHeadInTime) {
    // 300 ms for a whole head, against the silent socket, the half-sent head and the connection
    // left idle after one full request.
    const std::vector<std::string> shortTimeout{"--head-timeout-ms", "300"};
    start(shortTimeout);
    PeerSocket silent(kLoopback, server->port());
    PeerSocket partial(kLoopback, server->port());
    partial.send(kPartialHead);
    auto idle = connect();
    ASSERT_TRUE(idle->get("/index.php")); // and then nothing more
    EXPECT_TRUE(silent.closedByServer());
    EXPECT_TRUE(partial.closedByServer());
    EXPECT_TRUE(idle->waitForClose());
    // Stopped here because start() is called again below.
    EXPECT_EQ(server->stop(), 0) << server->log();

    // Over TLS the deadline covers the handshake.
    TestPki pki;
    std::vector<std::string> tlsArgs = tlsOptions(pki);
    tlsArgs.insert(tlsArgs.end(), shortTimeout.begin(), shortTimeout.end());
    start(tlsArgs);
    // A socket that never starts the handshake must be closed within the same 300 ms deadline.
    EXPECT_TRUE(PeerSocket(kLoopback, server->port()).closedByServer());
}

TEST_F(ContentServerTest, ServesHttpsWithAVerifiedCertificate) {
    TestPki pki;
    start(tlsOptions(pki));
    EXPECT_EQ(server->firstLine(), "listening on https://127.0.0.1:" + std::to_string(server->port()));

    TestHttpClient client(server->port(), pki.caCertificatePem());
    ASSERT_TRUE(client.connected());
    const auto list = client.get("/updatehtml.php");
    ASSERT_TRUE(list);
    // The list must carry https, taken from how the client connected.
    const std::string base = "https://" + client.hostHeader();
    EXPECT_EQ(list->body(), kBom + "a/b.html|" + base + "/files/b.html\r\nc.html|" + base + "/files/c.html|" +
                                base + "\r\n");
    const auto part = client.get("/audios/a-1.mp3", {{"Range", "bytes=900-"}});
    ASSERT_TRUE(part);
    EXPECT_EQ(part->result_int(), 206);
    EXPECT_EQ(part->body(), patternBytes(kAudioSize).substr(900));

    // A client that does not trust the test CA gets no answer.
    TestPki stranger("Some Other CA");
    TestHttpClient untrusting(server->port(), stranger.caCertificatePem());
    EXPECT_FALSE(untrusting.connected());
}

// Exit code 2 marks options that cannot be parsed or are inconsistent; 1 marks valid options that
// fail at startup, such as a missing root folder or certificate files that cannot be read. --cert
// without --key is refused as 2 before any file is looked at, while the same missing file given as
// both --cert and --key gives 1.
TEST_F(ContentServerTest, RefusesBadCommandLines) {
    struct Case {
        std::vector<std::string> args;
        int exitCode;
    };
    const std::string rootDir = root.string();
    const std::string missing = (dir / "missing.pem").string();
    const std::vector<Case> cases{
        {{}, 2},
        {{"--root"}, 2},
        {{"--root", rootDir, "--port", "http"}, 2},
        {{"--root", rootDir, "--port", "70000"}, 2},
        {{"--root", rootDir, "--cert", missing}, 2},
        {{"--root", rootDir, "--port", "0", "--bind", "localhost:80"}, 2},
        {{"--root", rootDir, "--frobnicate", "1"}, 2},
        {{"--root", rootDir, "--max-connections", "0"}, 2},
        {{"--root", rootDir, "--max-per-peer", "many"}, 2},
        {{"--root", rootDir, "--head-timeout-ms", "-1"}, 2},
        {{"--root", rootDir, "--public-base", "content.example.test"}, 2},
        {{"--root", rootDir, "--public-base", "ftp://content.example.test"}, 2},
        {{"--root", rootDir, "--public-base", "https://"}, 2},
        {{"--root", rootDir, "--public-base", "https://h.test/?x=1"}, 2},
        {{"--root", rootDir, "--public-base", "https://h.test/kb#top"}, 2},
        {{"--root", rootDir, "--public-base", "https://user@h.test"}, 2},
        {{"--root", rootDir, "--public-base", "https://h.test:0"}, 2},
        {{"--root", rootDir, "--public-base", "https://h.test/a|b"}, 2}, // '|' splits list lines
        {{"--root", (dir / "no-such-folder").string(), "--port", "0"}, 1},
        {{"--root", rootDir, "--port", "0", "--cert", missing, "--key", missing}, 1},
    };
    for (const Case& c : cases) {
        std::string joined;
        for (const std::string& a : c.args)
            joined += a + " ";
        SCOPED_TRACE(joined);
        ServerProcess process(c.args);
        // No case may ever get as far as listening, and every case must write something to the
        // log.
        EXPECT_FALSE(process.listening());
        EXPECT_EQ(process.waitForExit(), c.exitCode);
        EXPECT_FALSE(process.log().empty());
    }
}

} // namespace
} // namespace kb::test
