#include "content/SafePath.h"

namespace kb {

namespace {
constexpr unsigned char kFirstPrintable = 0x20;
constexpr unsigned char kDelete = 0x7F;

bool isDriveLetter(std::string_view segment) {
    return segment.size() >= 2 && segment[1] == ':' &&
           ((segment[0] >= 'A' && segment[0] <= 'Z') || (segment[0] >= 'a' && segment[0] <= 'z'));
}
} // namespace

bool isPlainFileName(std::string_view name) {
    if (name.empty() || name == "." || name == "..")
        return false;
    for (const char c : name) {
        const auto u = static_cast<unsigned char>(c);
        if (c == '/' || c == '\\' || u < kFirstPrintable || u == kDelete)
            return false;
    }
    return true;
}

std::optional<std::filesystem::path> confinedPath(const std::filesystem::path& folder,
                                                  std::string_view relative) {
    std::filesystem::path out = folder;
    std::size_t start = 0;
    while (true) {
        const std::size_t slash = relative.find('/', start);
        const std::string_view segment = relative.substr(start, slash - start);
        if (!isPlainFileName(segment) || (start == 0 && isDriveLetter(segment)))
            return std::nullopt;
        out /= std::filesystem::path(std::string(segment));
        if (slash == std::string_view::npos)
            return out;
        start = slash + 1;
    }
}

} // namespace kb
