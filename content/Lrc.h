#pragma once

#include "content/Transcript.h"

#include <string_view>

namespace kb {

// Reads LRC lyrics from decoded text without zero characters: "[mm:ss.xx]", "[mm:ss.xxx]" and
// "[mm:ss]" tags before a line's text (several give that text at each of their times),
// "[offset:±ms]" applied to every time, other "[key:value]" metadata skipped, and "<mm:ss.xx>"
// word times in the text. A line runs to the next tag's time and the last one to the end of
// the audio; lines with the same time are one sentence in two languages, the first the text and
// the others the second line. Lines with a time that cannot be read are skipped. Throws
// ContentError (as TranscriptBuilder::finish) when no sentence is left.
Transcript readLrc(std::string_view text);

} // namespace kb
