#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace kb {

// Cuts a decoded text into lines: CR, LF and CR LF each end a line (LF CR is two ends), a
// final line end adds no empty line, and a zero character ends the list.
std::vector<std::string> splitLines(std::string_view text);

// text without the blanks and tabs at either end.
std::string_view trimBlanks(std::string_view text);

// All bytes of a file; a file that cannot be opened is an Error "Cannot open file ...".
std::string readFileBytes(const std::filesystem::path& path);

// A stored server list read back as lines, decoded by its byte-order mark.
std::vector<std::string> readListFile(const std::filesystem::path& path);

} // namespace kb
