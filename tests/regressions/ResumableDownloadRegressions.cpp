#include "common/Error.h"
#include "content/HttpResponse.h"
#include "content/ResumableDownload.h"
#include "tests/support/TempDir.h"

#include <gtest/gtest.h>

#include <csignal>
#include <string>

#include <sys/resource.h>

namespace kb {
namespace {

// Lowers the largest file this process may write, as a full disk would, and puts it back.
// Writes past the limit then fail with EFBIG instead of raising SIGXFSZ.
class FileSizeLimit {
public:
    explicit FileSizeLimit(rlim_t bytes) {
        ::getrlimit(RLIMIT_FSIZE, &saved_);
        savedHandler_ = std::signal(SIGXFSZ, SIG_IGN);
        rlimit lowered = saved_;
        lowered.rlim_cur = bytes;
        ::setrlimit(RLIMIT_FSIZE, &lowered);
    }
    ~FileSizeLimit() {
        ::setrlimit(RLIMIT_FSIZE, &saved_);
        std::signal(SIGXFSZ, savedHandler_);
    }

private:
    rlimit saved_{};
    void (*savedHandler_)(int) = SIG_DFL;
};

// When the last write of a download fails (disk full), finish() must not put a short file in
// place as the complete audio: counting the bytes handed over is not counting the bytes
// written. The failure shows at the last write; finish() must not get past it either.
TEST(ResumableDownloadRegression, AFailedLastWriteIsNotRenamedIntoPlace) {
    constexpr std::size_t kBlockBytes = 4096;
    constexpr std::size_t kBlocks = 16;
    constexpr std::size_t kTailBytes = 100; // the block that no longer fits
    constexpr std::uint64_t kTotal = kBlockBytes * kBlocks + kTailBytes;
    test::TempDir dir;
    const auto target = dir / "audios/a.mp3";
    ResumableDownload download(target, "http://127.0.0.1/audios/a.mp3");
    HttpResponse head;
    head.status = 200;
    head.contentLength = kTotal;
    head.headers = {{"Content-Length", std::to_string(kTotal)}, {"ETag", "\"v1\""}};
    download.start(head);

    bool refused = false;
    {
        // Room for all but the last 50 bytes.
        FileSizeLimit limit(kTotal - 50);
        const std::string block(kBlockBytes, 'a');
        try {
            for (std::size_t i = 0; i < kBlocks; ++i)
                download.write(block);
            download.write(std::string(kTailBytes, 'z'));
            download.finish();
        } catch (const Error&) {
            refused = true;
        }
    }
    std::error_code ec;
    const bool inPlace = std::filesystem::exists(target, ec);
    EXPECT_TRUE(refused) << "finish() reported a complete file";
    if (inPlace) {
        EXPECT_EQ(std::filesystem::file_size(target), kTotal) << "a short file was put in place as the audio";
    }
}

// A weak ETag only promises an equivalent file, not the same bytes, so resuming under one
// can splice two versions together. Only a strong tag or a date goes into If-Range; with
// neither the download is not resumed at all.
TEST(ResumableDownloadRegression, IfRangeCarriesOnlyAStrongValidator) {
    const std::string date = "Sun, 13 Dec 2026 08:00:00 GMT";
    const struct {
        const char* name;
        HttpHeaders headers;
        std::string ifRange; // empty: the next attempt starts over
    } rows[] = {
        {"strong tag", {{"ETag", "\"v1\""}, {"Last-Modified", date}}, "\"v1\""},
        {"weak tag and a date", {{"ETag", "W/\"v1\""}, {"Last-Modified", date}}, date},
        {"weak tag alone", {{"ETag", "W/\"v1\""}}, ""},
        {"no validator", {}, ""},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        test::TempDir dir;
        const auto target = dir / "audios/a.mp3";
        {
            ResumableDownload cutOff(target, "http://127.0.0.1/audios/a.mp3");
            HttpResponse head;
            head.status = 200;
            head.contentLength = 10;
            head.headers = row.headers;
            cutOff.start(head);
            cutOff.write("12345");
        }
        ResumableDownload again(target, "http://127.0.0.1/audios/a.mp3");
        if (row.ifRange.empty()) {
            EXPECT_EQ(again.resumeOffset(), 0u);
            EXPECT_TRUE(again.requestHeaders().empty());
        } else {
            const HttpHeaders expected{{"Range", "bytes=5-"}, {"If-Range", row.ifRange}};
            EXPECT_EQ(again.requestHeaders(), expected);
        }
    }
}

} // namespace
} // namespace kb
