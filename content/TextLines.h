#pragma once

#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace kb {

// Hands a decoded text's lines to visit, one at a time and without copying them: CR, LF and
// CR LF each end a line (LF CR is two ends), a final line end adds no empty line, and a zero
// character ends the list. visit returns false to stop early.
void forEachLine(std::string_view text, const std::function<bool(std::string_view line)>& visit);

// All lines of a text at once, cut as forEachLine cuts them.
std::vector<std::string> splitLines(std::string_view text);

// text without the blanks and tabs at either end.
std::string_view trimBlanks(std::string_view text);

// All bytes of a file; a file that cannot be opened is an Error "Cannot open file ...".
std::string readFileBytes(const std::filesystem::path& path);

// A stored server list read back as text, decoded by its byte-order mark; forEachLine walks it.
std::string readListText(const std::filesystem::path& path);

// A stored server list read back as lines (small lists; long ones are walked with forEachLine).
std::vector<std::string> readListFile(const std::filesystem::path& path);

} // namespace kb
