#pragma once

#include "content/Transcript.h"

#include <cstddef>
#include <string>
#include <vector>

namespace kb {

// Collects what a reader finds in a file (cues as the file has them, and the parts it left
// out) and makes the sentences a learner practises of them.
class TranscriptBuilder {
public:
    // A cue whose text starts on lineNumber. One that does not end after it starts is skipped.
    void addCue(Cue cue, std::size_t lineNumber);
    void skip(std::size_t lineNumber, std::string why);

    // The sentences: cues in order of their starts (file order among equal ones), cues that
    // start together joined, repaint cues and lines repeated by roll-up captions dropped, cues
    // without text dropped, and each cue ending at the latest where the next begins. Throws
    // Error when none is left, saying why.
    Transcript finish() &&;

private:
    std::vector<Cue> m_cues;
    std::vector<SkippedPart> m_skipped;
};

} // namespace kb
