#pragma once

#include <filesystem>
#include <string_view>

namespace kb::server {

// The folder being served. Every file the server opens is looked up here, and nothing
// outside it can be reached: not by "..", not by a symbolic link that points away.
class ContentRoot {
public:
    enum class Lookup { Found, BadPath, NotFound };
    struct Result {
        Lookup lookup = Lookup::NotFound;
        std::filesystem::path file;
    };

    // Throws std::filesystem::filesystem_error when dir does not exist.
    explicit ContentRoot(const std::filesystem::path& dir);

    // relative is a decoded, "/"-separated path; leading and doubled slashes are allowed.
    // "." and ".." segments and backslashes are bad paths; hidden names, folders and
    // anything that resolves outside the root are not found.
    Result find(std::string_view relative) const;
    const std::filesystem::path& dir() const { return dir_; }

private:
    std::filesystem::path dir_;
};

} // namespace kb::server
