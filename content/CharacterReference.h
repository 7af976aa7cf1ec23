#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace kb {

// Decodes the HTML character reference that text starts with ('&' first) as browsers read it
// in text: the longest of HTML's names that text starts with, ended by ';' or, for the legacy
// names ("&amp", "&lt", "&nbsp", "&copy", ...), without it; and the numeric ones ("&#32;",
// "&#x20;", ';' optional). Appends its UTF-8 to out and returns its length in text, or returns
// 0 when text starts with none. "&#128;" to "&#159;" are the Windows-1252 characters there; any
// other number that names no character, or a control character other than a tab or a line
// end, gives U+FFFD; a long run of digits is read once, to its end. A no-break space reads as a
// plain space.
std::size_t decodeCharacterReference(std::string_view text, std::string& out);

} // namespace kb
