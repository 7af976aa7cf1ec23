#pragma once

#include "content/Transcript.h"

#include <string_view>

namespace kb {

// Reads a WebVTT transcript the way the W3C parser does, from decoded text without zero
// characters: the header lines after "WEBVTT" up to the first empty line or time line, cue
// identifiers, cue settings after the times, hours left out, NOTE/STYLE/REGION blocks, a cue
// ended by an empty line or by the next line holding "-->", tags (also across lines) and
// character references. Beyond the parser, minutes and seconds after hours may have one digit,
// as a meeting tool writes them ("0:0:1.130"). A block whose time cannot be read is skipped.
// Throws ContentError (NotWebVtt, TranscriptEmpty, or as TranscriptBuilder::finish) when the
// first line is not "WEBVTT" or no sentence is left.
Transcript readWebVtt(std::string_view text);

} // namespace kb
