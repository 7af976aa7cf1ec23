#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace kb {

// A stretch of samples the recogniser decodes as one utterance.
struct Utterance {
    std::size_t firstSample = 0;
    std::size_t endSample = 0; // one past the last
};

// Cuts 16 kHz speech into utterances at its pauses, by a plain loudness check: the recogniser
// decodes each on its own (its cepstral mean taken over the whole utterance), and skipping the
// quiet between them saves its time. The threshold sits between the recording's noise floor
// and its speech level, low enough to keep soft sounds. Speech running on longer than
// kMaxUtteranceMs is cut at its quietest moment past kMinUtteranceMs.
class UtteranceSplitter {
public:
    static constexpr int kFrameMs = 10;
    static constexpr int kMinPauseMs = 250;
    // Kept around every stretch of speech, so its soft first and last sounds are in it.
    static constexpr int kMarginMs = 200;
    static constexpr int kMinUtteranceMs = 8000;
    static constexpr int kMaxUtteranceMs = 20000;

    static std::vector<Utterance> split(const std::vector<std::int16_t>& samples, int rateHz,
                                        std::size_t firstSample = 0);
};

} // namespace kb
