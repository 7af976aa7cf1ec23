#pragma once

#include "audio/HeardWord.h"
#include "audio/SpeechModel.h"
#include "audio/UtteranceSplitter.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <stop_token>
#include <string>
#include <vector>

namespace kb {

class UtteranceFeed;

// Gets the words recognised in one stretch of audio. heardUntilMs: everything before it is
// done, so a later run may start there (startMs) and keep these words.
using HeardCallback = std::function<void(const std::vector<HeardWord>& words, std::int64_t heardUntilMs)>;
using ProgressCallback = std::function<void(double share)>;

// English speech recognition with PocketSphinx. The audio comes cut into utterances at its
// pauses (speech running on past 20 s at its quietest moment), and two decoders (one per core)
// take the utterances in order. Everything blocks: run it on a worker thread.
class SpeechRecognizer {
public:
    static constexpr int kRateHz = 16000;

    // Recognises with Debian's general English language model: for drafts. Throws AudioError
    // naming what is missing when the model cannot be used.
    static SpeechRecognizer general(const SpeechModel& model);
    // Recognises with a small language model made from the words of sentences (those the
    // dictionary has), so the decoder hears them readily but may still skip or insert words:
    // for aligning a text with its recording. Throws AudioError like general().
    static SpeechRecognizer forText(const SpeechModel& model, const std::vector<std::string>& sentences);

    SpeechRecognizer(SpeechRecognizer&&) noexcept;
    SpeechRecognizer& operator=(SpeechRecognizer&&) noexcept;
    ~SpeechRecognizer();

    // Recognises the utterances feed hands out (kRateHz, mono), as they come. onHeard gets the
    // words as each utterance is done, in order; progress how far into the file that is.
    // Returns every word heard, in order of time. Stops soon after a stop is asked for,
    // returning what is done (which onHeard has had already). Throws what feed throws.
    std::vector<HeardWord> recognize(UtteranceFeed& feed, std::stop_token stop,
                                     const ProgressCallback& progress = {},
                                     const HeardCallback& onHeard = {}) const;

    // Fits words (dictionary spelling, in order) to stretch (kRateHz, mono) alone, with silence
    // and noise allowed between them: a forced alignment, which places words more exactly than
    // free recognition where noise or music is loud. Returns their times, or nothing when they
    // cannot be fitted there.
    std::vector<HeardWord> fitWords(const Utterance& stretch, const std::vector<std::string>& words) const;

private:
    struct Model;
    explicit SpeechRecognizer(std::unique_ptr<Model> model);
    std::unique_ptr<Model> m_model;
};

} // namespace kb
