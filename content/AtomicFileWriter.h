#pragma once

#include <filesystem>
#include <string_view>

namespace kb {

// Writes a file so that readers only ever see the old content or the complete new one:
// the bytes go to a temporary file beside the target, and commit() renames it into
// place. Destroying the writer without commit() removes the temporary file and leaves
// any old file untouched. Missing parent folders are created.
class AtomicFileWriter {
public:
    explicit AtomicFileWriter(std::filesystem::path target);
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
    int fd_ = -1;
    bool committed_ = false;
};

// Stores bytes at path through an AtomicFileWriter.
void writeFileAtomically(const std::filesystem::path& path, std::string_view bytes);

} // namespace kb
