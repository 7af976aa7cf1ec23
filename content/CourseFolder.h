#pragma once

#include "content/Catalogue.h"
#include "content/ContentRoot.h"

#include <filesystem>
#include <optional>
#include <string>
#include <stop_token>
#include <string_view>

namespace kb {

// A course kept as a folder, laid out as the content server serves it:
//   index.txt           the catalogue list
//   updatehtml.txt      the refresh list
//   articles/ID.html    an article's page
//   articles/ID.audio   the name of its audio file, when that is not ID.mp3
//   audios/NAME         the audio, with its transcripts beside it (NAME without extension
//                       + .vtt, .srt, ...)
//   files/...           anything else the pages name
// Everything is read through ContentRoot: nothing outside the folder, no symbolic link, only
// regular files. The server answers from it, and the program reads a course folder with it
// directly.
class CourseFolder {
public:
    static constexpr std::string_view kCatalogueList = "index.txt";
    static constexpr std::string_view kRefreshList = "updatehtml.txt";
    static constexpr std::size_t kMaxArticleIdLength = 64;
    static constexpr std::size_t kMaxAudioNameLength = 200;
    // An ID.audio file holds one name: one larger than this is refused unread.
    static constexpr std::uint64_t kMaxAudioNoteBytes = 4096;

    // Throws ContentError (CannotOpenFile) when root is not a folder that can be opened.
    explicit CourseFolder(const std::filesystem::path& root);

    const std::filesystem::path& path() const { return m_path; }
    const ContentRoot& root() const { return m_root; }

    // The file at relative, at most maxBytes. Throws ContentError: NotInCourse when there is no
    // regular file there reached without a link, CourseFileTooLarge past maxBytes.
    std::string read(std::string_view relative, std::uint64_t maxBytes) const;
    // The catalogue list, decoded and read as the server's is.
    Catalogue catalogue(std::string_view appVersion, std::stop_token stop = {}) const;

    // Letters, digits, "-" and "_": an id that is safe in a file name and an address.
    static bool isArticleId(std::string_view id);
    // "articles/ID.html"; the id must be one.
    static std::string pagePath(std::string_view articleId);
    // The name of the article's audio under audios/: the one articles/ID.audio gives, or ID.mp3
    // when there is no such file; nothing when the name given is not a plain file name.
    std::optional<std::string> audioFileName(std::string_view articleId) const;
    // Where the article's audio is, for a player to open: a regular file in audios/ reached
    // without a link; nothing when there is none.
    std::optional<std::filesystem::path> audioFile(std::string_view articleId) const;

private:
    std::filesystem::path m_path;
    ContentRoot m_root;
};

} // namespace kb
