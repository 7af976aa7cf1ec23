#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace kb {

// Decodes the HTML character reference that text starts with ('&' first): the named ones
// transcripts use (ended by ';') and the numeric ones ("&#32;", "&#x20;", ';' optional). Appends
// its UTF-8 to out and returns its length in text, or returns 0 when text starts with none. A
// number that names no character, or a control character other than a tab or a line end, gives
// U+FFFD; a long run of digits is read once, to its end.
std::size_t decodeCharacterReference(std::string_view text, std::string& out);

} // namespace kb
