#pragma once

#include <filesystem>
#include <optional>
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

// Where a line of the server's refresh list may write: pages and pictures under
// "resources/pages/" in the data folder, reached without a symbolic link. Anything else
// (programs, plug-ins, configuration, other folders) is refused.
std::optional<std::filesystem::path> refreshDestination(const std::filesystem::path& dataFolder,
                                                        std::string_view relative);

} // namespace kb
