#include "content/AtomicFileWriter.h"
#include "tests/support/TempDir.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace kb {
namespace {

namespace fs = std::filesystem;

// What writers cut off by a crash leave behind goes; everything else stays, and folders
// reached through links are not walked into.
TEST(AtomicFileWriter, StaleTemporaryFilesAreSweptAtStartUp) {
    enum class Kind { File, Folder, LinkToFile };
    struct Entry {
        std::string path; // below the swept folder; "../" leads outside it
        Kind kind;
        bool removed;
    };
    const std::vector<Entry> entries{
        {"pages/deep/d.html.part-Qw12Er", Kind::File, true},
        {"index.txt.part-000000", Kind::File, true},
        {"audios/b.mp3", Kind::File, false},
        {"audios/b.mp3.part", Kind::File, false},         // a download waiting to be resumed
        {"audios/b.mp3.part.info", Kind::File, false},    // and its note
        {"audios/c.mp3.part-12345", Kind::File, false},   // not mkstemp's six characters
        {"audios/c.mp3.part-1234567", Kind::File, false}, // nor seven
        {"audios/c.mp3.part-ab_cde", Kind::File, false},
        {"g.part-Cc22Dd", Kind::Folder, false},
        {"f.part-Aa11Bb", Kind::LinkToFile, false}, // the link itself is not removed either
        {"../elsewhere/e.part-Zz99Yy", Kind::File, false},
        {"../elsewhere/target", Kind::File, false},
    };
    test::TempDir dir;
    const fs::path folder = dir / "data";
    fs::create_directories(folder);
    fs::create_directories(dir / "elsewhere");
    for (const Entry& entry : entries) {
        const fs::path path = folder / entry.path;
        fs::create_directories(path.parent_path());
        if (entry.kind == Kind::Folder)
            fs::create_directory(path);
        else if (entry.kind == Kind::LinkToFile)
            fs::create_symlink(dir / "elsewhere/target", path);
        else
            std::ofstream(path) << "bytes";
    }
    fs::create_directory_symlink(dir / "elsewhere", folder / "linked");

    // A live writer's temporary file, just as a crash would leave it.
    AtomicFileWriter cutOff(folder / "audios/a.mp3");
    cutOff.write("half an audio file");
    const fs::path leftOver = cutOff.temporaryPath();
    ASSERT_TRUE(fs::exists(leftOver));

    removeStaleTemporaryFiles(folder);

    EXPECT_FALSE(fs::exists(leftOver));
    for (const Entry& entry : entries) {
        SCOPED_TRACE(entry.path);
        EXPECT_EQ(fs::exists(fs::symlink_status(folder / entry.path)), !entry.removed);
    }
    EXPECT_TRUE(fs::exists(dir / "elsewhere/target"));
    EXPECT_NO_THROW(removeStaleTemporaryFiles(dir / "missing"));
}

} // namespace
} // namespace kb
