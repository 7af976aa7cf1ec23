#pragma once

#include <filesystem>
#include <optional>
#include <string_view>

namespace kb {

// A name that can only ever mean one file in one folder: not empty, not "." or "..", no
// separator of any system, no control characters.
bool isPlainFileName(std::string_view name);

// Joins a "/"-separated relative path from the server onto the program folder, or refuses
// it: absolute paths, drive letters, backslashes, "..", "." and empty segments would let the
// server write outside the folder (or somewhere the user did not expect).
std::optional<std::filesystem::path> confinedPath(const std::filesystem::path& folder,
                                                  std::string_view relative);

} // namespace kb
