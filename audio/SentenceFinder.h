#pragma once

#include <cstdint>
#include <vector>

namespace kb {

// A stretch of speech, from shortly before it starts to the middle of the pause after it.
struct Sentence {
    std::int64_t startMs = 0;
    std::int64_t endMs = 0;
};

// Finds sentences in a loudness envelope (linear RMS, 0 to 1, one value per frameMs of audio;
// best the speech band's, Envelope::speech) by its pauses. The level is smoothed, and the noise
// floor is followed through the recording, so room tone, hum, noise and music under the voice
// all work. Speech is where the level stands clearly above the floor; a pause is at least
// kMinPauseMs in which it does not, and its edges near the floor. A sentence shorter than
// kMinSentenceMs is joined to the neighbour across the shorter pause.
class SentenceFinder {
public:
    static constexpr int kFrameMs = 10;
    // Long enough that the gap between two words, widened when noise covers their soft first
    // and last sounds, is no pause; short enough for the pause after a full stop (real readers
    // leave 450 ms and more).
    static constexpr int kMinPauseMs = 350;
    static constexpr int kMinSentenceMs = 600;
    // How far before its first sound a sentence starts, so that sound is heard whole.
    static constexpr int kLeadMs = 100;

    static std::vector<Sentence> find(const std::vector<float>& envelope, int frameMs = kFrameMs);
};

} // namespace kb
