#pragma once

#include "content/FileHandle.h"
#include "content/SafePath.h"

#include <filesystem>
#include <string>
#include <string_view>

namespace kb {

// Writes a file so that readers only ever see the old content or the complete new one,
// also after a crash or a power cut: the bytes go to a temporary file beside the target,
// and commit() syncs it, renames it into place and syncs the folder, which makes the
// rename itself last. Destroying the writer without commit() removes the temporary file
// and leaves any old file untouched. Missing folders are made, and the way to the target
// follows no symbolic link below target.folder (see PathBelow). The file gets the mode any
// new file gets: 0666 less the umask.
class AtomicFileWriter {
public:
    explicit AtomicFileWriter(PathBelow target);
    ~AtomicFileWriter();
    AtomicFileWriter(const AtomicFileWriter&) = delete;
    AtomicFileWriter& operator=(const AtomicFileWriter&) = delete;

    void write(std::string_view bytes);
    void commit();
    // Drops what was written; the target stays as it was.
    void discard();

    const std::filesystem::path& target() const { return target_; }
    const std::filesystem::path& temporaryPath() const { return tempPath_; }
    bool committed() const { return committed_; }

private:
    [[noreturn]] void fail(int err) const;

    std::filesystem::path target_;
    std::filesystem::path tempPath_;
    FileHandle folder_;
    FileHandle file_;
    bool committed_ = false;
};

// A new, empty file in folder (an open folder) with a free temporary name for targetName,
// "<targetName>.part-" and six letters or digits, stored in name. Made the way open makes files
// rather than the way mkstemp does (always 0600), so that the umask decides its mode as for any
// other file. Not open when that failed; errno says why.
FileHandle createTemporaryFile(int folder, const std::string& targetName, std::string& name);

// Stores bytes at path through an AtomicFileWriter.
void writeFileAtomically(const PathBelow& path, std::string_view bytes);

// Syncs a finished file, renames it to target and syncs target's folder: the durable form
// of a rename for files written some other way. A file on another file system than target
// (a download finished in the cache folder, kept in the data folder) is copied through an
// AtomicFileWriter and then removed. Throws Error.
void renameDurably(const std::filesystem::path& file, const PathBelow& target);

// Removes the temporary files that writers cut off by a crash left behind anywhere below
// folder: regular files named "<target>.part-" plus six letters or digits. Links are
// neither followed nor removed, and "<target>.part" / ".part.info" (downloads waiting to
// be resumed) stay. Best effort: what cannot be read or removed is left. Meant for start-up,
// before any writer runs, since a live writer's file looks just the same.
void removeStaleTemporaryFiles(const std::filesystem::path& folder);

} // namespace kb
