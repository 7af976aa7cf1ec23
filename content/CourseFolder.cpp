/*
 * Reads a course folder's files through one ContentRoot opened at construction, and turns its
 * lookup results into ContentError exceptions or empty optionals. Files are size-checked before
 * they are read. audioFile first resolves the audio's name with audioFileName, then asks the root
 * again whether audios/NAME is a regular file before handing back a path joined to the folder's
 * path.
 */
#include "content/CourseFolder.h"

#include "content/ContentError.h"
#include "content/MemorySink.h"
#include "content/SafePath.h"
#include "content/TextCodec.h"

#include <cctype>
#include <cerrno>
#include <system_error>
#include <utility>

namespace kb {

namespace {

constexpr std::string_view kAudioFolder = "audios/";

std::string_view trimBlanks(std::string_view text) {
    while (!text.empty() && std::isspace(static_cast<unsigned char>(text.front())))
        text.remove_prefix(1);
    while (!text.empty() && std::isspace(static_cast<unsigned char>(text.back())))
        text.remove_suffix(1);
    return text;
}

ContentRoot openRoot(const std::filesystem::path& root) {
    try {
        return ContentRoot(root);
    } catch (const std::filesystem::filesystem_error& e) {
        // Rethrown as a ContentError carrying the same error code and the path as given.
        throw ContentError::fileError(ContentError::Kind::CannotOpenFile, root, e.code().value());
    }
}

} // namespace

CourseFolder::CourseFolder(const std::filesystem::path& root)
    : m_path(root)
    , m_root(openRoot(root)) {}

std::string CourseFolder::read(std::string_view relative, std::uint64_t maxBytes) const {
    const auto found = m_root.open(relative);
    // BadPath and NotFound both become NotInCourse, so a ".." path and a missing file look alike
    // to the caller.
    if (found.lookup != ContentRoot::Lookup::Found)
        throw ContentError::courseFileError(ContentError::Kind::NotInCourse, m_path, relative);
    // Checked before any byte is read, so an oversized file costs no memory.
    if (found.file->size() > maxBytes)
        throw ContentError::courseFileError(ContentError::Kind::CourseFileTooLarge, m_path, relative,
                                            maxBytes);
    auto text = found.file->readAll();
    if (!text)
        throw ContentError::fileError(ContentError::Kind::CannotOpenFile, m_path / std::string(relative),
                                      EIO);
    return std::move(*text);
}

Catalogue CourseFolder::catalogue(std::string_view appVersion, std::stop_token stop) const {
    return readCatalogue(decodeListBytes(read(kCatalogueList, MemorySink::kPageMaxBytes)), appVersion, stop);
}

bool CourseFolder::isArticleId(std::string_view id) {
    if (id.empty() || id.size() > kMaxArticleIdLength)
        return false;
    // Plain ASCII ranges only: a dot, a slash or any non-ASCII byte rejects the id, so "a.b" and
    // "../x" fail.
    for (char c : id) {
        const bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                           c == '-' || c == '_';
        if (!plain)
            return false;
    }
    return true;
}

std::string CourseFolder::pagePath(std::string_view articleId) {
    return "articles/" + std::string(articleId) + ".html";
}

std::optional<std::string> CourseFolder::audioFileName(std::string_view articleId) const {
    if (!isArticleId(articleId))
        return std::nullopt;
    const auto named = m_root.open("articles/" + std::string(articleId) + ".audio");
    // Any result other than Found, including a .audio that is a link or a folder, falls back to
    // the default: id "intro" gives "intro.mp3".
    if (named.lookup != ContentRoot::Lookup::Found)
        return std::string(articleId) + ".mp3";
    if (named.file->size() > kMaxAudioNoteBytes)
        return std::nullopt;
    const auto text = named.file->readAll();
    if (!text)
        return std::nullopt;
    // Surrounding whitespace, such as a final newline, is dropped before the name is checked.
    const std::string_view name = trimBlanks(*text);
    // Hidden names are no content: ContentRoot would not find them either.
    if (!isPlainFileName(name) || name.size() > kMaxAudioNameLength || name.front() == '.')
        return std::nullopt;
    return std::string(name);
}

std::optional<std::filesystem::path> CourseFolder::audioFile(std::string_view articleId) const {
    const auto name = audioFileName(articleId);
    if (!name || m_root.open(std::string(kAudioFolder) + *name).lookup != ContentRoot::Lookup::Found)
        return std::nullopt;
    return m_path / std::string(kAudioFolder) / *name;
}

} // namespace kb
