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
    // A cue whose text starts on lineNumber; blankLastRow when its text ended in a row of
    // blanks (roll-up captions whose rows have scrolled up). One that does not end after it
    // starts is skipped.
    void addCue(Cue cue, std::size_t lineNumber, bool blankLastRow = false);
    void skip(std::size_t lineNumber, SkipReason reason);

    // The sentences: cues in order of their starts (file order among equal ones), cues that
    // start together joined, repaint cues and lines repeated by roll-up captions dropped (a cue
    // showing only rows that have scrolled up too), cues without text dropped, and each cue
    // ending at the latest where the next begins. Throws ContentError (TranscriptWithoutTimes or
    // TranscriptWithoutText) when none is left.
    Transcript finish() &&;

private:
    struct ReadCue {
        Cue cue;
        bool blankLastRow = false;
    };

    std::vector<ReadCue> m_cues;
    std::vector<SkippedPart> m_skipped;
};

} // namespace kb
