/*
 * Starts the test server over the sample course with a newly issued certificate, then checks what
 * it serves using the program's own HTTP client, list reader and transcript reader. SetUp issues a
 * server identity, writes the certificate, key and CA files into a temporary folder, and launches
 * the server on a port it picks itself. It then points the client's TLS at that CA, and TearDown
 * expects the server to stop with status 0. The tests check the catalogue records, each article's
 * page, audio and transcript, and that the folder read directly matches the server. They also
 * check resumed audio downloads and the refresh list.
 */
#include "common/Version.h"
#include "content/ArticleRef.h"
#include "content/Catalogue.h"
#include "content/ContentError.h"
#include "content/CourseFolder.h"
#include "content/FieldList.h"
#include "content/HttpClient.h"
#include "content/HttpError.h"
#include "content/MemorySink.h"
#include "content/Fetch.h"
#include "content/TextCodec.h"
#include "content/TextLines.h"
#include "content/TlsContext.h"
#include "content/Transcript.h"
#include "tests/support/ServerProcess.h"
#include "tests/support/TempDir.h"
#include "tests/support/TestPki.h"

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <numeric>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace kb::test {
namespace {

namespace fs = std::filesystem;

// The same folder is the server's root and the reference copy that served bytes are compared
// against.
const fs::path kCourse = KB_DEMO_COURSE_DIR;

std::string fileBytes(const fs::path& path) {
    return readFileBytes(path);
}

// True when the bytes begin with an ID3 tag, or when the first byte is 0xFF and the top three bits
// of the second byte are set. Fewer than three bytes always gives false, which also keeps the two
// index reads in range.
bool looksLikeMp3(const std::string& bytes) {
    if (bytes.size() < 3)
        return false;
    const auto b0 = static_cast<unsigned char>(bytes[0]);
    const auto b1 = static_cast<unsigned char>(bytes[1]);
    return bytes.compare(0, 3, "ID3") == 0 || (b0 == 0xFF && (b1 & 0xE0) == 0xE0);
}

// The cue comes from the digits after the mark. The text is kept raw, with any HTML escapes still
// in it, which is why it is compared with escapedForHtml of the cue text.
struct MarkedText {
    int cue = 0;
    std::string text; // as written in the page, up to the next tag
};

// The elements with a data-cue number, in page order. The sample pages put plain text in them.
std::vector<MarkedText> markedTexts(const std::string& page) {
    const std::string mark = "data-cue=\"";
    std::vector<MarkedText> marked;
    // The search restarts one past the last hit, so each mark is found once. For example, <p
    // data-cue="3">Hi</p> gives cue 3 and text "Hi", because atoi stops at the closing quote.
    for (std::size_t at = page.find(mark); at != std::string::npos; at = page.find(mark, at + 1)) {
        // The text runs from just after the first '>' following the mark up to the next '<', so
        // markup nested inside the element would cut it short.
        const std::size_t textStart = page.find('>', at) + 1;
        marked.push_back({std::atoi(page.c_str() + at + mark.size()),
                          page.substr(textStart, page.find('<', textStart) - textStart)});
    }
    return marked;
}

// Only &, < and > are escaped; quotes stay as they are, as in element text. For example, "a<b & c"
// becomes "a&lt;b &amp; c".
std::string escapedForHtml(const std::string& text) {
    std::string out;
    for (const char c : text) {
        switch (c) {
        case '&':
            out += "&amp;";
            break;
        case '<':
            out += "&lt;";
            break;
        case '>':
            out += "&gt;";
            break;
        default:
            out += c;
        }
    }
    return out;
}

struct Article {
    std::string id;
    std::string caption;
};

// The sample course served over https and read with the program's own client and list
// rules, the way the program meets it.
class DemoCourseTest : public testing::Test {
protected:
    void SetUp() override {
        const ServerIdentity identity = pki.issueServer({"localhost"}, {"127.0.0.1"});
        std::ofstream(dir / "cert.pem") << identity.certificatePem;
        std::ofstream(dir / "key.pem") << identity.privateKeyPem;
        pki.writeCaFile(dir / "ca.pem");
        // Port 0 lets the server choose a free port, which server->port() then reports.
        server = std::make_unique<ServerProcess>(
            std::vector<std::string>{"--root", kCourse.string(), "--port", "0", "--cert",
                                     (dir / "cert.pem").string(), "--key", (dir / "key.pem").string()});
        // A fatal failure in SetUp keeps the test body from running, and the server log is shown.
        ASSERT_TRUE(server->listening()) << server->log();
        base = "https://127.0.0.1:" + std::to_string(server->port());
        client.setTls(TlsContext::create(dir / "ca.pem"));
    }

    // A nonzero stop status fails the test and prints the server log.
    void TearDown() override {
        if (server) {
            EXPECT_EQ(server->stop(), 0) << server->log();
        }
    }

    // The list goes through a file, so the program's own list-file reader parses it. Each call
    // overwrites the same file.
    std::vector<std::string> fetchList(const std::string& path) {
        const fs::path stored = dir / "list";
        fetchToFile(client, base + path, stored);
        return readListFile(stored);
    }

    // The body is collected in memory. The status is written out only when a pointer is given.
    std::string fetchBytes(const std::string& url, const HttpHeaders& extra = {}, int* status = nullptr) {
        MemorySink sink;
        const HttpResponse response = client.get(url, sink, extra);
        if (status)
            *status = response.status;
        return sink.take();
    }

    TempDir dir;
    TestPki pki;
    std::unique_ptr<ServerProcess> server;
    std::string base;
    HttpClient client{HttpClientOptions::background({})};
};

// The first field gives the record kind: -1 for version, 0 for category, 1 for subcategory and 2
// for article. Subcategories must come after a category, and articles after a subcategory.
TEST_F(DemoCourseTest, CatalogueHasTheProgramsVersionAndTwoFullLevels) {
    const std::vector<std::string> lines = fetchList("/index.php");
    ASSERT_FALSE(lines.empty());
    int categories = 0;
    int subCategories = 0;
    int articlesInSub = 0;
    std::vector<Article> articles;
    for (const std::string& line : lines) {
        SCOPED_TRACE(line);
        const FieldList fields(line, '|', SplitMode::Strict);
        switch (fields.intAt(0)) {
        case -1:
            EXPECT_EQ(fields.at(1), std::string(kVersion));
            break;
        case 0:
            fields.intAt(1);
            EXPECT_FALSE(fields.at(2).empty());
            ++categories;
            break;
        case 1:
            ASSERT_GT(categories, 0);
            fields.intAt(1);
            EXPECT_FALSE(fields.at(3).empty());
            // A new subcategory is accepted only if it is the first, or if the one before it held
            // at least two articles.
            EXPECT_TRUE(subCategories == 0 || articlesInSub >= 2);
            ++subCategories;
            articlesInSub = 0;
            break;
        case 2:
            ASSERT_GT(subCategories, 0);
            EXPECT_FALSE(fields.at(3).empty());
            EXPECT_FALSE(fields.at(4).empty());
            // The program cuts an article's data text at blanks too.
            EXPECT_EQ(FieldList(fields.at(1), '|', SplitMode::Loose).at(0), fields.at(1));
            articles.push_back({fields.at(1), fields.at(3)});
            ++articlesInSub;
            break;
        default:
            ADD_FAILURE() << "unknown record kind";
        }
    }
    // The version record must be the very first line.
    EXPECT_EQ(FieldList(lines.front(), '|', SplitMode::Strict).at(0), "-1");
    // Two categories and four subcategories, each with two or more articles, give at least 8
    // articles, the count the later tests expect.
    EXPECT_EQ(categories, 2);
    EXPECT_EQ(subCategories, 4);
    // The loop only checks a subcategory when the next one starts, so the last one is checked
    // here.
    EXPECT_GE(articlesInSub, 2);
    // The mark makes the program read the Chinese captions as UTF-8.
    EXPECT_EQ(fileBytes(kCourse / "index.txt").substr(0, 3), "\xEF\xBB\xBF");
}

// For each article record, the page, the audio address, the audio bytes and the transcript are
// fetched, then compared with the course folder and with each other.
TEST_F(DemoCourseTest, EveryArticleHasItsPageAudioAndTranscript) {
    int articles = 0;
    for (const std::string& line : fetchList("/index.php")) {
        const FieldList fields(line, '|', SplitMode::Strict);
        if (fields.intAt(0) != 2)
            continue;
        const std::string id = fields.at(1);
        SCOPED_TRACE(id);
        ++articles;

        const std::string page = fetchBytes(base + "/art.php?artid=" + id);
        EXPECT_EQ(page, fileBytes(kCourse / "articles" / (id + ".html")));
        EXPECT_NE(page.find("<h1"), std::string::npos);
        // Pages stand alone: nothing fetched from elsewhere, nothing run.
        EXPECT_EQ(page.find("<script"), std::string::npos);
        EXPECT_EQ(page.find("://"), std::string::npos);

        // res.php answers with the audio's address as text, which must lie under base/audios.
        const std::string address = fetchText(client, base + "/res.php?artid=" + id);
        EXPECT_EQ(address, base + "/audios/" + id + ".mp3");
        const std::string audio = fetchBytes(address);
        EXPECT_TRUE(looksLikeMp3(audio));
        EXPECT_EQ(audio, fileBytes(kCourse / "audios" / (id + ".mp3")));

        // The transcript beside the audio has a cue for each marked part of the page, numbered
        // from 1 in page order, and the part shows the cue's words: the highlight would
        // otherwise sit on the wrong sentence.
        const std::vector<Cue> cues =
            readTranscript(fetchBytes(address.substr(0, address.rfind('.')) + ".vtt"),
                           TranscriptFormat::WebVtt)
                .cues;
        // The transcript address swaps the extension after the last dot: base/audios/x.mp3 becomes
        // base/audios/x.vtt.
        const std::vector<MarkedText> marked = markedTexts(page);
        // The expected cue numbers are 1 to N, where N is the number of cues. Three cues need the
        // marks 3 marks numbered 1, 2, 3, in page order.
        std::vector<int> expected(cues.size());
        std::iota(expected.begin(), expected.end(), 1);
        std::vector<int> numbers;
        for (const MarkedText& part : marked)
            numbers.push_back(part.cue);
        EXPECT_EQ(numbers, expected);
        // Only the shorter length is compared, so a count mismatch already reported cannot index
        // out of range. Cue text is escaped because the page holds it HTML-escaped.
        for (std::size_t i = 0; i < std::min(marked.size(), cues.size()); ++i)
            EXPECT_EQ(marked[i].text, escapedForHtml(cues[i].text)) << "cue " << i + 1;
    }
    EXPECT_GE(articles, 8);
}

// A course folder read directly gives what the server serves from it: the same tree, pages,
// audio and transcripts.
TEST_F(DemoCourseTest, TheCourseReadAsAFolderIsWhatTheServerServes) {
    // The folder's catalogue and the server's decoded list are compared node by node at the same
    // index, so both must also list nodes in the same order.
    const CourseFolder folder(kCourse);
    const Catalogue fromFolder = folder.catalogue(kVersion);
    const Catalogue fromServer = readCatalogue(decodeListBytes(fetchBytes(base + "/index.php")), kVersion);
    const CatalogueTree& tree = fromFolder.tree;
    ASSERT_EQ(tree.size(), fromServer.tree.size());
    int articles = 0;
    for (int node = 0; node < tree.size(); ++node) {
        SCOPED_TRACE(std::string(tree.caption(node)));
        EXPECT_EQ(tree.caption(node), fromServer.tree.caption(node));
        EXPECT_EQ(tree.parent(node), fromServer.tree.parent(node));
        EXPECT_EQ(tree.dataText(node), fromServer.tree.dataText(node));
        if (tree.kind(node) != CatalogueNodeKind::Article)
            continue;
        ++articles;
        const std::string id = ArticleRef::parse(tree.dataText(node))->id;
        // Both sides are capped at MemorySink::kPageMaxBytes.
        EXPECT_EQ(folder.read(CourseFolder::pagePath(id), MemorySink::kPageMaxBytes),
                  fetchBytes(base + "/art.php?artid=" + id));
        const auto audio = folder.audioFile(id);
        ASSERT_TRUE(audio);
        const std::string address = fetchText(client, base + "/res.php?artid=" + id);
        EXPECT_EQ(fileBytes(*audio), fetchBytes(address));
        // Any HTTP error leaves served empty, and the folder must then throw ContentError. A
        // transcript must be present on both sides or missing on both.
        for (const std::string_view extension : kTranscriptExtensions) {
            // The name comes from the audio stem: x.mp3 gives x.vtt for the .vtt extension.
            const std::string name = audio->stem().string() + "." + std::string(extension);
            std::optional<std::string> served;
            try {
                served = fetchBytes(base + "/audios/" + name);
            } catch (const HttpError&) {
            }
            if (served)
                EXPECT_EQ(folder.read("audios/" + name, MemorySink::kPageMaxBytes), *served) << name;
            else
                EXPECT_THROW(folder.read("audios/" + name, MemorySink::kPageMaxBytes), ContentError) << name;
        }
    }
    EXPECT_GE(articles, 8);
}

// A whole download supplies the ETag. A Range request from one third onward, with If-Range set to
// that ETag, must give 206 and the rest of the file. For example, 900 bytes keeps 300 and asks for
// bytes=300-.
TEST_F(DemoCourseTest, InterruptedAudioDownloadResumes) {
    const std::string url = base + "/audios/news-env-1.mp3";
    MemorySink first;
    const HttpResponse whole = client.get(url, first);
    const auto etag = whole.header("ETag");
    ASSERT_TRUE(etag);

    const std::size_t kept = first.bytes().size() / 3;
    int status = 0;
    const std::string rest =
        fetchBytes(url, {{"Range", "bytes=" + std::to_string(kept) + "-"}, {"If-Range", *etag}}, &status);
    EXPECT_EQ(status, 206);
    // The kept prefix joined with the ranged body must rebuild the whole file exactly.
    EXPECT_EQ(first.bytes().substr(0, kept) + rest, first.bytes());
}

TEST_F(DemoCourseTest, RefreshListBringsTheNewsPage) {
    // The refresh list holds exactly one record: the local destination path and a URL that already
    // carries this server's base address.
    const std::vector<std::string> lines = fetchList("/updatehtml.php");
    ASSERT_EQ(lines.size(), 1u);
    const FieldList fields(lines[0], '|', SplitMode::Strict);
    EXPECT_EQ(fields.at(0), "resources/pages/commands/boxnews.html");
    EXPECT_EQ(fields.at(1), base + "/files/boxnews.html");
    const std::string page = fetchBytes(fields.at(1));
    EXPECT_EQ(page, fileBytes(kCourse / "files/boxnews.html"));
    EXPECT_NE(page.find("课程更新"), std::string::npos);
}

} // namespace
} // namespace kb::test
