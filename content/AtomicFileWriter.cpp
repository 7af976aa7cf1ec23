#include "content/AtomicFileWriter.h"

#include "common/Error.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <system_error>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace kb {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view kTempSuffix = ".part-XXXXXX";
// The part of kTempSuffix that mkstemp keeps; it fills in the X's.
constexpr std::string_view kTempMark = kTempSuffix.substr(0, kTempSuffix.find('X'));
constexpr mode_t kFileMode = 0644;
constexpr std::size_t kCopyBlockBytes = 256 * 1024;

int syncDescriptor(int fd) {
    while (::fsync(fd) != 0) {
        if (errno != EINTR)
            return errno;
    }
    return 0;
}

// 0 or the errno. A file system that cannot sync folders (EINVAL) has nothing to make
// durable there, so that is no failure.
int syncFolderOf(const fs::path& file) {
    const fs::path folder = file.has_parent_path() ? file.parent_path() : fs::path(".");
    const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return errno;
    const int err = syncDescriptor(fd);
    ::close(fd);
    return err == EINVAL ? 0 : err;
}

[[noreturn]] void failFor(const fs::path& target, int err) {
    throw Error("Cannot create file \"" + target.string() + "\". " + std::strerror(err));
}

// mkstemp fills the X's from ASCII letters and digits (spelt out here: the program runs
// with the user's locale, where isalnum may say yes to other bytes).
bool isMkstempChar(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
}

bool isStaleTemporaryName(const std::string& name) {
    if (name.size() <= kTempSuffix.size())
        return false;
    const std::string_view tail = std::string_view(name).substr(name.size() - kTempSuffix.size());
    return tail.substr(0, kTempMark.size()) == kTempMark &&
           std::all_of(tail.begin() + kTempMark.size(), tail.end(), isMkstempChar);
}

} // namespace

AtomicFileWriter::AtomicFileWriter(fs::path target)
    : target_(std::move(target)) {
    std::error_code ec;
    if (target_.has_parent_path())
        fs::create_directories(target_.parent_path(), ec);
    std::string pattern = target_.string() + std::string(kTempSuffix);
    std::vector<char> name(pattern.begin(), pattern.end());
    name.push_back('\0');
    // Close-on-exec, so a program started meanwhile (the updater) does not inherit it.
    fd_ = ::mkostemp(name.data(), O_CLOEXEC);
    if (fd_ < 0)
        fail(errno);
    tempPath_ = name.data();
    // mkstemp makes the file private; the stored file should read like any other.
    ::fchmod(fd_, kFileMode);
}

AtomicFileWriter::~AtomicFileWriter() {
    if (!committed_)
        discard();
}

void AtomicFileWriter::write(std::string_view bytes) {
    while (!bytes.empty()) {
        const ssize_t n = ::write(fd_, bytes.data(), bytes.size());
        if (n < 0) {
            if (errno == EINTR)
                continue;
            fail(errno);
        }
        bytes.remove_prefix(static_cast<std::size_t>(n));
    }
}

void AtomicFileWriter::commit() {
    if (fd_ < 0)
        fail(EBADF);
    // Without the sync a crash soon after the rename can leave the new name on an empty
    // or partly written file, losing the old content as well.
    int err = syncDescriptor(fd_);
    if (::close(fd_) != 0 && err == 0)
        err = errno;
    fd_ = -1;
    if (err == 0 && std::rename(tempPath_.c_str(), target_.c_str()) != 0)
        err = errno;
    if (err != 0) {
        ::unlink(tempPath_.c_str());
        fail(err);
    }
    committed_ = true;
    if (const int folderErr = syncFolderOf(target_); folderErr != 0)
        fail(folderErr);
}

void AtomicFileWriter::discard() {
    if (fd_ >= 0) {
        ::close(fd_);
        fd_ = -1;
        ::unlink(tempPath_.c_str());
    }
}

void AtomicFileWriter::fail(int err) const {
    failFor(target_, err);
}

void writeFileAtomically(const fs::path& path, std::string_view bytes) {
    AtomicFileWriter writer(path);
    writer.write(bytes);
    writer.commit();
}

namespace {
void copyAcrossFileSystems(const fs::path& file, const fs::path& target) {
    const int fd = ::open(file.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0)
        failFor(target, errno);
    AtomicFileWriter writer(target);
    std::vector<char> block(kCopyBlockBytes);
    for (;;) {
        const ssize_t got = ::read(fd, block.data(), block.size());
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0) {
            const int err = errno;
            ::close(fd);
            failFor(target, err);
        }
        if (got == 0)
            break;
        writer.write({block.data(), std::size_t(got)});
    }
    ::close(fd);
    writer.commit();
    std::error_code ec;
    fs::remove(file, ec);
}
} // namespace

void renameDurably(const fs::path& file, const fs::path& target) {
    const int fd = ::open(file.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0)
        failFor(target, errno);
    const int err = syncDescriptor(fd);
    ::close(fd);
    if (err != 0)
        failFor(target, err);
    if (std::rename(file.c_str(), target.c_str()) != 0) {
        if (errno != EXDEV)
            failFor(target, errno);
        copyAcrossFileSystems(file, target);
        return;
    }
    if (const int folderErr = syncFolderOf(target); folderErr != 0)
        failFor(target, folderErr);
}

void removeStaleTemporaryFiles(const fs::path& folder) {
    std::error_code ec;
    // Without follow_directory_symlink a linked folder is listed but not entered.
    fs::recursive_directory_iterator it(folder, fs::directory_options::skip_permission_denied, ec);
    for (; !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
        std::error_code statusEc;
        if (it->symlink_status(statusEc).type() != fs::file_type::regular || statusEc)
            continue;
        if (isStaleTemporaryName(it->path().filename().string()))
            fs::remove(it->path(), statusEc);
    }
}

} // namespace kb
