#pragma once

#include "content/StaticFile.h"

#include <filesystem>
#include <optional>
#include <string_view>

namespace kb {

// The folder being served. Every file the server opens is opened here, step by step from a
// descriptor of the folder, and nothing outside it can be reached: not by "..", not by a
// symbolic link. Links are not followed at all, even ones that stay inside: checking where
// a link leads and then opening it would leave a gap for the link to change in between,
// and content folders have no need for links.
class ContentRoot {
public:
    enum class Lookup { Found, BadPath, NotFound };
    struct Result {
        Lookup lookup = Lookup::NotFound;
        std::optional<StaticFile> file; // set when Found
    };

    // Throws std::filesystem::filesystem_error when dir is not a folder that can be opened.
    explicit ContentRoot(const std::filesystem::path& dir);
    ContentRoot(ContentRoot&& other) noexcept;
    ContentRoot& operator=(ContentRoot&& other) noexcept;
    ContentRoot(const ContentRoot&) = delete;
    ContentRoot& operator=(const ContentRoot&) = delete;
    ~ContentRoot();

    // relative is a decoded, "/"-separated path; leading and doubled slashes are allowed.
    // "." and ".." segments and backslashes are bad paths; hidden names, symbolic links,
    // folders, pipes, devices and sockets are not found. Only regular files open.
    Result open(std::string_view relative) const;

private:
    int dirFd_ = -1;
};

} // namespace kb
