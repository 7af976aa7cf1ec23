#pragma once

#include "content/BodySink.h"
#include "content/FileHandle.h"
#include "content/HttpResponse.h"
#include "content/SafePath.h"

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

namespace kb {

// A download that survives being cut off. The bytes so far wait in a part file (target's name
// + ".part", beside it or in a part folder of its own), with a
// note of the address, the answer's validator (a strong ETag, else Last-Modified) and the
// whole file's length beside it; the next attempt for the same address asks for the rest
// with Range and If-Range. An answer with no strong validator is not resumed. A 206 that
// starts where the part file ends is appended, a 200 starts the file over, a 206 anywhere
// else is an error. Only a file that reached its full length is synced and renamed to
// target. No symbolic link below target.folder or partFolder.folder is followed (see PathBelow),
// and new files get 0666 less the umask, as any new file does.
class ResumableDownload : public BodySink {
public:
    static constexpr std::chrono::hours kMaxPartAge{24 * 7};
    static constexpr const char* kPartSuffix = ".part";
    static constexpr const char* kNoteSuffix = ".part.info";

    // Looks for an earlier part file for target: one for another address, without a strong
    // validator, not shorter than the whole file, or older than kMaxPartAge is thrown away.
    ResumableDownload(PathBelow target, std::string url,
                      std::chrono::system_clock::time_point now = std::chrono::system_clock::now());
    // The same with the part file and its note in partFolder (the cache) instead of beside
    // target; the complete file still ends up at target.
    ResumableDownload(PathBelow target, std::string url, PathBelow partFolder,
                      std::chrono::system_clock::time_point now = std::chrono::system_clock::now());

    // Bytes of an earlier attempt that this one will continue from (0: a fresh start).
    std::uint64_t resumeOffset() const { return resumeOffset_; }
    // Range and If-Range when resuming; nothing for a fresh start.
    HttpHeaders requestHeaders() const;

    void start(const HttpResponse& head) override;
    void write(std::string_view block) override;

    // Where this answer's body starts in the whole file (after start()).
    std::uint64_t bodyOffset() const { return bodyOffset_; }
    // The whole file's length when the answer told it.
    std::optional<std::uint64_t> totalLength() const { return total_; }
    std::uint64_t bytesOnDisk() const { return onDisk_; }

    // Moves the complete file into place; an incomplete one is an Error and stays a part file.
    void finish();
    // Forgets the part file and its note.
    void discard();

    std::filesystem::path partPath() const;
    std::filesystem::path notePath() const;

private:
    // The part file or its note, reached as writes reach it.
    PathBelow inPartFolder(const std::filesystem::path& file) const { return {partFolder_.folder, file}; }

    PathBelow target_;
    PathBelow partFolder_;
    std::string url_;
    std::string validator_;
    std::uint64_t resumeOffset_ = 0;
    std::uint64_t bodyOffset_ = 0;
    std::uint64_t onDisk_ = 0;
    std::optional<std::uint64_t> total_;
    FileHandle out_;
};

} // namespace kb
