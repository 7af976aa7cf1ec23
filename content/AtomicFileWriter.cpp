#include "content/AtomicFileWriter.h"

#include "common/Error.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace kb {

namespace {

constexpr std::string_view kTempSuffix = ".part-XXXXXX";
constexpr mode_t kFileMode = 0644;

} // namespace

AtomicFileWriter::AtomicFileWriter(std::filesystem::path target)
    : target_(std::move(target)) {
    std::error_code ec;
    if (target_.has_parent_path())
        std::filesystem::create_directories(target_.parent_path(), ec);
    std::string pattern = target_.string() + std::string(kTempSuffix);
    std::vector<char> name(pattern.begin(), pattern.end());
    name.push_back('\0');
    fd_ = ::mkstemp(name.data());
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
    const int closed = ::close(fd_);
    fd_ = -1;
    if (closed != 0 || std::rename(tempPath_.c_str(), target_.c_str()) != 0) {
        const int err = errno;
        ::unlink(tempPath_.c_str());
        fail(err);
    }
    committed_ = true;
}

void AtomicFileWriter::discard() {
    if (fd_ >= 0) {
        ::close(fd_);
        fd_ = -1;
        ::unlink(tempPath_.c_str());
    }
}

void AtomicFileWriter::fail(int err) const {
    throw Error("Cannot create file \"" + target_.string() + "\". " + std::strerror(err));
}

void writeFileAtomically(const std::filesystem::path& path, std::string_view bytes) {
    AtomicFileWriter writer(path);
    writer.write(bytes);
    writer.commit();
}

} // namespace kb
