#pragma once

#include "content/Transcript.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kb {

// Writes a cue's text as the learner reads it, from the characters a reader keeps once markup
// is gone: blanks at either end of a line and lines without text left out, character
// references decoded, and each word time placed on the first character written after it.
class CueTextWriter {
public:
    // One byte of text; '\n' ends a line.
    void put(char c);
    // text starts with '&': writes the character reference there, or '&' when there is none,
    // and returns how much of text that used.
    std::size_t putReference(std::string_view text);
    // The text written next starts at startMs.
    void markWord(std::int64_t startMs);
    // Moves the text and word times written so far into cue and starts again empty.
    void moveInto(Cue& cue);

private:
    std::string m_text;
    std::vector<WordTime> m_words;
    std::string m_heldBlanks; // written only when text follows them on the line
    std::string m_reference;
    bool m_lineHasText = false;
    std::optional<std::int64_t> m_wordStartMs;
};

} // namespace kb
