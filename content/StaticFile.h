#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

namespace kb {

// An open regular file with the validators a client needs to resume a download: size and
// modification time give a strong ETag and Last-Modified. The descriptor stays open while
// the body is sent, so a file replaced meanwhile is still sent whole and consistent.
class StaticFile {
public:
    // Takes over fd, which may have been opened non-blocking. Nothing (and fd closed) when
    // it is not a regular file.
    static std::optional<StaticFile> adopt(int fd);

    StaticFile(StaticFile&& other) noexcept;
    StaticFile& operator=(StaticFile&& other) noexcept;
    StaticFile(const StaticFile&) = delete;
    StaticFile& operator=(const StaticFile&) = delete;
    ~StaticFile();

    std::uint64_t size() const { return size_; }
    const std::string& etag() const { return etag_; }
    const std::string& lastModified() const { return lastModified_; }
    // Bytes read at offset; 0 at the end, -1 on a read error.
    long readAt(std::uint64_t offset, char* data, std::size_t size) const;
    // The whole file as text, for the small lists.
    std::optional<std::string> readAll() const;

private:
    explicit StaticFile(int fd)
        : fd_(fd) {}

    int fd_ = -1;
    std::uint64_t size_ = 0;
    std::string etag_;
    std::string lastModified_;
};

} // namespace kb
