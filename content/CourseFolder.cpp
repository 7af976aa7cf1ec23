#include "content/CourseFolder.h"

#include "content/ContentError.h"
#include "content/SafePath.h"

#include <cctype>
#include <system_error>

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
        throw ContentError::fileError(ContentError::Kind::CannotOpenFile, root, e.code().value());
    }
}

} // namespace

CourseFolder::CourseFolder(const std::filesystem::path& root)
    : m_path(root)
    , m_root(openRoot(root)) {}

bool CourseFolder::isArticleId(std::string_view id) {
    if (id.empty() || id.size() > kMaxArticleIdLength)
        return false;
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
    if (named.lookup != ContentRoot::Lookup::Found)
        return std::string(articleId) + ".mp3";
    const auto text = named.file->readAll();
    if (!text)
        return std::nullopt;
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
