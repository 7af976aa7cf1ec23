#include "content/ContentError.h"
#include "content/CourseFolder.h"
#include "tests/support/TempDir.h"

#include <filesystem>
#include <fstream>
#include <string>

#include <gtest/gtest.h>
#include <sys/stat.h>

namespace kb::test {
namespace {

namespace fs = std::filesystem;

constexpr std::uint64_t kCap = 1024;

// A course folder whose parts try to lead out of it, and a secret beside it.
class CourseFolderTest : public testing::Test {
protected:
    void SetUp() override {
        course = dir.path() / "course";
        for (const char* sub : {"articles", "audios", "files"})
            fs::create_directories(course / sub);
        write(dir.path() / "secret.txt", "secret");
        fs::create_directories(dir.path() / "elsewhere");
        write(dir.path() / "elsewhere" / "a.html", "secret page");
        write(course / "index.txt", "0|1|Course\n");
        write(course / "articles" / "plain.html", "<h1>Plain</h1>");
        write(course / "audios" / "plain.mp3", "ID3");
        write(course / "articles" / "named.audio", " other.mp3\n");
        write(course / "audios" / "other.mp3", "ID3");
        write(course / "articles" / "escape.audio", "../../secret.txt");
        write(course / "articles" / "hidden.audio", ".hidden.mp3");
        // A name, then a gigabyte of nothing: sparse, so it costs no disk.
        write(course / "articles" / "huge.audio", "other.mp3\n");
        fs::resize_file(course / "articles" / "huge.audio", 1ull << 30);
        write(course / "audios" / ".hidden.mp3", "ID3");
        fs::create_symlink(dir.path() / "secret.txt", course / "audios" / "linked.mp3");
        fs::create_symlink(dir.path() / "secret.txt", course / "articles" / "linked.html");
        fs::create_directory_symlink(dir.path() / "elsewhere", course / "outside");
        ASSERT_EQ(::mkfifo((course / "audios" / "pipe.mp3").c_str(), 0600), 0);
        ASSERT_EQ(::mkfifo((course / "articles" / "pipe.html").c_str(), 0600), 0);
    }

    static void write(const fs::path& path, const std::string& text) { std::ofstream(path) << text; }

    TempDir dir;
    fs::path course;
};

TEST_F(CourseFolderTest, ReadsNothingOutsideTheFolderNorThroughALink) {
    const CourseFolder folder(course);
    EXPECT_EQ(folder.read("articles/plain.html", kCap), "<h1>Plain</h1>");
    for (const char* relative : {"../secret.txt", "articles/../../secret.txt", "articles/linked.html",
                                 "outside/a.html", "articles/pipe.html", "audios/.hidden.mp3", "articles",
                                 "/etc/passwd", "articles\\..\\..\\secret.txt"}) {
        SCOPED_TRACE(relative);
        try {
            folder.read(relative, kCap);
            ADD_FAILURE() << "read";
        } catch (const ContentError& e) {
            EXPECT_EQ(e.kind(), ContentError::Kind::NotInCourse);
        }
    }
    try {
        folder.read("articles/plain.html", 4);
        ADD_FAILURE() << "read past the cap";
    } catch (const ContentError& e) {
        EXPECT_EQ(e.kind(), ContentError::Kind::CourseFileTooLarge);
    }
}

TEST_F(CourseFolderTest, AnArticlesAudioIsAPlainFileInTheAudioFolder) {
    const CourseFolder folder(course);
    const struct {
        const char* id;
        const char* file; // "" for none
    } cases[] = {
        {"plain", "plain.mp3"},                    // ID.mp3 by default
        {"named", "other.mp3"},                    // the name ID.audio gives, blanks trimmed
        {"escape", ""},                            // a path, not a name
        {"hidden", ""},                            // hidden names are no content
        {"huge", ""},                              // no name file is that large: not read at all
        {"linked", ""},                            // a link out
        {"pipe", ""},                              // not a regular file; reading it must not wait
        {"missing", ""},        {"../secret", ""}, // not an article id
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.id);
        const auto audio = folder.audioFile(c.id);
        if (*c.file == '\0')
            EXPECT_FALSE(audio);
        else
            EXPECT_EQ(audio, course / "audios" / c.file);
    }
    EXPECT_THROW(CourseFolder(dir.path() / "no-such-folder"), ContentError);
}

} // namespace
} // namespace kb::test
