/*
 * Checks paths that the server or a caller supplies before anything is written there. confinedPath
 * and leadsThroughLink test a relative path first by its text and then against what is on disk,
 * and refreshDestination combines both with a fixed folder and a list of allowed extensions.
 * openFolderFor walks down from PathBelow::folder one openat step at a time, refusing links and
 * making missing folders, and removeFileBelow reaches a file the same way before unlinking it.
 */
#include "content/SafePath.h"

#include "content/ContentError.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <cerrno>
#include <string>
#include <system_error>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace kb {

namespace {
constexpr unsigned char kFirstPrintable = 0x20;
constexpr unsigned char kDelete = 0x7F;
constexpr std::string_view kRefreshFolder = "resources/pages/";
constexpr std::array<std::string_view, 9> kRefreshExtensions = {".html", ".htm",  ".css", ".png", ".gif",
                                                                ".jpg",  ".jpeg", ".svg", ".webp"};

// The dot must be in the last segment: "a.b/c" has a dot but a '/' after it, so it has no
// extension. The extension is lower-cased first, so "x.PNG" matches ".png"; a name without a dot
// is refused.
bool hasRefreshExtension(std::string_view relative) {
    const std::size_t dot = relative.rfind('.');
    if (dot == std::string_view::npos || relative.find('/', dot) != std::string_view::npos)
        return false;
    std::string extension(relative.substr(dot));
    std::transform(extension.begin(), extension.end(), extension.begin(),
                   [](unsigned char c) { return char(std::tolower(c)); });
    return std::find(kRefreshExtensions.begin(), kRefreshExtensions.end(), extension) !=
           kRefreshExtensions.end();
}

// isPlainFileName lets ':' through, so "C:" or "c:stuff" as a first segment is caught here
// instead.
bool isDriveLetter(std::string_view segment) {
    return segment.size() >= 2 && segment[1] == ':' &&
           ((segment[0] >= 'A' && segment[0] <= 'Z') || (segment[0] >= 'a' && segment[0] <= 'z'));
}

// Used for every step below the top folder, so a step that is a link or not a folder makes openat
// fail and is never followed.
constexpr int kFolderFlags = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;
// Less the umask, as for any folder.
constexpr mode_t kFolderMode = 0777;

// Always throws; err is the errno of the failed call, captured by the caller before anything else
// can change it.
[[noreturn]] void refuse(const std::filesystem::path& file, int err) {
    throw ContentError::fileError(ContentError::Kind::CannotCreateFile, file, err);
}

// Opening a folder without following links fails alike for a link and for a file.
[[noreturn]] void refuseStep(int folder, const std::filesystem::path& file, const std::filesystem::path& part,
                             const std::filesystem::path& step) {
    // AT_SYMLINK_NOFOLLOW looks at the entry itself; if fstatat fails too, the step is reported as
    // not a folder.
    struct stat info {};
    const bool link =
        ::fstatat(folder, part.c_str(), &info, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(info.st_mode);
    throw ContentError::stepError(
        link ? ContentError::Kind::StepIsSymbolicLink : ContentError::Kind::StepIsNotAFolder, file, step);
}
} // namespace

// Checks a single segment; bytes from 0x80 up pass, so UTF-8 names are allowed.
bool isPlainFileName(std::string_view name) {
    if (name.empty() || name == "." || name == "..")
        return false;
    for (const char c : name) {
        const auto u = static_cast<unsigned char>(c);
        if (c == '/' || c == '\\' || u < kFirstPrintable || u == kDelete)
            return false;
    }
    return true;
}

std::optional<std::filesystem::path> confinedPath(const std::filesystem::path& folder,
                                                  std::string_view relative) {
    std::filesystem::path out = folder;
    std::size_t start = 0;
    while (true) {
        const std::size_t slash = relative.find('/', start);
        // When no slash is left, slash is npos, and substr clamps the length to the rest of the
        // string. An empty segment from a leading "/", "a//b" or a trailing "/" fails the next
        // check.
        const std::string_view segment = relative.substr(start, slash - start);
        if (!isPlainFileName(segment) || (start == 0 && isDriveLetter(segment)))
            return std::nullopt;
        out /= std::filesystem::path(std::string(segment));
        if (slash == std::string_view::npos)
            return out;
        start = slash + 1;
    }
}

// Example: base "/d" and target "/d/../e" give a relative path starting with "..", so the answer
// is true before the disk is looked at.
bool leadsThroughLink(const std::filesystem::path& base, const std::filesystem::path& target) {
    const std::filesystem::path relative = target.lexically_relative(base);
    if (relative.empty() || *relative.begin() == "..")
        return true;
    std::filesystem::path step = base;
    // Counts the parts still to come, so that only the last part may be something other than a
    // folder.
    std::size_t left = std::size_t(std::distance(relative.begin(), relative.end()));
    for (const auto& part : relative) {
        step /= part;
        --left;
        std::error_code ec;
        const auto status = std::filesystem::symlink_status(step, ec);
        // The type is checked before ec because a missing entry also sets ec; nothing below a
        // missing part can be a link yet.
        if (status.type() == std::filesystem::file_type::not_found)
            return false; // (the library reports that as an error too)
        if (ec)
            return true; // cannot be looked at: cannot be trusted either
        if (status.type() == std::filesystem::file_type::symlink)
            return true;
        if (left > 0 && status.type() != std::filesystem::file_type::directory)
            return true;
    }
    return false;
}

// Example: folder "/d" and path "/d/x" give the relative path ".", which the loop skips, so the
// handle of "/d" itself comes back. A path whose parent is "/d" itself or above it gives an empty
// relative path or one starting with "..".
FileHandle openFolderFor(const PathBelow& place) {
    const std::filesystem::path top = place.folder.lexically_normal();
    const std::filesystem::path relative =
        place.path.parent_path().lexically_normal().lexically_relative(top);
    if (relative.empty() || *relative.begin() == "..")
        throw ContentError::stepError(ContentError::Kind::NotInsideFolder, place.path, top);
    std::error_code ec;
    // Any error here is ignored; if the folder still cannot be opened, the open below reports it.
    std::filesystem::create_directories(top, ec); // the user's own folder may be reached through links
    // Without O_NOFOLLOW: the top folder and those above it may be links.
    FileHandle folder(::open(top.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!folder.isOpen())
        refuse(place.path, errno);
    std::filesystem::path step = top;
    for (const std::filesystem::path& part : relative) {
        if (part == ".")
            continue; // (the file goes right in the top folder)
        step /= part;
        // Each step is opened relative to the handle of the step above, so the walk stays inside
        // folders that were already opened without following a link.
        int fd = ::openat(folder.get(), part.c_str(), kFolderFlags);
        if (fd < 0 && errno == ENOENT) {
            // EEXIST is accepted because the folder may have been made by someone else in between;
            // the second openat then decides, and a link still fails it.
            if (::mkdirat(folder.get(), part.c_str(), kFolderMode) != 0 && errno != EEXIST)
                refuse(place.path, errno);
            fd = ::openat(folder.get(), part.c_str(), kFolderFlags);
        }
        if (fd < 0) {
            if (errno == ENOTDIR)
                refuseStep(folder.get(), place.path, part, step);
            refuse(place.path, errno);
        }
        // The new handle takes the place of the old one, so the next part is opened inside this
        // folder.
        folder = FileHandle(fd);
    }
    return folder;
}

bool removeFileBelow(const PathBelow& place) {
    std::error_code ec;
    // symlink_status, so a dangling link counts as present and the link itself is removed. A
    // missing file returns false before openFolderFor can make any folder.
    if (!std::filesystem::exists(std::filesystem::symlink_status(place.path, ec)))
        return false;
    try {
        const FileHandle folder = openFolderFor(place);
        // With flag 0, unlinkat removes a file or a link but not a folder.
        return ::unlinkat(folder.get(), place.path.filename().c_str(), 0) == 0;
    } catch (const Error&) {
        return false;
    }
}

// Example: "resources/pages/../x.html" has the right prefix and extension, but confinedPath
// refuses its ".." segment.
std::optional<std::filesystem::path> refreshDestination(const std::filesystem::path& dataFolder,
                                                        std::string_view relative) {
    if (!relative.starts_with(kRefreshFolder) || !hasRefreshExtension(relative))
        return std::nullopt;
    auto destination = confinedPath(dataFolder, relative);
    if (!destination || leadsThroughLink(dataFolder, *destination))
        return std::nullopt;
    return destination;
}

} // namespace kb
