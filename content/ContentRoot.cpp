#include "content/ContentRoot.h"

#include <cerrno>
#include <string>
#include <system_error>
#include <utility>
#include <vector>

#include <fcntl.h>
#include <unistd.h>

namespace kb {

namespace fs = std::filesystem;

namespace {

// Closes a descriptor when it goes out of scope.
class Descriptor {
public:
    explicit Descriptor(int fd)
        : fd_(fd) {}
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
    ~Descriptor() {
        if (fd_ >= 0)
            ::close(fd_);
    }
    int get() const { return fd_; }
    int release() { return std::exchange(fd_, -1); }
    void reset(int fd) {
        if (fd_ >= 0)
            ::close(fd_);
        fd_ = fd;
    }

private:
    int fd_;
};

// A step through a folder needs only search permission, and O_NOFOLLOW|O_DIRECTORY turns a
// link, or anything that is not a folder, into a failure.
constexpr int kFolderStepFlags = O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;
// O_NONBLOCK keeps a pipe from holding the server until a writer turns up; what is not a
// regular file is closed again unread.
constexpr int kFileFlags = O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC;

} // namespace

ContentRoot::ContentRoot(const fs::path& dir)
    : dirFd_(::open(fs::canonical(dir).c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC)) {
    if (dirFd_ < 0)
        throw fs::filesystem_error("cannot open the content folder", dir,
                                   std::error_code(errno, std::generic_category()));
}

ContentRoot::ContentRoot(ContentRoot&& other) noexcept
    : dirFd_(std::exchange(other.dirFd_, -1)) {}

ContentRoot& ContentRoot::operator=(ContentRoot&& other) noexcept {
    if (this != &other) {
        if (dirFd_ >= 0)
            ::close(dirFd_);
        dirFd_ = std::exchange(other.dirFd_, -1);
    }
    return *this;
}

ContentRoot::~ContentRoot() {
    if (dirFd_ >= 0)
        ::close(dirFd_);
}

ContentRoot::Result ContentRoot::open(std::string_view relative) const {
    std::vector<std::string> segments;
    while (!relative.empty()) {
        const std::size_t slash = relative.find('/');
        const std::string_view segment = relative.substr(0, slash);
        relative = slash == std::string_view::npos ? std::string_view() : relative.substr(slash + 1);
        if (segment.empty())
            continue;
        if (segment == "." || segment == ".." || segment.find('\\') != std::string_view::npos)
            return {Lookup::BadPath, {}};
        // Dot files (.htaccess, .git, ...) are not content.
        if (segment.front() == '.')
            return {Lookup::NotFound, {}};
        segments.emplace_back(segment);
    }
    if (segments.empty())
        return {Lookup::NotFound, {}};

    Descriptor folder(-1);
    for (std::size_t i = 0; i + 1 < segments.size(); ++i) {
        const int next =
            ::openat(folder.get() >= 0 ? folder.get() : dirFd_, segments[i].c_str(), kFolderStepFlags);
        if (next < 0)
            return {Lookup::NotFound, {}};
        folder.reset(next);
    }
    Descriptor file(::openat(folder.get() >= 0 ? folder.get() : dirFd_, segments.back().c_str(), kFileFlags));
    if (file.get() < 0)
        return {Lookup::NotFound, {}};
    auto opened = StaticFile::adopt(file.release());
    if (!opened)
        return {Lookup::NotFound, {}};
    return {Lookup::Found, std::move(opened)};
}

} // namespace kb
