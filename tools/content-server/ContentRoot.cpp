/*
 * Maps a decoded relative path onto a regular file under the canonical root: dot segments and
 * backslashes are refused as bad, while hidden names, missing files, folders and paths that
 * resolve outside the root are all reported as not found.
 */
#include "tools/content-server/ContentRoot.h"

#include <system_error>

namespace kb::server {

namespace fs = std::filesystem;

// Canonical here makes dir_ absolute with its links resolved, so find can compare it with other
// canonical paths.
ContentRoot::ContentRoot(const fs::path& dir)
    : dir_(fs::canonical(dir)) {}

ContentRoot::Result ContentRoot::find(std::string_view relative) const {
    fs::path joined = dir_;
    bool any = false;
    while (!relative.empty()) {
        const std::size_t slash = relative.find('/');
        const std::string_view segment = relative.substr(0, slash);
        relative = slash == std::string_view::npos ? std::string_view() : relative.substr(slash + 1);
        if (segment.empty())
            continue;
        if (segment == "." || segment == ".." || segment.find('\\') != std::string_view::npos)
            return {Lookup::BadPath, {}};
        // Dot files (.htaccess, .git, ...) are not content.
        if (segment.front() == '.')
            return {Lookup::NotFound, {}};
        joined /= fs::path(std::string(segment));
        any = true;
    }
    if (!any)
        return {Lookup::NotFound, {}};

    // Links are resolved before the containment check, so one that points out is refused.
    std::error_code ec;
    const fs::path real = fs::canonical(joined, ec);
    if (ec)
        return {Lookup::NotFound, {}};
    // For a root /srv/c, a file that resolves to /srv/other gives "../other", whose first element
    // is "..".
    const fs::path inside = real.lexically_relative(dir_);
    if (inside.empty() || *inside.begin() == "..")
        return {Lookup::NotFound, {}};
    if (!fs::is_regular_file(real, ec))
        return {Lookup::NotFound, {}};
    return {Lookup::Found, real};
}

} // namespace kb::server
