#include "content/ResumableDownload.h"

#include "content/AtomicFileWriter.h"
#include "content/ContentError.h"
#include "content/TextLines.h"

#include <cerrno>
#include <charconv>
#include <system_error>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace kb {

namespace fs = std::filesystem;

namespace {

constexpr int kPartialContent = 206;
// Less the umask, which open applies: the mode any new file of the user's gets.
constexpr mode_t kNewFileMode = 0666;

struct ContentRange {
    std::uint64_t first = 0;
    std::optional<std::uint64_t> total;
};

bool parseNumber(std::string_view text, std::uint64_t& out) {
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), out);
    return ec == std::errc() && end == text.data() + text.size() && !text.empty();
}

// "bytes FIRST-LAST/TOTAL", TOTAL possibly "*".
std::optional<ContentRange> parseContentRange(std::string_view value) {
    constexpr std::string_view unit = "bytes ";
    if (value.substr(0, unit.size()) != unit)
        return std::nullopt;
    value.remove_prefix(unit.size());
    const std::size_t dash = value.find('-');
    const std::size_t slash = value.find('/');
    if (dash == std::string_view::npos || slash == std::string_view::npos || slash < dash)
        return std::nullopt;
    ContentRange range;
    std::uint64_t last = 0;
    if (!parseNumber(value.substr(0, dash), range.first) ||
        !parseNumber(value.substr(dash + 1, slash - dash - 1), last))
        return std::nullopt;
    std::uint64_t total = 0;
    if (parseNumber(value.substr(slash + 1), total))
        range.total = total;
    return range;
}

std::chrono::system_clock::time_point modifiedAt(const fs::path& path) {
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0)
        return {};
    return std::chrono::system_clock::from_time_t(info.st_mtim.tv_sec);
}

// A weak tag only says two versions mean the same, not that their bytes are the same, so
// a range of one cannot continue the other.
bool isWeakTag(std::string_view validator) {
    return validator.size() >= 2 && (validator[0] == 'W' || validator[0] == 'w') && validator[1] == '/';
}

// A strong ETag, else Last-Modified, else nothing (and then no resuming).
std::string validatorOf(const HttpResponse& head) {
    if (auto etag = head.header("ETag"); etag && !etag->empty() && !isWeakTag(*etag))
        return *etag;
    return head.header("Last-Modified").value_or("");
}

[[noreturn]] void failToWrite(const fs::path& path, int err) {
    throw ContentError::fileError(ContentError::Kind::CannotWriteFile, path, err);
}

// Opens the part file for appending, cut to keepBytes (made when missing); synced when a note
// is about to vouch for what is left, so that no crash can pair the note with older bytes.
FileHandle openPartFile(const PathBelow& part, std::uint64_t keepBytes, bool sync) {
    const FileHandle folder = openFolderFor(part);
    FileHandle file(::openat(folder.get(), part.path.filename().c_str(),
                             O_WRONLY | O_APPEND | O_CREAT | O_NOFOLLOW | O_CLOEXEC, kNewFileMode));
    if (!file.isOpen())
        failToWrite(part.path, errno);
    int err = ::ftruncate(file.get(), static_cast<off_t>(keepBytes)) == 0 ? 0 : errno;
    if (err == 0 && sync)
        err = file.sync();
    if (err != 0)
        failToWrite(part.path, err);
    return file;
}

} // namespace

ResumableDownload::ResumableDownload(PathBelow target, std::string url,
                                     std::chrono::system_clock::time_point now)
    : ResumableDownload(target, std::move(url), {target.folder, target.path.parent_path()}, now) {}

ResumableDownload::ResumableDownload(PathBelow target, std::string url, PathBelow partFolder,
                                     std::chrono::system_clock::time_point now)
    : target_(std::move(target))
    , partFolder_(std::move(partFolder))
    , url_(std::move(url)) {
    // The folders are made, and a link in the way is refused, before anything is fetched.
    openFolderFor(target_);
    openFolderFor(inPartFolder(partPath()));
    std::error_code ec;
    if (!fs::exists(partPath(), ec))
        return;
    std::vector<std::string> note;
    try {
        note = splitLines(readFileBytes(notePath()));
    } catch (const Error&) {
    }
    // The third line, when there is one, is the whole file's length.
    std::optional<std::uint64_t> total;
    bool totalReadable = true;
    if (note.size() >= 3 && !note[2].empty()) {
        std::uint64_t length = 0;
        totalReadable = parseNumber(note[2], length);
        total = length;
    }
    const bool usable = note.size() >= 2 && note[0] == url_ && !note[1].empty() && !isWeakTag(note[1]) &&
                        totalReadable && now - modifiedAt(partPath()) < kMaxPartAge;
    const std::uint64_t size = usable ? fs::file_size(partPath(), ec) : 0;
    // A part as long as the whole file or longer is not what the note describes (a full
    // one would only earn a refused range); it is fetched again.
    if (!usable || ec || size == 0 || (total && size >= *total)) {
        discard();
        return;
    }
    validator_ = note[1];
    resumeOffset_ = size;
}

HttpHeaders ResumableDownload::requestHeaders() const {
    if (resumeOffset_ == 0)
        return {};
    return {{"Range", "bytes=" + std::to_string(resumeOffset_) + "-"}, {"If-Range", validator_}};
}

void ResumableDownload::start(const HttpResponse& head) {
    bool append = false;
    if (head.status == kPartialContent) {
        const std::optional<ContentRange> range =
            parseContentRange(head.header("Content-Range").value_or(""));
        if (!range || range->first != resumeOffset_)
            throw ContentError::resumedElsewhere(resumeOffset_);
        append = resumeOffset_ > 0;
        total_ = range->total;
    } else {
        // The server sends the whole file: the file changed, or it does not do ranges.
        total_ = head.contentLength;
    }
    bodyOffset_ = append ? resumeOffset_ : 0;
    // The part file is cut to what it keeps before a note names the new body: the other
    // way round, a crash in between would leave the old bytes vouched for as the new file's.
    out_ = openPartFile(inPartFolder(partPath()), bodyOffset_, !append);
    if (!append) {
        // A fresh body: remember where it comes from, so a break can be resumed later.
        validator_ = validatorOf(head);
        if (validator_.empty())
            removeFileBelow(inPartFolder(notePath()));
        else
            writeFileAtomically(inPartFolder(notePath()),
                                url_ + "\n" + validator_ + "\n" +
                                    (total_ ? std::to_string(*total_) : std::string()) + "\n");
    }
    onDisk_ = bodyOffset_;
}

void ResumableDownload::write(std::string_view block) {
    if (const int err = out_.write(block); err != 0)
        failToWrite(partPath(), err);
    onDisk_ += block.size();
}

void ResumableDownload::finish() {
    // A failed close (some file systems report a full disk only then) is no complete file.
    if (const int err = out_.close(); err != 0)
        failToWrite(partPath(), err);
    std::error_code ec;
    onDisk_ = fs::file_size(partPath(), ec);
    if (ec)
        failToWrite(partPath(), ec.value());
    if (total_ && onDisk_ != *total_)
        throw ContentError::downloadIncomplete(onDisk_, *total_);
    renameDurably(partPath(), target_);
    removeFileBelow(inPartFolder(notePath()));
}

void ResumableDownload::discard() {
    out_.close();
    removeFileBelow(inPartFolder(partPath()));
    removeFileBelow(inPartFolder(notePath()));
    resumeOffset_ = 0;
}

fs::path ResumableDownload::partPath() const {
    return partFolder_.path / (target_.path.filename().string() + kPartSuffix);
}
fs::path ResumableDownload::notePath() const {
    return partFolder_.path / (target_.path.filename().string() + kNoteSuffix);
}

} // namespace kb
