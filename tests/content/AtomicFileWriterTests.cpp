#include "content/AtomicFileWriter.h"
#include "common/Error.h"
#include "content/ResumableDownload.h"
#include "tests/support/TempDir.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <sys/stat.h>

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

// The process's umask for one test; the old one comes back after it.
class ScopedUmask {
public:
    explicit ScopedUmask(mode_t mask)
        : old_(::umask(mask)) {}
    ~ScopedUmask() { ::umask(old_); }

private:
    mode_t old_;
};

// Like any other program's files, the stored ones are as private as the user's umask says.
TEST(Writers, NewFilesGetTheModeTheUmaskLeaves) {
    const struct {
        mode_t umask;
        fs::perms mode;
    } rows[] = {{077, fs::perms(0600)}, {022, fs::perms(0644)}, {002, fs::perms(0664)}};
    for (const auto& row : rows) {
        SCOPED_TRACE(row.umask);
        const ScopedUmask umask(row.umask);
        test::TempDir dir;
        writeFileAtomically(dir / "page.html", "<p>page</p>");
        ResumableDownload download(dir / "audios/a.mp3", "http://h/a.mp3");
        HttpResponse head;
        head.status = 200;
        head.contentLength = 5;
        head.headers = {{"ETag", "\"v1\""}};
        download.start(head);
        download.write("12345");
        download.finish();
        for (const fs::path& file : {dir / "page.html", dir / "audios/a.mp3"})
            EXPECT_EQ(fs::status(file).permissions(), row.mode) << file;
    }
}

// Below the folder it was given a writer follows no symbolic link: what stands in the way is
// refused by its name, and nothing lands where a link points. The folder itself may be a link.
TEST(Writers, FollowNoLinkBelowTheirFolder) {
    enum class Plant { LinkToElsewhere, File };
    const struct {
        const char* name;
        const char* planted; // below the data folder
        Plant plant;
        const char* target;
        const char* refusal; // "" when the write goes through
    } rows[] = {
        {"a linked folder on the way", "resources", Plant::LinkToElsewhere, "resources/pages/a.html",
         "resources\" is a symbolic link."},
        {"the file's own folder linked", "resources/pages", Plant::LinkToElsewhere, "resources/pages/a.html",
         "pages\" is a symbolic link."},
        {"a file where a folder belongs", "resources", Plant::File, "resources/pages/a.html",
         "resources\" is not a folder."},
        // A rename replaces a link rather than following it.
        {"the file itself a link", "a.html", Plant::LinkToElsewhere, "a.html", ""},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        test::TempDir dir;
        const fs::path data = dir / "data";
        const fs::path elsewhere = dir / "elsewhere";
        fs::create_directories(elsewhere);
        fs::create_directories((data / row.planted).parent_path());
        if (row.plant == Plant::LinkToElsewhere)
            fs::create_symlink(elsewhere, data / row.planted);
        else
            std::ofstream(data / row.planted) << "a file";
        const PathBelow target{data, data / row.target};
        if (*row.refusal == '\0') {
            writeFileAtomically(target, "page");
            EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(target.path)));
        } else {
            try {
                writeFileAtomically(target, "page");
                ADD_FAILURE() << "written";
            } catch (const Error& e) {
                EXPECT_NE(std::string(e.what()).find("\"" + (data / row.planted).string() + "\" is"),
                          std::string::npos)
                    << e.what();
                EXPECT_TRUE(std::string(e.what()).ends_with(row.refusal)) << e.what();
            }
        }
        EXPECT_TRUE(fs::is_empty(elsewhere));
    }

    // The user's own set-up: the data folder itself reached through a link.
    test::TempDir dir;
    fs::create_directories(dir / "real");
    fs::create_directory_symlink(dir / "real", dir / "data");
    writeFileAtomically({dir / "data", dir / "data/resources/pages/a.html"}, "page");
    EXPECT_TRUE(fs::is_regular_file(dir / "real/resources/pages/a.html"));
}

} // namespace
} // namespace kb
