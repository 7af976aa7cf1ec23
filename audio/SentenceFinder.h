#pragma once

#include <cstdint>
#include <vector>

namespace kb {

// A stretch of speech, from shortly before it starts to the middle of the pause after it.
struct Sentence {
    std::int64_t startMs = 0;
    std::int64_t endMs = 0;
};

// Finds sentences in a loudness envelope (linear RMS, 0 to 1, one value per frameMs of audio)
// by its pauses. The threshold adapts to the recording: it sits between the noise floor and
// the level of speech, so a quiet room and a noisy one both work. A pause is at least
// minPauseMs below it; a sentence shorter than minSentenceMs is joined to the neighbour across
// the shorter pause.
class SentenceFinder {
public:
    static constexpr int kFrameMs = 10;
    // Long enough that the gap between two words, widened when noise covers their soft first
    // and last sounds, is no pause; short enough for the pause after a full stop.
    static constexpr int kMinPauseMs = 300;
    static constexpr int kMinSentenceMs = 600;
    // How far before its first loud frame a sentence starts, so its first sound is heard whole.
    static constexpr int kLeadMs = 100;

    static std::vector<Sentence> find(const std::vector<float>& envelope, int frameMs = kFrameMs);
};

} // namespace kb
