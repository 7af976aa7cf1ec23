#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace kb {

// Text as feeds hold it, made ready to show.

// s without the blanks (space, tab, CR, LF) around it.
std::string_view trimmedFeedText(std::string_view s);

// The longest start of s of at most maxBytes that ends on a whole UTF-8 character.
std::string_view utf8Prefix(std::string_view s, std::size_t maxBytes);

// C1 control characters (U+0080-U+009F) read as the windows-1252 characters of those bytes: a
// feed declared ISO-8859-1 is nearly always windows-1252 ("don\x92t"), and nothing else puts
// them in text.
std::string withWindows1252Controls(std::string s);

// Text made safe to put into HTML, in text or in a quoted attribute: & < > " and ' escaped.
void appendEscapedHtml(std::string& out, std::string_view text);

// A title as one line of plain text: blanks around it removed, runs of blanks made one space,
// HTML character references decoded (feeds escape titles twice: "Q&amp;amp;A"), and, when
// isHtml, tags removed.
std::string plainFeedTitle(std::string_view text, bool isHtml);

} // namespace kb
