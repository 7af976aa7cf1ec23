#pragma once

#include "audio/AudioOrigin.h"
#include "audio/HeardWord.h"
#include "audio/SentenceFinder.h"
#include "audio/SpeechModel.h"
#include "audio/SpeechRecognizer.h"
#include "content/Transcript.h"

#include <cstdint>
#include <stop_token>
#include <string>
#include <vector>

#include <QString>

namespace kb {

// What a speech job needs besides its input. All callbacks are called on the job's thread.
struct SpeechJob {
    SpeechModel model;
    AudioOrigin origin = AudioOrigin::Learner;
    // Resuming a stopped job: recognition starts at startMs, and heardBefore (the words an
    // earlier run gave to onHeard, all before startMs) are used as if heard now.
    std::int64_t startMs = 0;
    std::vector<HeardWord> heardBefore;
    ProgressCallback progress; // share done, 0 to 1 (decoding the file is the first tenth)
    HeardCallback onHeard;     // the words of every utterance done, for the caller to keep
};

struct SpeechResult {
    std::vector<Cue> cues;
    // Indices (into cues) of the sentences the speech did not place: their times come from
    // the pause marks. Empty for a draft.
    std::vector<std::size_t> unplaced;
    std::vector<HeardWord> heard; // every word heard, heardBefore included
    // False when a stop came first: cues then hold what was done, and a later run can go on
    // from heardUntilMs with heard as its heardBefore.
    bool finished = false;
    std::int64_t heardUntilMs = 0;
};

// Entry points for the window's speech jobs. Each blocks: run it on a std::jthread and pass
// its stop token. Each throws kb::Error, saying what is wrong, when the model is missing
// (SpeechModel::check) or the file cannot be decoded.
class SpeechTranscriber {
public:
    // Finds when each of sentences is spoken in the audio file at path. Returns one cue per
    // sentence with its text, start and end and its word times; sentences not found are listed
    // in unplaced and get their times from pauses (kb::Sentence marks from SentenceFinder).
    static SpeechResult alignText(const QString& path, const std::vector<std::string>& sentences,
                                  const std::vector<Sentence>& pauses, std::stop_token stop,
                                  const SpeechJob& job);

    // A draft transcript of an English recording: the general model's words, split into
    // sentences at the pause marks; each cue's text is the words heard, with word times.
    static SpeechResult draftTranscript(const QString& path, const std::vector<Sentence>& pauses,
                                        std::stop_token stop, const SpeechJob& job);

    // Sharpens rough cue times (rolling captions) word by word; where the match is unsure a
    // cue keeps its times. cues keep their texts and order; unplaced lists those kept as they were.
    static SpeechResult refineCues(const QString& path, const std::vector<Cue>& cues, std::stop_token stop,
                                   const SpeechJob& job);

    // The same steps on words already heard (a finished job's SpeechResult::heard, cached):
    // no recognition, so it is instant.
    static SpeechResult alignHeard(const std::vector<std::string>& sentences,
                                   const std::vector<Sentence>& pauses, const std::vector<HeardWord>& heard,
                                   std::int64_t durationMs, const SpeechModel& model);
    static SpeechResult draftFromHeard(const std::vector<Sentence>& pauses,
                                       const std::vector<HeardWord>& heard, std::int64_t durationMs);
    static SpeechResult refineHeard(const std::vector<Cue>& cues, const std::vector<HeardWord>& heard,
                                    const SpeechModel& model);
};

} // namespace kb
