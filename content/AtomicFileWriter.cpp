#include "content/AtomicFileWriter.h"

#include "content/ContentError.h"

#include <algorithm>
#include <cerrno>
#include <random>
#include <string>
#include <system_error>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace kb {

namespace fs = std::filesystem;

namespace {

// A temporary file is named "<target>.part-" and six letters or digits.
constexpr std::string_view kTempMark = ".part-";
constexpr std::size_t kTempLetters = 6;
constexpr std::string_view kTempAlphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
// Names only collide by chance: a folder where a hundred do has something else wrong.
constexpr int kTempAttempts = 100;
// Less the umask, which open applies: the mode any new file of the user's gets.
constexpr mode_t kNewFileMode = 0666;
constexpr std::size_t kCopyBlockBytes = 256 * 1024;

// 0 or the errno. A file system that cannot sync folders (EINVAL) has nothing to make
// durable there, so that is no failure.
int syncFolder(const FileHandle& folder) {
    const int err = folder.sync();
    return err == EINVAL ? 0 : err;
}

[[noreturn]] void failFor(const fs::path& target, int err) {
    throw ContentError::fileError(ContentError::Kind::CannotCreateFile, target, err);
}

// Spelt out rather than isalnum: the program runs with the user's locale, where isalnum may
// say yes to other bytes.
bool isTempLetter(char c) {
    return kTempAlphabet.find(c) != std::string_view::npos;
}

bool isStaleTemporaryName(const std::string& name) {
    const std::size_t tailSize = kTempMark.size() + kTempLetters;
    if (name.size() <= tailSize)
        return false;
    const std::string_view tail = std::string_view(name).substr(name.size() - tailSize);
    return tail.starts_with(kTempMark) &&
           std::all_of(tail.begin() + kTempMark.size(), tail.end(), isTempLetter);
}

} // namespace

FileHandle createTemporaryFile(int folder, const std::string& targetName, std::string& name) {
    thread_local std::mt19937 random{std::random_device{}()};
    std::uniform_int_distribution<std::size_t> pick(0, kTempAlphabet.size() - 1);
    for (int attempt = 0; attempt < kTempAttempts; ++attempt) {
        name = targetName + std::string(kTempMark);
        for (std::size_t i = 0; i < kTempLetters; ++i)
            name += kTempAlphabet[pick(random)];
        // Close-on-exec, so a program started meanwhile (the updater) does not inherit it.
        const int fd = ::openat(folder, name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
                                kNewFileMode);
        if (fd >= 0 || errno != EEXIST)
            return FileHandle(fd);
    }
    return FileHandle();
}

AtomicFileWriter::AtomicFileWriter(PathBelow target)
    : target_(target.path)
    , folder_(openFolderFor(target)) {
    std::string name;
    file_ = createTemporaryFile(folder_.get(), target_.filename().string(), name);
    if (!file_.isOpen())
        fail(errno);
    tempPath_ = target_.parent_path() / name;
}

AtomicFileWriter::~AtomicFileWriter() {
    if (!committed_)
        discard();
}

void AtomicFileWriter::write(std::string_view bytes) {
    if (const int err = file_.write(bytes); err != 0)
        fail(err);
}

void AtomicFileWriter::commit() {
    if (!file_.isOpen())
        fail(EBADF);
    // Without the sync a crash soon after the rename can leave the new name on an empty
    // or partly written file, losing the old content as well.
    int err = file_.sync();
    if (const int closeErr = file_.close(); err == 0)
        err = closeErr;
    const fs::path tempName = tempPath_.filename();
    if (err == 0 &&
        ::renameat(folder_.get(), tempName.c_str(), folder_.get(), target_.filename().c_str()) != 0)
        err = errno;
    if (err != 0) {
        ::unlinkat(folder_.get(), tempName.c_str(), 0);
        fail(err);
    }
    committed_ = true;
    if (const int folderErr = syncFolder(folder_); folderErr != 0)
        fail(folderErr);
}

void AtomicFileWriter::discard() {
    if (file_.isOpen()) {
        file_.close();
        ::unlinkat(folder_.get(), tempPath_.filename().c_str(), 0);
    }
}

void AtomicFileWriter::fail(int err) const {
    failFor(target_, err);
}

void writeFileAtomically(const PathBelow& path, std::string_view bytes) {
    AtomicFileWriter writer(path);
    writer.write(bytes);
    writer.commit();
}

namespace {
void copyAcrossFileSystems(const fs::path& file, const PathBelow& target) {
    const FileHandle source(::open(file.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
    if (!source.isOpen())
        failFor(target.path, errno);
    AtomicFileWriter writer(target);
    std::vector<char> block(kCopyBlockBytes);
    for (;;) {
        const ssize_t got = ::read(source.get(), block.data(), block.size());
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0)
            failFor(target.path, errno);
        if (got == 0)
            break;
        writer.write({block.data(), std::size_t(got)});
    }
    writer.commit();
    std::error_code ec;
    fs::remove(file, ec);
}
} // namespace

void renameDurably(const fs::path& file, const PathBelow& target) {
    FileHandle source(::open(file.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
    if (!source.isOpen())
        failFor(target.path, errno);
    if (const int err = source.sync(); err != 0)
        failFor(target.path, err);
    source.close();
    const FileHandle folder = openFolderFor(target);
    if (::renameat(AT_FDCWD, file.c_str(), folder.get(), target.path.filename().c_str()) != 0) {
        if (errno != EXDEV)
            failFor(target.path, errno);
        copyAcrossFileSystems(file, target);
        return;
    }
    if (const int folderErr = syncFolder(folder); folderErr != 0)
        failFor(target.path, folderErr);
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
