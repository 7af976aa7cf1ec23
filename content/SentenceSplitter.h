#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace kb {

// Splits running text (UTF-8: a page's paragraph, a text file) into sentences as a reader
// says them: after ".", "!", "?", "…" and their full-width forms, with any closing quotes and
// brackets, where a space, a line end or the text's end follows; never after a title
// ("Mr."), a short form ("e.g."), an initial ("J."), inside a number ("3.5") or where the text
// goes on in lower case. A blank line
// ends a sentence too; single line breaks and runs of spaces become one space.
std::vector<std::string> splitSentences(std::string_view text);

// Whether text is written mostly in Latin letters: the speech model reads English only, and a
// page's Chinese translation beside its English is not spoken in the audio.
bool isLatinText(std::string_view text);

} // namespace kb
