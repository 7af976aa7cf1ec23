#pragma once

#include "content/Transcript.h"

#include <string_view>

namespace kb {

// Reads ASS and SSA subtitles from decoded text without zero characters: the Dialogue events
// of the [Events] section, their fields in the order its Format line names (the usual order
// when there is none), the text being the last field, commas and all. In the text, override
// blocks {...} are dropped, \N and \n break the line, \h is a space, and what is drawn in
// drawing mode ({\p1} up to {\p0}) is left out. Comment events and the other sections are
// skipped; so is an event whose time cannot be read or that has too few fields. Throws
// ContentError (as TranscriptBuilder::finish) when no sentence is left.
Transcript readAss(std::string_view text);

} // namespace kb
