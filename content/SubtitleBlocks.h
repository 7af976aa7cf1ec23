#pragma once

#include "content/Transcript.h"

#include <string_view>

namespace kb {

// SRT and SBV are blocks of an optional index line, a time line and text lines up to the next
// empty or blank line (a line of blanks right under the times is the empty top row of rolling
// captions, and the text follows it). Both readers take decoded text without zero characters.
// A block whose time cannot be read, or text without a time, is skipped; a time line right
// after a cue's text starts the next cue, a number just before it being that cue's index. In
// the text, <i> <b> <u> <s> <font …> tags and {\an8}-style overrides are dropped and character
// references decoded. Both throw ContentError (as TranscriptBuilder::finish) when no sentence
// is left.

// Time lines "HH:MM:SS,mmm --> HH:MM:SS,mmm" ('.' too), with position text after the times.
Transcript readSrt(std::string_view text);

// Time lines "H:MM:SS.mmm,H:MM:SS.mmm".
Transcript readSbv(std::string_view text);

} // namespace kb
