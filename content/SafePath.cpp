#include "content/SafePath.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <string>
#include <system_error>

namespace kb {

namespace {
constexpr unsigned char kFirstPrintable = 0x20;
constexpr unsigned char kDelete = 0x7F;
constexpr std::string_view kRefreshFolder = "resources/pages/";
constexpr std::array<std::string_view, 9> kRefreshExtensions = {".html", ".htm",  ".css", ".png", ".gif",
                                                                ".jpg",  ".jpeg", ".svg", ".webp"};

bool hasRefreshExtension(std::string_view relative) {
    const std::size_t dot = relative.rfind('.');
    if (dot == std::string_view::npos || relative.find('/', dot) != std::string_view::npos)
        return false;
    std::string extension(relative.substr(dot));
    std::transform(extension.begin(), extension.end(), extension.begin(),
                   [](unsigned char c) { return char(std::tolower(c)); });
    return std::find(kRefreshExtensions.begin(), kRefreshExtensions.end(), extension) !=
           kRefreshExtensions.end();
}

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

bool leadsThroughLink(const std::filesystem::path& base, const std::filesystem::path& target) {
    const std::filesystem::path relative = target.lexically_relative(base);
    if (relative.empty() || *relative.begin() == "..")
        return true;
    std::filesystem::path step = base;
    std::size_t left = std::size_t(std::distance(relative.begin(), relative.end()));
    for (const auto& part : relative) {
        step /= part;
        --left;
        std::error_code ec;
        const auto status = std::filesystem::symlink_status(step, ec);
        if (status.type() == std::filesystem::file_type::not_found)
            return false; // (the library reports that as an error too)
        if (ec)
            return true; // cannot be looked at: cannot be trusted either
        if (status.type() == std::filesystem::file_type::symlink)
            return true;
        if (left > 0 && status.type() != std::filesystem::file_type::directory)
            return true;
    }
    return false;
}

std::optional<std::filesystem::path> refreshDestination(const std::filesystem::path& dataFolder,
                                                        std::string_view relative) {
    if (!relative.starts_with(kRefreshFolder) || !hasRefreshExtension(relative))
        return std::nullopt;
    auto destination = confinedPath(dataFolder, relative);
    if (!destination || leadsThroughLink(dataFolder, *destination))
        return std::nullopt;
    return destination;
}

} // namespace kb
