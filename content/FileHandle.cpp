/*
 * Owns one POSIX descriptor and moves it by handing it over and leaving -1 behind; the destructor
 * closes what is still held and drops close's error. write and sync retry on EINTR and return
 * errno rather than throw.
 */
#include "content/FileHandle.h"

#include <cerrno>
#include <utility>

#include <unistd.h>

namespace kb {

FileHandle::~FileHandle() {
    close();
}

FileHandle::FileHandle(FileHandle&& other) noexcept
    : fd_(std::exchange(other.fd_, -1)) {}

FileHandle& FileHandle::operator=(FileHandle&& other) noexcept {
    if (this != &other) {
        close();
        fd_ = std::exchange(other.fd_, -1);
    }
    return *this;
}

int FileHandle::write(std::string_view bytes) const {
    // A short write drops only the bytes already written, and the rest is tried again.
    while (!bytes.empty()) {
        const ssize_t n = ::write(fd_, bytes.data(), bytes.size());
        if (n < 0 && errno != EINTR)
            return errno;
        if (n > 0)
            bytes.remove_prefix(std::size_t(n));
    }
    return 0;
}

int FileHandle::sync() const {
    while (::fsync(fd_) != 0) {
        if (errno != EINTR)
            return errno;
    }
    return 0;
}

int FileHandle::close() {
    if (fd_ < 0)
        return 0;
    // Linux frees the descriptor even when close fails, so it is never tried twice.
    const int err = ::close(std::exchange(fd_, -1)) == 0 ? 0 : errno;
    return err == EINTR ? 0 : err;
}

} // namespace kb
