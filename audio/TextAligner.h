#pragma once

#include "audio/HeardWord.h"
#include "audio/SentenceFinder.h"
#include "content/Transcript.h"

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace kb {

// Where one sentence of a text was found in the recording.
struct PlacedSentence {
    bool placed = false;      // false: not found; times are from the pauses, or 0 without them
    std::int64_t startMs = 0; // just before its first sound
    std::int64_t endMs = 0;
    std::vector<WordTime> words; // the words found, offsets into the sentence's text
    double matchedShare = 0;     // of its words the recogniser can say, those heard as written
};

// Lines a text up with the words a recogniser heard in its recording, in plain C++. The two
// word sequences are matched by edit distance, between anchors (word triples found once in
// each) so long texts stay fast, in memory that grows with the words, never with their product
// (EditAlignment). A stumble costs only its own sentence: one that is not in
// the recording, or too garbled to trust, is flagged unplaced and the next is found afresh;
// speech not in the text is passed over.
class TextAligner {
public:
    // Whether the recogniser can say a word (is in its dictionary); others are skipped.
    using Vocabulary = std::function<bool(std::string_view word)>;

    // One entry per sentence, in order. Starts sit just before the first sound (at most
    // kLeadMs before the first word heard, never before the previous sentence's last word);
    // ends just after the last word, before the next start.
    static std::vector<PlacedSentence> align(const std::vector<std::string>& sentences,
                                             const std::vector<HeardWord>& heard,
                                             const Vocabulary& known = {});

    // Gives every unplaced sentence times from the pause-found marks between its placed
    // neighbours: unplaced runs take the marks there in order (several sentences sharing one
    // stretch when marks are short, split evenly); without marks the gap is shared out by
    // text length. Placed sentences are untouched; durationMs bounds the last one.
    static void fillFromPauses(std::vector<PlacedSentence>& sentences, const std::vector<std::string>& texts,
                               const std::vector<Sentence>& pauses, std::int64_t durationMs);

    // Sharpens cues whose times are rough (rolling captions): each cue's start and word times
    // come from the recognised words where its words are found in order near its rough time,
    // and stay as they were where the match is unsure. kept, when given, gets the indices of
    // the cues left as they were.
    static std::vector<Cue> refine(const std::vector<Cue>& cues, const std::vector<HeardWord>& heard,
                                   const Vocabulary& known = {}, std::vector<std::size_t>* kept = nullptr);

    // How far before its first recognised word a sentence starts, since the recogniser puts a
    // word's start a little after its first soft sound.
    static constexpr std::int64_t kLeadMs = 30;
    // After the last word, so its fading end is heard whole.
    static constexpr std::int64_t kTailMs = 200;
};

} // namespace kb
