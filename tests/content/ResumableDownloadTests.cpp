/*
 * Tests how a resumable download decides, from a leftover part file and its note, whether to
 * continue with a range request. It also checks that only a file of full length is moved into
 * place, and that the download follows no symbolic link under its data and cache folders.
 * leavePart builds the leftover state by hand and backdates the part's modification time, so the
 * age rules can be tested against a given now. A download that is interrupted keeps its part, and
 * a new download over the same target picks it up.
 */
#include "content/ResumableDownload.h"
#include "common/Error.h"
#include "tests/support/TempDir.h"

#include <gtest/gtest.h>

#include <fstream>

#include <utime.h>

namespace kb {
namespace {

using namespace std::chrono_literals;

// A part file as an interrupted download (or a crash) leaves it: 1000 bytes and a note of
// where they came from, with the whole file's length when total is not empty.
void leavePart(const std::filesystem::path& target, const std::string& url, const std::string& validator,
               std::chrono::system_clock::time_point at, const std::string& total) {
    // The part always holds 1000 bytes, so a resumed download starts at offset 1000 and asks for
    // the range bytes=1000-.
    std::ofstream(target.string() + ResumableDownload::kPartSuffix, std::ios::binary)
        << std::string(1000, 'x');
    // The note is the address, the validator and, only when given, the whole file's length, one to
    // a line.
    std::ofstream(target.string() + ResumableDownload::kNoteSuffix) << url << "\n"
                                                                    << validator << "\n"
                                                                    << (total.empty() ? "" : total + "\n");
    // The access and modification times are both set to at; the download is given now, so the
    // part's age is the distance between the two.
    const std::time_t t = std::chrono::system_clock::to_time_t(at);
    const utimbuf times{t, t};
    ::utime((target.string() + ResumableDownload::kPartSuffix).c_str(), &times);
}

TEST(ResumableDownload, ContinuesOnlyAFreshPartForTheSameAddress) {
    const auto now = std::chrono::system_clock::now();
    const struct {
        const char* name;
        std::string url;
        std::string validator;
        std::chrono::system_clock::time_point at;
        std::uint64_t offset;
        // An empty total leaves the note with no third line.
        std::string total = "";
    } rows[] = {
        {"same address, a day old", "http://h/a.mp3", "\"v1\"", now - 24h, 1000},
        {"a date for validator", "http://h/a.mp3", "Sun, 13 Dec 2026 08:00:00 GMT", now - 1h, 1000},
        {"shorter than the whole file", "http://h/a.mp3", "\"v1\"", now - 1h, 1000, "5000"},
        {"another address", "http://h/b.mp3", "\"v1\"", now - 1h, 0},
        {"older than a week", "http://h/a.mp3", "\"v1\"", now - 8 * 24h, 0},
        {"no validator to check it against", "http://h/a.mp3", "", now - 1h, 0},
        {"a weak tag, as older notes may carry", "http://h/a.mp3", "W/\"v1\"", now - 1h, 0},
        // A note that names a shorter file than the part holds does not describe these
        // bytes; nor is a full-length part continued with a range past its end.
        {"longer than the whole file", "http://h/a.mp3", "\"v1\"", now - 1h, 0, "600"},
        {"as long as the whole file", "http://h/a.mp3", "\"v1\"", now - 1h, 0, "1000"},
        {"an unreadable length", "http://h/a.mp3", "\"v1\"", now - 1h, 0, "lots"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        test::TempDir dir;
        const auto target = dir / "audios/a.mp3";
        std::filesystem::create_directories(target.parent_path());
        leavePart(target, row.url, row.validator, row.at, row.total);
        // Passing now fixes the clock the age check uses, so a part a day old falls within the
        // week and one eight days old does not.
        ResumableDownload download(target, "http://h/a.mp3", now);
        EXPECT_EQ(download.resumeOffset(), row.offset);
        // Without a resume, no headers are sent and the stale part is removed.
        if (row.offset == 0) {
            EXPECT_TRUE(download.requestHeaders().empty());
            EXPECT_FALSE(std::filesystem::exists(download.partPath())) << "a stale part is thrown away";
        } else {
            // If-Range carries the stored validator unchanged, so that the server sends only the
            // rest of the file when the file has not changed.
            const HttpHeaders expected{{"Range", "bytes=1000-"}, {"If-Range", row.validator}};
            EXPECT_EQ(download.requestHeaders(), expected);
        }
    }
}

TEST(ResumableDownload, OnlyAFileOfFullLengthIsPutInPlace) {
    test::TempDir dir;
    const auto target = dir / "a.mp3";
    ResumableDownload download(target, "http://h/a.mp3");
    HttpResponse head;
    head.status = 200;
    head.contentLength = 10;
    head.headers = {{"Last-Modified", "Sun, 13 Dec 2026 08:00:00 GMT"}};
    // A 200 with contentLength 10 announces the full length. Only 5 bytes arrive, so finish
    // throws, the target stays absent and the 5-byte part is kept for the next attempt.
    download.start(head);
    download.write("12345");
    EXPECT_THROW(download.finish(), Error);
    EXPECT_FALSE(std::filesystem::exists(target));
    EXPECT_EQ(std::filesystem::file_size(download.partPath()), 5u);

    // A new download over the same target finds the part and note left by the first one.
    ResumableDownload again(target, "http://h/a.mp3");
    ASSERT_EQ(again.resumeOffset(), 5u) << "Last-Modified serves as the validator without an ETag";
    head.status = 206;
    head.contentLength = 5;
    // Content-Range 5-9/10 starts exactly at the resume offset and totals 10, so 5 + 5 bytes
    // complete the file. finish then moves it into place and removes both the part and the note.
    head.headers = {{"Content-Range", "bytes 5-9/10"}};
    again.start(head);
    again.write("67890");
    again.finish();
    std::ifstream in(target, std::ios::binary);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "1234567890");
    EXPECT_FALSE(std::filesystem::exists(again.partPath()));
    EXPECT_FALSE(std::filesystem::exists(again.notePath()));
}

// Below the data and the cache folder a download follows no symbolic link: neither to the
// audio's folder, nor to the part folder, nor as the part file itself.
TEST(ResumableDownload, FollowsNoLinkBelowItsFolders) {
    // Each row plants one link: in place of the audio folder, in place of the part folder, or as
    // the part file itself, pointing at a file that does not exist yet.
    const struct {
        const char* planted;
        const char* pointsTo; // below the folder elsewhere
    } rows[] = {
        {"data/audios", ""},
        {"cache/downloads", ""},
        {"cache/downloads/a.mp3.part", "victim"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.planted);
        test::TempDir dir;
        const auto elsewhere = dir / "elsewhere";
        std::filesystem::create_directories(elsewhere);
        std::filesystem::create_directories((dir / row.planted).parent_path());
        // For the folder rows pointsTo is empty, so the link points at elsewhere itself.
        std::filesystem::create_symlink(elsewhere / row.pointsTo, dir / row.planted);
        HttpResponse head;
        head.status = 200;
        head.contentLength = 5;
        head.headers = {{"ETag", "\"v1\""}};
        EXPECT_THROW(
            {
                ResumableDownload download({dir / "data", dir / "data/audios/a.mp3"}, "http://h/a.mp3",
                                           {dir / "cache", dir / "cache/downloads"});
                download.start(head);
                download.write("12345");
                download.finish();
            },
            Error);
        // Whichever step throws, nothing may have been written through the link.
        EXPECT_TRUE(std::filesystem::is_empty(elsewhere));
    }
}

} // namespace
} // namespace kb
