/*
 * Cuts decoded text into lines without copying, trims blanks and tabs, and reads whole files whose
 * bytes are then decoded as server lists. forEachLine is the single line cutter; splitLines and
 * readListFile copy its views into strings.
 */
#include "content/TextLines.h"

#include "content/ContentError.h"
#include "content/TextCodec.h"

#include <cerrno>
#include <fstream>

namespace kb {

void forEachLine(std::string_view text, const std::function<bool(std::string_view line)>& visit) {
    // Only the text before the first zero is walked: "a\nb\0c" gives "a" and "b".
    const std::size_t zero = text.find('\0');
    if (zero != std::string_view::npos)
        text = text.substr(0, zero);
    std::size_t start = 0;
    std::size_t i = 0;
    while (i < text.size()) {
        const char c = text[i];
        if (c != '\r' && c != '\n') {
            ++i;
            continue;
        }
        if (!visit(text.substr(start, i - start)))
            return;
        // CR LF is one end: "a\r\n\nb" gives "a", "" and "b".
        i += (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ? 2 : 1;
        start = i;
    }
    // A text that ends in a line end leaves start at its size, so no empty last line is added.
    if (start < text.size())
        visit(text.substr(start));
}

std::vector<std::string> splitLines(std::string_view text) {
    std::vector<std::string> lines;
    forEachLine(text, [&lines](std::string_view line) {
        lines.emplace_back(line);
        return true;
    });
    return lines;
}

std::string_view trimBlanks(std::string_view text) {
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t'))
        text.remove_prefix(1);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t'))
        text.remove_suffix(1);
    return text;
}

std::string readFileBytes(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        // errno is taken before absolute() can change it. When absolute fails, the path is
        // reported as it was given.
        const int err = errno;
        std::error_code ec;
        const auto full = std::filesystem::absolute(path, ec);
        throw ContentError::fileError(ContentError::Kind::CannotOpenFile, ec ? path : full, err);
    }
    // Sized once: a list near its cap would otherwise be copied as the string grows.
    in.seekg(0, std::ios::end);
    const std::streamoff size = in.tellg();
    in.seekg(0, std::ios::beg);
    std::string bytes(size > 0 ? static_cast<std::size_t>(size) : 0, '\0');
    in.read(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    // gcount keeps only the bytes actually read, so a file that shrank after tellg, or a tellg of
    // -1, leaves no trailing zeros.
    bytes.resize(static_cast<std::size_t>(in.gcount()));
    return bytes;
}

std::string readListText(const std::filesystem::path& path) {
    return decodeListBytes(readFileBytes(path));
}

std::vector<std::string> readListFile(const std::filesystem::path& path) {
    return splitLines(readListText(path));
}

} // namespace kb
