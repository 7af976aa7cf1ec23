#include "audio/SpeechTranscriber.h"

#include "audio/AudioError.h"

#include "audio/PronunciationDictionary.h"
#include "audio/RangeDecoder.h"
#include "audio/TextAligner.h"
#include "audio/TextNormalizer.h"
#include "audio/UtteranceFeed.h"
#include "common/Error.h"

#include <algorithm>
#include <cmath>

namespace kb {

namespace {

// Without pause marks, a draft's sentences break where the speaker stops this long.
constexpr std::int64_t kDraftPauseMs = 600;
// A found sentence is fitted again over its own stretch, from a little before its start (the
// recogniser seldom starts a word much too late, and a longer lead lets the fit take the
// unheard end of the sentence before for a word of this one) to a while after its end, never
// into its found neighbours; a fit whose start moves further than kFitReachMs is not trusted.
// Stretches longer than kMaxFitMs (a text without full stops) keep the recogniser's times: each
// stretch is decoded again and held whole while it is fitted.
constexpr std::int64_t kFitLeadMs = 350;
constexpr std::int64_t kFitTailMs = 700;
constexpr std::int64_t kFitReachMs = 1000;
constexpr std::int64_t kMaxFitMs = 30000;
// Speech seldom runs faster than this: a recording's length says how many words it can hold.
constexpr std::int64_t kFastestWordsPerMinute = 240;
constexpr std::int64_t kMsPerMinute = 60000;
constexpr double kFullScale = 32768.0;

std::int64_t samplesToMs(std::size_t samples) {
    return std::int64_t(samples) * 1000 / SpeechRecognizer::kRateHz;
}

std::size_t msToSamples(std::int64_t ms) {
    return std::size_t(std::max<std::int64_t>(0, ms)) * SpeechRecognizer::kRateHz / 1000;
}

std::size_t spokenWordCount(const std::vector<std::string>& sentences, const TextAligner::Vocabulary& known) {
    std::size_t count = 0;
    for (const auto& sentence : sentences) {
        for (const auto& spoken : TextNormalizer::spokenWords(sentence))
            count += !known || known(spoken.word) ? 1 : 0;
    }
    return count;
}

bool textFitsSpeech(std::size_t textWords, std::size_t speechWords) {
    return textWords <= SpeechTranscriber::kMaxTextWords &&
           textWords <= SpeechTranscriber::kMaxTextWordsPerSpokenWord * speechWords +
                            SpeechTranscriber::kTextWordsSlack;
}

// Throws when the text has far more words than were heard: it is not what was said, and
// lining it up would cost time for nothing.
void refuseFarLongerText(const std::vector<std::string>& sentences, const std::vector<HeardWord>& heard,
                         const TextAligner::Vocabulary& known) {
    if (!textFitsSpeech(spokenWordCount(sentences, known), heard.size()))
        throw AudioError(
            AudioError::Kind::TextFarLongerThanSpeech,
            "The text is far longer than the speech heard in the recording, so it was not aligned.");
}

struct Heard {
    std::vector<HeardWord> words;
    std::int64_t untilMs = 0;
    std::int64_t durationMs = 0;
    bool finished = false;
};

// Decodes the file and recognises it from job.startMs on, after the words kept from before,
// utterance by utterance as the decoding goes.
Heard hear(const QString& path, const SpeechRecognizer& recognizer, std::stop_token stop,
           const SpeechJob& job) {
    Heard heard;
    for (const auto& word : job.heardBefore) {
        if (word.startMs < job.startMs)
            heard.words.push_back(word);
    }
    heard.untilMs = std::max<std::int64_t>(0, job.startMs);
    UtteranceFeed feed(path, SpeechRecognizer::kRateHz, job.origin, msToSamples(job.startMs),
                       msToSamples(SpeechTranscriber::kMaxDurationMs));
    auto fresh = recognizer.recognize(
        feed, stop, job.progress, [&job, &heard](const std::vector<HeardWord>& words, std::int64_t untilMs) {
            heard.untilMs = untilMs;
            if (job.onHeard)
                job.onHeard(words, untilMs);
        });
    heard.words.insert(heard.words.end(), fresh.begin(), fresh.end());
    heard.durationMs = samplesToMs(feed.decodedSamples());
    heard.finished = !stop.stop_requested() && feed.ended();
    if (heard.finished)
        heard.untilMs = heard.durationMs;
    return heard;
}

// The words of each found sentence fitted again to its stretch of audio alone: free recognition
// found where it is, forced alignment says when each word starts. The stretches are decoded
// again, one pass over the file that seeks over the gaps, and fitted as they come; the heard
// words are then changed in place, sentence by sentence, so a cached copy gives the same
// result. False when a stop came first: the words are then as heard.
bool fitFoundSentences(const QString& path, const SpeechRecognizer& recognizer, Heard& heard,
                       const std::vector<std::string>& sentences, const TextAligner::Vocabulary& known,
                       std::stop_token stop, AudioOrigin origin) {
    const auto placed = TextAligner::align(sentences, heard.words, known);
    struct Fit {
        std::size_t sentence = 0;
        std::int64_t fromMs = 0;
        std::int64_t toMs = 0;
        std::vector<std::string> words;
        std::vector<HeardWord> fitted;
    };
    std::vector<Fit> fits;
    std::vector<RangeDecoder::Range> ranges;
    for (std::size_t s = 0; s < placed.size(); ++s) {
        if (!placed[s].placed)
            continue;
        std::int64_t fromMs = std::max<std::int64_t>(0, placed[s].startMs - kFitLeadMs);
        std::int64_t toMs = std::min(heard.durationMs, placed[s].endMs + kFitTailMs);
        for (std::size_t p = s; p-- > 0;) {
            if (placed[p].placed) {
                fromMs = std::max(fromMs, placed[p].endMs);
                break;
            }
        }
        for (std::size_t n = s + 1; n < placed.size(); ++n) {
            if (placed[n].placed) {
                toMs = std::min(toMs, placed[n].startMs);
                break;
            }
        }
        Fit fit{s, fromMs, toMs, {}, {}};
        for (const auto& spoken : TextNormalizer::spokenWords(sentences[s])) {
            if (!known || known(spoken.word))
                fit.words.push_back(spoken.word);
        }
        const auto first = std::int64_t(msToSamples(fromMs));
        const auto end = std::int64_t(msToSamples(toMs));
        if (fit.words.empty() || first >= end || toMs - fromMs > kMaxFitMs)
            continue;
        fits.push_back(std::move(fit));
        ranges.push_back({first, end});
    }
    RangeDecoder decoder(path, SpeechRecognizer::kRateHz, ranges, origin);
    for (std::size_t done = 0; done < fits.size(); ++done) {
        auto piece = decoder.next(stop);
        if (!piece)
            return false;
        Utterance stretch;
        stretch.firstSample = std::size_t(ranges[piece->index].startSample);
        stretch.samples.reserve(piece->samples.size());
        for (const float sample : piece->samples)
            stretch.samples.push_back(std::int16_t(
                std::lround(std::clamp(double(sample), -1.0, 32767.0 / kFullScale) * kFullScale)));
        piece->samples = {};
        fits[piece->index].fitted = recognizer.fitWords(stretch, fits[piece->index].words);
    }
    for (const Fit& fit : fits) {
        if (fit.fitted.empty() ||
            std::llabs(fit.fitted.front().startMs - placed[fit.sentence].startMs) > kFitReachMs)
            continue;
        std::erase_if(heard.words, [&](const HeardWord& word) {
            return word.startMs >= fit.fromMs && word.startMs < fit.toMs;
        });
        const auto at =
            std::lower_bound(heard.words.begin(), heard.words.end(), fit.fitted.front().startMs,
                             [](const HeardWord& word, std::int64_t ms) { return word.startMs < ms; });
        heard.words.insert(at, fit.fitted.begin(), fit.fitted.end());
    }
    return true;
}

SpeechResult withHeard(SpeechResult result, std::vector<HeardWord> words, std::int64_t untilMs,
                       bool finished) {
    result.heard = std::move(words);
    result.finished = finished;
    result.heardUntilMs = untilMs;
    return result;
}

SpeechResult resultOf(SpeechResult result, const Heard& heard) {
    return withHeard(std::move(result), heard.words, heard.untilMs, heard.finished);
}

SpeechResult placeText(const std::vector<std::string>& sentences, const std::vector<Sentence>& pauses,
                       const std::vector<HeardWord>& heard, std::int64_t durationMs,
                       const TextAligner::Vocabulary& known) {
    auto placed = TextAligner::align(sentences, heard, known);
    SpeechResult result;
    for (std::size_t s = 0; s < placed.size(); ++s) {
        if (!placed[s].placed)
            result.unplaced.push_back(s);
    }
    TextAligner::fillFromPauses(placed, sentences, pauses, durationMs);
    for (std::size_t s = 0; s < placed.size(); ++s) {
        Cue cue;
        cue.startMs = placed[s].startMs;
        cue.endMs = placed[s].endMs;
        cue.text = sentences[s];
        cue.words = std::move(placed[s].words);
        result.cues.push_back(std::move(cue));
    }
    return withHeard(std::move(result), heard, durationMs, true);
}

SpeechResult refineWith(const std::vector<Cue>& cues, const std::vector<HeardWord>& heard,
                        const TextAligner::Vocabulary& known) {
    SpeechResult result;
    result.cues = TextAligner::refine(cues, heard, known, &result.unplaced);
    return withHeard(std::move(result), heard, heard.empty() ? 0 : heard.back().endMs, true);
}

std::vector<std::string> textsOf(const std::vector<Cue>& cues) {
    std::vector<std::string> texts;
    texts.reserve(cues.size());
    for (const auto& cue : cues)
        texts.push_back(cue.text);
    return texts;
}

} // namespace

bool SpeechTranscriber::textFitsRecording(const std::vector<std::string>& sentences,
                                          std::int64_t durationMs) {
    const auto mostWords =
        std::size_t(std::max<std::int64_t>(0, durationMs) * kFastestWordsPerMinute / kMsPerMinute);
    return textFitsSpeech(spokenWordCount(sentences, {}), mostWords);
}

SpeechResult SpeechTranscriber::alignText(const QString& path, const std::vector<std::string>& sentences,
                                          const std::vector<Sentence>& pauses, std::stop_token stop,
                                          const SpeechJob& job) {
    const auto recognizer = SpeechRecognizer::forText(job.model, sentences);
    Heard heard = hear(path, recognizer, stop, job);
    const auto dictionary = PronunciationDictionary::load(job.model.dictionary());
    const TextAligner::Vocabulary known = [&dictionary](std::string_view word) {
        return dictionary.contains(word);
    };
    if (heard.finished) {
        refuseFarLongerText(sentences, heard.words, known);
        heard.finished = fitFoundSentences(path, recognizer, heard, sentences, known, stop, job.origin);
    }
    return resultOf(placeText(sentences, pauses, heard.words, heard.durationMs, known), heard);
}

SpeechResult SpeechTranscriber::alignHeard(const std::vector<std::string>& sentences,
                                           const std::vector<Sentence>& pauses,
                                           const std::vector<HeardWord>& heard, std::int64_t durationMs,
                                           const SpeechModel& model) {
    model.check();
    const auto dictionary = PronunciationDictionary::load(model.dictionary());
    const TextAligner::Vocabulary known = [&dictionary](std::string_view word) {
        return dictionary.contains(word);
    };
    refuseFarLongerText(sentences, heard, known);
    return placeText(sentences, pauses, heard, durationMs, known);
}

SpeechResult SpeechTranscriber::draftTranscript(const QString& path, const std::vector<Sentence>& pauses,
                                                std::stop_token stop, const SpeechJob& job) {
    const auto recognizer = SpeechRecognizer::general(job.model);
    const Heard heard = hear(path, recognizer, stop, job);
    return resultOf(draftFromHeard(pauses, heard.words, heard.durationMs), heard);
}

SpeechResult SpeechTranscriber::draftFromHeard(const std::vector<Sentence>& pauses,
                                               const std::vector<HeardWord>& heard, std::int64_t durationMs) {
    // Which sentence each word goes to: the pause-found stretch holding its middle, or the one
    // nearest to it; without marks, a new one after every long silence.
    std::vector<std::vector<HeardWord>> groups;
    std::size_t mark = 0;
    std::size_t currentMark = SIZE_MAX;
    for (const auto& word : heard) {
        const std::int64_t middleMs = (word.startMs + word.endMs) / 2;
        bool fresh = groups.empty();
        if (!pauses.empty()) {
            while (mark + 1 < pauses.size() && pauses[mark + 1].startMs <= middleMs)
                ++mark;
            fresh = fresh || mark != currentMark;
            currentMark = mark;
        } else if (!groups.empty()) {
            fresh = word.startMs - groups.back().back().endMs >= kDraftPauseMs;
        }
        if (fresh)
            groups.emplace_back();
        groups.back().push_back(word);
    }
    SpeechResult result;
    std::int64_t previousEndMs = 0;
    for (std::size_t g = 0; g < groups.size(); ++g) {
        Cue cue;
        cue.startMs = std::max(previousEndMs, groups[g].front().startMs - TextAligner::kLeadMs);
        cue.endMs = groups[g].back().endMs + TextAligner::kTailMs;
        if (g + 1 < groups.size())
            cue.endMs = std::min(cue.endMs, groups[g + 1].front().startMs - TextAligner::kLeadMs);
        cue.endMs = std::max(cue.startMs + 1, std::min(cue.endMs, std::max(durationMs, cue.startMs + 1)));
        for (const auto& word : groups[g]) {
            if (!cue.text.empty())
                cue.text += ' ';
            cue.words.push_back({std::max(cue.startMs, word.startMs), cue.text.size()});
            cue.text += word.text;
        }
        previousEndMs = groups[g].back().endMs;
        result.cues.push_back(std::move(cue));
    }
    return withHeard(std::move(result), heard, durationMs, true);
}

SpeechResult SpeechTranscriber::refineCues(const QString& path, const std::vector<Cue>& cues,
                                           std::stop_token stop, const SpeechJob& job) {
    const std::vector<std::string> texts = textsOf(cues);
    const auto recognizer = SpeechRecognizer::forText(job.model, texts);
    Heard heard = hear(path, recognizer, stop, job);
    const auto dictionary = PronunciationDictionary::load(job.model.dictionary());
    const TextAligner::Vocabulary known = [&dictionary](std::string_view word) {
        return dictionary.contains(word);
    };
    if (heard.finished) {
        refuseFarLongerText(texts, heard.words, known);
        heard.finished = fitFoundSentences(path, recognizer, heard, texts, known, stop, job.origin);
    }
    return resultOf(refineWith(cues, heard.words, known), heard);
}

SpeechResult SpeechTranscriber::refineHeard(const std::vector<Cue>& cues, const std::vector<HeardWord>& heard,
                                            const SpeechModel& model) {
    model.check();
    const auto dictionary = PronunciationDictionary::load(model.dictionary());
    const TextAligner::Vocabulary known = [&dictionary](std::string_view word) {
        return dictionary.contains(word);
    };
    refuseFarLongerText(textsOf(cues), heard, known);
    return refineWith(cues, heard, known);
}

} // namespace kb
