#include "audio/SpeechTranscriber.h"

#include "audio/PronunciationDictionary.h"
#include "audio/TextAligner.h"
#include "audio/TextNormalizer.h"

#include <algorithm>

namespace kb {

namespace {

// Decoding the file is this share of a job's progress; recognising the rest.
constexpr double kDecodeShare = 0.1;
// Without pause marks, a draft's sentences break where the speaker stops this long.
constexpr std::int64_t kDraftPauseMs = 600;
// A found sentence is fitted again over its own stretch, from a little before its start (the
// recogniser seldom starts a word much too late, and a longer lead lets the fit take the
// unheard end of the sentence before for a word of this one) to a while after its end, never
// into its found neighbours; a fit whose start moves further than kFitReachMs is not trusted.
constexpr std::int64_t kFitLeadMs = 350;
constexpr std::int64_t kFitTailMs = 700;
constexpr std::int64_t kFitReachMs = 1000;

struct Heard {
    std::vector<std::int16_t> samples;
    std::vector<HeardWord> words;
    std::int64_t untilMs = 0;
    std::int64_t durationMs = 0;
    bool finished = false;
};

// Decodes the file and recognises it from job.startMs on, after the words kept from before.
Heard hear(const QString& path, const SpeechRecognizer& recognizer, std::stop_token stop,
           const SpeechJob& job) {
    Heard heard;
    heard.samples = SpeechRecognizer::loadAudio(path, stop, job.origin, [&job](double share) {
        if (job.progress)
            job.progress(kDecodeShare * share);
    });
    const auto& samples = heard.samples;
    heard.durationMs = std::int64_t(samples.size()) * 1000 / SpeechRecognizer::kRateHz;
    for (const auto& word : job.heardBefore) {
        if (word.startMs < job.startMs)
            heard.words.push_back(word);
    }
    heard.untilMs = std::min(job.startMs, heard.durationMs);
    if (stop.stop_requested())
        return heard;
    auto fresh = recognizer.recognize(
        samples, job.startMs, stop,
        [&job](double share) {
            if (job.progress)
                job.progress(kDecodeShare + (1 - kDecodeShare) * share);
        },
        [&job, &heard](const std::vector<HeardWord>& words, std::int64_t untilMs) {
            heard.untilMs = untilMs;
            if (job.onHeard)
                job.onHeard(words, untilMs);
        });
    heard.words.insert(heard.words.end(), fresh.begin(), fresh.end());
    heard.finished = !stop.stop_requested();
    if (heard.finished)
        heard.untilMs = heard.durationMs;
    return heard;
}

// The words of each found sentence fitted again to its stretch of audio alone: free recognition
// found where it is, forced alignment says when each word starts. The heard words are changed
// in place, so a cached copy gives the same result.
void fitFoundSentences(const SpeechRecognizer& recognizer, Heard& heard,
                       const std::vector<std::string>& sentences, const TextAligner::Vocabulary& known) {
    const auto placed = TextAligner::align(sentences, heard.words, known);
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
        std::vector<std::string> words;
        for (const auto& spoken : TextNormalizer::spokenWords(sentences[s])) {
            if (!known || known(spoken.word))
                words.push_back(spoken.word);
        }
        auto fitted = recognizer.fitWords(heard.samples, fromMs, toMs, words);
        if (fitted.empty() || std::llabs(fitted.front().startMs - placed[s].startMs) > kFitReachMs)
            continue;
        std::erase_if(heard.words,
                      [&](const HeardWord& word) { return word.startMs >= fromMs && word.startMs < toMs; });
        const auto at =
            std::lower_bound(heard.words.begin(), heard.words.end(), fitted.front().startMs,
                             [](const HeardWord& word, std::int64_t ms) { return word.startMs < ms; });
        heard.words.insert(at, fitted.begin(), fitted.end());
    }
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

} // namespace

SpeechResult SpeechTranscriber::alignText(const QString& path, const std::vector<std::string>& sentences,
                                          const std::vector<Sentence>& pauses, std::stop_token stop,
                                          const SpeechJob& job) {
    const auto recognizer = SpeechRecognizer::forText(job.model, sentences);
    Heard heard = hear(path, recognizer, stop, job);
    if (heard.finished) {
        const auto dictionary = PronunciationDictionary::load(job.model.dictionary());
        fitFoundSentences(recognizer, heard, sentences,
                          [&dictionary](std::string_view word) { return dictionary.contains(word); });
    }
    return resultOf(alignHeard(sentences, pauses, heard.words, heard.durationMs, job.model), heard);
}

SpeechResult SpeechTranscriber::alignHeard(const std::vector<std::string>& sentences,
                                           const std::vector<Sentence>& pauses,
                                           const std::vector<HeardWord>& heard, std::int64_t durationMs,
                                           const SpeechModel& model) {
    model.check();
    const auto dictionary = PronunciationDictionary::load(model.dictionary());
    auto placed = TextAligner::align(
        sentences, heard, [&dictionary](std::string_view word) { return dictionary.contains(word); });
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
    std::vector<std::string> texts;
    for (const auto& cue : cues)
        texts.push_back(cue.text);
    const auto recognizer = SpeechRecognizer::forText(job.model, texts);
    Heard heard = hear(path, recognizer, stop, job);
    if (heard.finished) {
        const auto dictionary = PronunciationDictionary::load(job.model.dictionary());
        fitFoundSentences(recognizer, heard, texts,
                          [&dictionary](std::string_view word) { return dictionary.contains(word); });
    }
    return resultOf(refineHeard(cues, heard.words, job.model), heard);
}

SpeechResult SpeechTranscriber::refineHeard(const std::vector<Cue>& cues, const std::vector<HeardWord>& heard,
                                            const SpeechModel& model) {
    model.check();
    const auto dictionary = PronunciationDictionary::load(model.dictionary());
    SpeechResult result;
    result.cues = TextAligner::refine(
        cues, heard, [&dictionary](std::string_view word) { return dictionary.contains(word); },
        &result.unplaced);
    return withHeard(std::move(result), heard, heard.empty() ? 0 : heard.back().endMs, true);
}

} // namespace kb
