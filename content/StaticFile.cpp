/*
 * Wraps the descriptor of a regular file, derives an ETag and a Last-Modified date from its size
 * and modification time, and reads it by offset. adopt is the only way to make one. A move hands
 * the descriptor over and leaves -1 behind, so only one object ever closes it.
 */
#include "content/StaticFile.h"

#include "content/HttpDate.h"

#include <cerrno>
#include <cstdio>
#include <utility>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace kb {

std::optional<StaticFile> StaticFile::adopt(int fd) {
    if (fd < 0)
        return std::nullopt;
    // Built before the checks, so each early return below lets the destructor close fd.
    StaticFile file(fd);
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode))
        return std::nullopt;
    // Reads of a regular file never wait anyway; the flag only served the open.
    const int flags = ::fcntl(fd, F_GETFL);
    if (flags < 0 || ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) != 0)
        return std::nullopt;
    file.size_ = static_cast<std::uint64_t>(st.st_size);
    // Nanoseconds keep two writes within the same second apart: size 10 and mtime 1 s + 5 ns give
    // the tag "a-3b9aca05".
    const auto mtimeNs = static_cast<unsigned long long>(st.st_mtim.tv_sec) * 1000000000ULL +
                         static_cast<unsigned long long>(st.st_mtim.tv_nsec);
    char tag[64];
    std::snprintf(tag, sizeof tag, "\"%llx-%llx\"", static_cast<unsigned long long>(file.size_), mtimeNs);
    file.etag_ = tag;
    file.lastModified_ = httpDate(st.st_mtim.tv_sec);
    return file;
}

StaticFile::StaticFile(StaticFile&& other) noexcept
    : fd_(std::exchange(other.fd_, -1))
    , size_(other.size_)
    , etag_(std::move(other.etag_))
    , lastModified_(std::move(other.lastModified_)) {}

StaticFile& StaticFile::operator=(StaticFile&& other) noexcept {
    if (this != &other) {
        if (fd_ >= 0)
            ::close(fd_);
        fd_ = std::exchange(other.fd_, -1);
        size_ = other.size_;
        etag_ = std::move(other.etag_);
        lastModified_ = std::move(other.lastModified_);
    }
    return *this;
}

StaticFile::~StaticFile() {
    if (fd_ >= 0)
        ::close(fd_);
}

long StaticFile::readAt(std::uint64_t offset, char* data, std::size_t size) const {
    for (;;) {
        // pread leaves the descriptor's own offset untouched. A read cut short by a signal (EINTR)
        // is retried, and any other failure is returned as -1.
        const ssize_t n = ::pread(fd_, data, size, static_cast<off_t>(offset));
        if (n >= 0 || errno != EINTR)
            return static_cast<long>(n);
    }
}

std::optional<std::string> StaticFile::readAll() const {
    std::string text(size_, '\0');
    std::uint64_t done = 0;
    while (done < size_) {
        const long n = readAt(done, text.data() + done, size_ - done);
        // Zero bytes before size_ is reached means the file ended earlier than adopt saw; that and
        // -1 both give nothing.
        if (n <= 0)
            return std::nullopt;
        done += static_cast<std::uint64_t>(n);
    }
    return text;
}

} // namespace kb
