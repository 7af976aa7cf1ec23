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

// What a speech job needs besides its input. All callbacks are called on the job's own thread
// (the one that called SpeechTranscriber), never on the second decoder's.
struct SpeechJob {
    SpeechModel model;
    AudioOrigin origin = AudioOrigin::Learner;
    // Resuming a stopped job: recognition starts at startMs, and heardBefore (the words an
    // earlier run gave to onHeard, all before startMs) are used as if heard now.
    std::int64_t startMs = 0;
    std::vector<HeardWord> heardBefore;
    // Share done, 0 to 1, now and then: how far into the file recognition has got.
    ProgressCallback progress;
    // After each utterance, in order of time: its words and heardUntilMs (all before it is
    // done). Keep them to resume a stopped job (startMs = heardUntilMs, heardBefore = the words).
    HeardCallback onHeard;
};

struct SpeechResult {
    std::vector<Cue> cues;
    // Indices (into cues) of the sentences the speech did not place: their times come from
    // the pause marks. Empty for a draft.
    std::vector<std::size_t> unplaced;
    std::vector<HeardWord> heard; // every word heard, heardBefore included: worth caching
    // False when a stop came first: cues then hold what the words so far give, and a later run
    // can go on from heardUntilMs with heard as its heardBefore.
    bool finished = false;
    // Where recognition got to; the file's length when finished (the durationMs that
    // alignHeard and draftFromHeard take).
    std::int64_t heardUntilMs = 0;
};

// Entry points for the window's speech jobs, English only. Each blocks: run it on a
// std::jthread and pass its stop token; it uses threads of its own to decode the file and for
// a second recogniser. A stop is seen between utterances (at most 20 s of audio, a few seconds
// of work). Each throws AudioError when the model or PocketSphinx is missing (SpeechModel::check
// names what), the file cannot be decoded or is longer than kMaxDurationMs, no word of the text
// is in the dictionary, or the text is far longer than the speech heard.
//
// Memory does not grow with the file's length: the file is recognised utterance by utterance
// as the decoder delivers it (UtteranceFeed), holding a few utterances and, at the start, 5
// minutes of samples (10 MiB); after it the stretches of the found sentences are decoded again
// for their word times (RangeDecoder, a few stretches of at most 30 s at a time). What grows is
// the words heard, some 50 bytes each (a few MiB in 3 hours). A job's peak, its two
// recognisers included, stays under 150 MiB for an alignment or refinement (with texts up to
// kMaxTextWords; a text of a few thousand words takes some 60 MiB in all) and under 300 MiB
// for a draft (each copy of the general English model takes 95 MiB), for any file it takes:
// bench/speech_memory_bench.cpp measures 1- and 3-hour files, tests/audio/SpeechMemory_tests
// a draft of 2.5 hours.
//
// Measured on 8 kHz telephone prompts (bench/alignment_bench.cpp), two cores: alignment
// 0.02-0.05x real time, drafts 0.1-0.4x (the spread is the machine's other load).
class SpeechTranscriber {
public:
    // The longest recording a job takes: past it the job throws, and the window keeps the
    // pause marks without starting one.
    static constexpr std::int64_t kMaxDurationMs = 3 * 60 * 60 * 1000;
    // A text with more words the recogniser can say than this many per word spoken, plus
    // kTextWordsSlack, is far longer than the speech: not its transcript (a page of show notes,
    // say), and lining it up would cost time for nothing, so it is refused.
    static constexpr std::size_t kMaxTextWordsPerSpokenWord = 4;
    static constexpr std::size_t kTextWordsSlack = 500;
    // Nor is a text of more words than this, more than kMaxDurationMs of speech holds: the
    // recognisers' language model of the text takes about 1 MiB per thousand words.
    static constexpr std::size_t kMaxTextWords = 50'000;

    // Whether a text of sentences may be aligned with a recording of durationMs, before
    // anything is heard: the words it can hold at the fastest speech count as spoken.
    static bool textFitsRecording(const std::vector<std::string>& sentences, std::int64_t durationMs);

    // Finds when each of sentences is spoken in the audio file at path. Returns one cue per
    // sentence, in order, with its text as given, its start just before its first sound, its
    // end and its word times (WordTime offsets into its text). Sentences not found (missing
    // from the audio, or too garbled) are listed in unplaced and get their times from pauses
    // (kb::Sentence marks from SentenceFinder) between their found neighbours; speech not in
    // the text is passed over. Once the whole file is heard, each found sentence's words are
    // fitted again to its own stretch of audio (forced alignment) for exact word starts.
    static SpeechResult alignText(const QString& path, const std::vector<std::string>& sentences,
                                  const std::vector<Sentence>& pauses, std::stop_token stop,
                                  const SpeechJob& job);

    // A draft transcript of an English recording: the general model's words, split into
    // sentences at the pause marks (a sentence per mark that holds words; with no marks, at
    // silences of 0.6 s); each cue's text is its words heard, lower case, joined by spaces,
    // with word times.
    static SpeechResult draftTranscript(const QString& path, const std::vector<Sentence>& pauses,
                                        std::stop_token stop, const SpeechJob& job);

    // Sharpens rough cue times (rolling captions) word by word; where the match is unsure a
    // cue keeps its times. cues keep their texts and order; unplaced lists those kept as they were.
    static SpeechResult refineCues(const QString& path, const std::vector<Cue>& cues, std::stop_token stop,
                                   const SpeechJob& job);

    // The same steps on words already heard (a finished job's SpeechResult::heard, cached):
    // no recognition, so they take well under a second (alignHeard reads the dictionary).
    // alignHeard throws AudioError when the model is missing.
    static SpeechResult alignHeard(const std::vector<std::string>& sentences,
                                   const std::vector<Sentence>& pauses, const std::vector<HeardWord>& heard,
                                   std::int64_t durationMs, const SpeechModel& model);
    static SpeechResult draftFromHeard(const std::vector<Sentence>& pauses,
                                       const std::vector<HeardWord>& heard, std::int64_t durationMs);
    static SpeechResult refineHeard(const std::vector<Cue>& cues, const std::vector<HeardWord>& heard,
                                    const SpeechModel& model);
};

} // namespace kb
