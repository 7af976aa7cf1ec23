/*
 * Tests the URL builders for the content server and the fetch helpers that put downloaded bytes on
 * disk. fetchText returns converted text and writes nothing, while fetchToFile stores the body
 * unchanged and, when a fetch fails, leaves the old file in place with no temporary file beside
 * it. FileSink is checked for the same all-or-nothing behaviour: its target appears only on
 * commit.
 */
#include "content/FileSink.h"
#include "content/HttpClient.h"
#include "content/HttpError.h"
#include "content/ServerApi.h"
#include "content/Fetch.h"
#include "content/TextLines.h"
#include "tests/support/LoopbackServer.h"
#include "tests/support/TempDir.h"

#include <filesystem>
#include <fstream>

#include <gtest/gtest.h>

namespace kb {
namespace {

using test::LoopbackServer;
using test::ServerConnection;
namespace fs = std::filesystem;

// Counts the direct entries of dir, folders included, without descending into them.
std::size_t filesIn(const fs::path& dir) {
    return static_cast<std::size_t>(std::distance(fs::directory_iterator(dir), fs::directory_iterator()));
}

// Only audioAddressUrl's id is shown being percent-encoded: blank, "&", "=", "/" and the UTF-8
// bytes of a non-ASCII character all become %XX.
TEST(ServerApi, AddressesWithEncodedArticleIds) {
    const std::string base = "https://content.example";
    EXPECT_EQ(catalogueUrl(base), "https://content.example/index.php");
    EXPECT_EQ(refreshListUrl(base), "https://content.example/updatehtml.php");
    EXPECT_EQ(articlePageUrl(base, "1024"), "https://content.example/art.php?artid=1024");
    EXPECT_EQ(audioAddressUrl(base, "a b&c=d/中"),
              "https://content.example/res.php?artid=a%20b%26c%3Dd%2F%E4%B8%AD");
}

TEST(Fetch, StoresTheRawBytesOrReturnsAnsiText) {
    const std::string markedBody = "\xEF\xBB\xBF<p>\xE4\xB8\xAD</p>";
    // replyWith answers the requests in turn whatever their path, so the three fetches below take
    // these three answers in order.
    LoopbackServer server(LoopbackServer::replyWith({
        LoopbackServer::response("HTTP/1.1 200 OK", "\xD6\xD0\xCE\xC4|1"),
        LoopbackServer::response("HTTP/1.1 200 OK", markedBody),
        LoopbackServer::response("HTTP/1.1 200 OK", ""),
    }));
    test::TempDir dir;
    HttpClient client;

    // The ANSI-encoded body comes back as UTF-8 text, and the empty folder shows that no file was
    // written.
    EXPECT_EQ(fetchText(client, server.url("/a")), "中文|1");
    EXPECT_EQ(filesIn(dir.path()), 0u);

    // Stored byte for byte: the mark stays, nothing is converted.
    const fs::path page = dir / "pages" / "1.html";
    // The "pages" folder does not exist beforehand, so fetchToFile creates it.
    fetchToFile(client, server.url("/a"), page);
    EXPECT_EQ(readFileBytes(page), markedBody);

    // An empty body is stored too: the file exists and is empty.
    const fs::path empty = dir / "empty.html";
    fetchToFile(client, server.url("/b"), empty);
    ASSERT_TRUE(fs::exists(empty));
    EXPECT_EQ(fs::file_size(empty), 0u);
}

TEST(Fetch, AFailedFetchLeavesTheOldFileAlone) {
    // One failure is an error status; the other promises 100 bytes and closes after 7.
    const std::pair<const char*, std::string> failures[] = {
        {"status", LoopbackServer::response("HTTP/1.1 404 Not Found", "gone")},
        {"cut off", "HTTP/1.1 200 OK\r\nContent-Length: 100\r\nConnection: close\r\n\r\npartial"},
    };
    for (const auto& [name, raw] : failures) {
        SCOPED_TRACE(name);
        LoopbackServer server(LoopbackServer::replyWith({raw}));
        test::TempDir dir;
        const fs::path target = dir / "list.dll";
        std::ofstream(target, std::ios::binary) << "old";
        HttpClient client;
        EXPECT_THROW(fetchToFile(client, server.url("/"), target), HttpError);
        EXPECT_EQ(readFileBytes(target), "old");
        // Only the old target remains, so the temporary file from the failed fetch was removed.
        EXPECT_EQ(filesIn(dir.path()), 1u) << "a temporary file was left behind";
    }
}

TEST(FileSink, NothingAppearsUntilCommit) {
    test::TempDir dir;
    const fs::path target = dir / "audios" / "a.mp3";
    {
        // Leaving this scope without commit must discard the temporary file and never create the
        // target; the "audios" folder itself stays, because filesIn reads it afterwards.
        FileSink sink(target);
        sink.write("abc");
        EXPECT_TRUE(fs::exists(sink.temporaryPath()));
        EXPECT_FALSE(fs::exists(target));
    }
    EXPECT_FALSE(fs::exists(target));
    EXPECT_EQ(filesIn(target.parent_path()), 0u);

    FileSink sink(target);
    sink.write("abc");
    sink.write("def");
    sink.commit();
    EXPECT_EQ(readFileBytes(target), "abcdef");
    // bytesWritten sums every write: 3 + 3 = 6.
    EXPECT_EQ(sink.bytesWritten(), 6u);
    EXPECT_EQ(filesIn(target.parent_path()), 1u);
}

} // namespace
} // namespace kb
