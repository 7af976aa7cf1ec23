#pragma once

#include <string_view>

namespace kb {

// An open file descriptor that is closed once, when its owner goes.
class FileHandle {
public:
    FileHandle() = default;
    explicit FileHandle(int fd)
        : fd_(fd) {}
    ~FileHandle();
    FileHandle(FileHandle&& other) noexcept;
    FileHandle& operator=(FileHandle&& other) noexcept;
    FileHandle(const FileHandle&) = delete;
    FileHandle& operator=(const FileHandle&) = delete;

    int get() const { return fd_; }
    bool isOpen() const { return fd_ >= 0; }

    // Each returns 0 or the errno of what failed.
    int write(std::string_view bytes) const;
    int sync() const;
    int close();

private:
    int fd_ = -1;
};

} // namespace kb
