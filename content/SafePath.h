#pragma once

#include "content/FileHandle.h"

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace kb {

// A name that can only ever mean one file in one folder: not empty, not "." or "..", no
// separator of any system, no control characters.
bool isPlainFileName(std::string_view name);

// Joins a "/"-separated relative path from the server onto a folder, or refuses
// it: absolute paths, drive letters, backslashes, "..", "." and empty segments would let the
// server write outside the folder (or somewhere the user did not expect).
std::optional<std::filesystem::path> confinedPath(const std::filesystem::path& folder,
                                                  std::string_view relative);

// True when a folder on the way from `base` down to `target`, or `target` itself, is a
// symbolic link or something else that is not a plain folder on the way: writing there
// could land outside `base`. Parts that do not exist yet are fine (they will be made).
bool leadsThroughLink(const std::filesystem::path& base, const std::filesystem::path& target);

// Where a file is written: `path`, below `folder`, a folder of the program's own (the data or the
// cache folder). Writers follow no symbolic link on the way down from `folder`; `folder` itself
// and the folders above it are the user's own set-up (a linked home) and may be links. A bare
// path vouches for its own folder only.
struct PathBelow {
    // Not explicit: a bare path is a path below its own folder.
    PathBelow(std::filesystem::path file)
        : folder(file.parent_path())
        , path(std::move(file)) {}
    PathBelow(const std::string& file)
        : PathBelow(std::filesystem::path(file)) {}
    PathBelow(std::filesystem::path below, std::filesystem::path file)
        : folder(std::move(below))
        , path(std::move(file)) {}

    std::filesystem::path folder;
    std::filesystem::path path;
};

// Opens the folder that place.path goes in, walking down from place.folder without following a
// symbolic link and making the folders that are missing. Throws Error naming the link (or the
// file where a folder should be) that is in the way, or why a folder could not be made.
FileHandle openFolderFor(const PathBelow& place);

// Removes the file at place.path, reached as openFolderFor reaches it; false when there was
// none or it could not be removed.
bool removeFileBelow(const PathBelow& place);

// Where a line of the server's refresh list may write: pages and pictures under
// "resources/pages/" in the data folder, reached without a symbolic link. Anything else
// (programs, plug-ins, configuration, other folders) is refused.
std::optional<std::filesystem::path> refreshDestination(const std::filesystem::path& dataFolder,
                                                        std::string_view relative);

} // namespace kb
