// How well the speech engine lines a text up with its recording, and how good and fast its drafts are.
// Recordings: Allison's English telephone prompts from Debian's asterisk-core-sounds-en-wav (a
// professional speaker, 8 kHz, read one sentence at a time; their texts from
// /usr/share/doc/asterisk-core-sounds-en/core-sounds-en.txt.gz), joined at run time by
// tests/speechcorpus with natural gaps over a faint room tone; pink noise at 15 dB SNR and
// Asterisk's music on hold (asterisk-moh-opsound-wav) at 10 dB SNR added for the harder cases.
// The sample course (demo/course/audios/*.mp3 with their .vtt transcripts) is drafted too.
// Sentence starts are checked against the corpus's true first sounds. The prompts have no
// hand-labelled word times, so word starts in a joined recording are checked against the
// alignment of each prompt alone, clean: they measure how steady the word times are under
// noise and among neighbours, not their truth.
#include "audio/EnvelopeAnalyzer.h"
#include "audio/SentenceFinder.h"
#include "audio/SpeechTranscriber.h"
#include "audio/TextNormalizer.h"
#include "bench/BenchSupport.h"
#include "content/TextLines.h"
#include "content/Transcript.h"
#include "tests/speechcorpus/SpeechCorpus.h"

#include <algorithm>
#include <chrono>
#include <iostream>
#include <limits>
#include <map>

#include <QCoreApplication>

using namespace kb;
using namespace kb::bench;
namespace corpus = kb::speechcorpus;

namespace {

// One tolerance serves sentence starts, word starts and the long file's start count.
constexpr std::int64_t kToleranceMs = 100;
constexpr double kStartsGoalPercent = 95;
// Processing seconds per second of audio.
constexpr double kAlignSpeedGoal = 0.3;
constexpr double kDraftSpeedGoal = 1.0;
constexpr std::size_t kAccuracyPrompts = 40;
constexpr double kLongFileSeconds = 600;
// One seed picks the prompts, joins them and shapes the noise, so every run builds the same
// recordings and the per-prompt references match them.
constexpr std::uint32_t kSeed = 7;
constexpr double kPinkSnrDb = 15;
constexpr double kMusicSnrDb = 10;

const std::filesystem::path kCourseAudios = KB_SOURCE_DIR "/demo/course/audios";

double secondsSince(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// The file's decoded speech envelope is split into pause-bounded sentences. These marks are handed
// to alignment as hints and logged for misses.
std::vector<Sentence> pausesOf(const std::filesystem::path& wav) {
    return SentenceFinder::find(EnvelopeAnalyzer::decode(QString::fromStdString(wav.string()), {}).speech);
}

double durationSeconds(const corpus::Recording& recording) {
    return double(recording.samples.size()) / recording.rateHz;
}

std::vector<std::string> spoken(const std::string& text) {
    std::vector<std::string> words;
    for (const auto& word : TextNormalizer::spokenWords(text))
        words.push_back(word.word);
    return words;
}

// Word-level Levenshtein distance kept in two rolling rows. For a = [hi, there] and b = [hi], the
// rows go [0,1] → [1,0] → [2,1], giving 1.
std::size_t editDistance(const std::vector<std::string>& a, const std::vector<std::string>& b) {
    std::vector<std::size_t> previous(b.size() + 1), current(b.size() + 1);
    for (std::size_t j = 0; j <= b.size(); ++j)
        previous[j] = j;
    for (std::size_t i = 1; i <= a.size(); ++i) {
        current[0] = i;
        for (std::size_t j = 1; j <= b.size(); ++j)
            current[j] = std::min(
                {previous[j - 1] + (a[i - 1] == b[j - 1] ? 0 : 1), previous[j] + 1, current[j - 1] + 1});
        // After the swap, previous holds row i, so the final answer is read from previous.
        std::swap(previous, current);
    }
    return previous[b.size()];
}

struct Condition {
    std::string name;
    corpus::Recording recording;
};

struct StartScore {
    std::size_t sentences = 0;
    std::size_t within = 0;
    std::size_t late = 0; // marks after the first sound
    std::size_t unplaced = 0;
    std::size_t words = 0;
    std::size_t wordsWithin = 0;
};

// Word starts of each prompt aligned alone, clean, from its first sound.
using WordReference = std::vector<std::map<std::size_t, std::int64_t>>;

// Each prompt is joined alone with the same seed and aligned. Its word starts are keyed by text
// offset and made relative to its own first sound, so they can be compared with the same words in
// any joined recording.
WordReference isolatedWordTimes(const std::vector<corpus::Prompt>& prompts,
                                const std::filesystem::path& folder) {
    WordReference reference;
    for (std::size_t p = 0; p < prompts.size(); ++p) {
        const auto alone = corpus::join({prompts[p]}, kSeed);
        const auto wav = folder / ("alone" + std::to_string(p) + ".wav");
        corpus::writeWav(wav, alone);
        const auto result = SpeechTranscriber::alignText(QString::fromStdString(wav.string()),
                                                         {alone.texts[0]}, {}, {}, SpeechJob{});
        std::map<std::size_t, std::int64_t> times;
        for (const auto& word : result.cues[0].words)
            times[word.textOffset] = word.startMs - alone.startsMs[0];
        reference.push_back(times);
    }
    return reference;
}

// How far the pause mark nearest to a true start is from it, for the log.
std::int64_t nearestMark(const std::vector<Sentence>& pauses, std::int64_t startMs) {
    // The result is signed, so a negative value means the nearest mark falls before the true
    // start. With no pause marks at all, the int64 maximum comes back.
    std::int64_t best = std::numeric_limits<std::int64_t>::max();
    for (const auto& pause : pauses) {
        if (std::abs(pause.startMs - startMs) < std::abs(best))
            best = pause.startMs - startMs;
    }
    return best;
}

StartScore scoreAlignment(const Condition& condition, const WordReference& reference,
                          const std::filesystem::path& folder) {
    const auto wav = folder / (condition.name + ".wav");
    corpus::writeWav(wav, condition.recording);
    const auto& truth = condition.recording;
    // The recording's own pause marks guide alignment here; the long-file speed run passes none.
    const auto pauses = pausesOf(wav);
    const auto result = SpeechTranscriber::alignText(QString::fromStdString(wav.string()), truth.texts,
                                                     pauses, {}, SpeechJob{});
    StartScore score;
    score.unplaced = result.unplaced.size();
    std::string misses;
    for (std::size_t s = 0; s < truth.texts.size(); ++s) {
        ++score.sentences;
        // Positive means the cue begins after the first sound. Such a cue counts as late even
        // within tolerance: a cue at 1250 ms for a true 1180 ms is within 100 ms and still late.
        const std::int64_t errorMs = result.cues[s].startMs - truth.startsMs[s];
        if (std::abs(errorMs) <= kToleranceMs)
            ++score.within;
        else
            misses += "\n  #" + std::to_string(s) + " " + std::to_string(errorMs) + " ms" +
                      (std::count(result.unplaced.begin(), result.unplaced.end(), s) ? " (unplaced) " : " ") +
                      truth.texts[s] + " [nearest pause mark " +
                      std::to_string(nearestMark(pauses, truth.startsMs[s])) + " ms]";
        if (errorMs > 0)
            ++score.late;
        for (const auto& word : result.cues[s].words) {
            const auto found = reference[s].find(word.textOffset);
            // Words the isolated alignment did not time at the same text offset are skipped and
            // not counted.
            if (found == reference[s].end())
                continue;
            ++score.words;
            // Both times are taken relative to the sentence's true start. A word at 3450 ms in a
            // sentence truly starting at 3000 ms, with a reference of 420 ms, is off by 30 ms and
            // counts.
            if (std::abs(word.startMs - truth.startsMs[s] - found->second) <= kToleranceMs)
                ++score.wordsWithin;
        }
    }
    std::cerr << "alignment bench: " << condition.name << ": " << score.within << "/" << score.sentences
              << " starts within " << kToleranceMs << " ms, " << score.late << " late, " << score.unplaced
              << " unplaced; misses:" << misses << "\n";
    return score;
}

void measureAccuracy(const std::filesystem::path& folder) {
    const auto prompts = corpus::prompts(corpus::Speaker::Allison, kAccuracyPrompts, kSeed);
    const auto reference = isolatedWordTimes(prompts, folder);
    std::vector<Condition> conditions{{"clean", corpus::join(prompts, kSeed)}};
    // The pink and music conditions copy the clean recording and add noise in place. All three
    // therefore share texts, true starts and the one word reference.
    conditions.push_back({"pink", conditions[0].recording});
    corpus::addPinkNoise(conditions[1].recording, kPinkSnrDb, kSeed);
    conditions.push_back({"music", conditions[0].recording});
    corpus::addMusic(conditions[2].recording, kMusicSnrDb);

    std::vector<StartScore> scores;
    for (const auto& condition : conditions)
        scores.push_back(scoreAlignment(condition, reference, folder));
    std::string starts, late, words;
    bool met = true;
    for (const auto& score : scores) {
        const std::string sep = starts.empty() ? "" : " / ";
        starts += sep + percentOf(double(score.within), double(score.sentences));
        late += sep + std::to_string(score.late) + " late, " + std::to_string(score.unplaced) + " unplaced";
        words += sep + percentOf(double(score.wordsWithin), double(score.words));
        // Comparing without division: 38 of 40 gives 3800 ≥ 3800 and meets the goal, while 37
        // fails. Every condition must meet it.
        met = met && 100.0 * double(score.within) >= kStartsGoalPercent * double(score.sentences);
    }
    const std::string counted = " (" + std::to_string(prompts.size()) + " Allison prompts joined)";
    printRow(
        "aligned sentence starts within 100 ms of the first sound, clean / pink noise 15 dB / music 10 dB" +
            counted,
        starts, "≥ 95%", met);
    printRow("aligned sentence marks after the first sound; sentences left unplaced", late, "0",
             std::nullopt);
    printRow("aligned word starts within 100 ms of each prompt's own clean alignment, clean / pink / music",
             words, "report", std::nullopt);
}

void measureAlignmentSpeed(const std::filesystem::path& folder) {
    // Every usable prompt once, then again, until the recording is ten minutes long.
    const auto recording = corpus::longReading(corpus::Speaker::Allison, kLongFileSeconds, kSeed);
    const auto wav = folder / "long.wav";
    corpus::writeWav(wav, recording);
    const auto start = std::chrono::steady_clock::now();
    // No pause hints are given, so the timing covers alignment of the bare text.
    const auto result = SpeechTranscriber::alignText(QString::fromStdString(wav.string()), recording.texts,
                                                     {}, {}, SpeechJob{});
    // For example, 150 s of work on 600 s of audio gives 0.25, within the 0.3 goal.
    const double ratio = secondsSince(start) / durationSeconds(recording);
    std::size_t within = 0;
    // This count only goes to the log; the row reports speed alone.
    for (std::size_t s = 0; s < recording.texts.size(); ++s)
        within += std::abs(result.cues[s].startMs - recording.startsMs[s]) <= kToleranceMs ? 1 : 0;
    std::cerr << "alignment bench: long file " << durationSeconds(recording) << " s, "
              << recording.texts.size() << " sentences, " << within << " starts within 100 ms, "
              << result.unplaced.size() << " unplaced\n";
    printRow("alignment time / audio time, " + fixed(durationSeconds(recording) / 60, 1) +
                 "-minute file of " + std::to_string(recording.texts.size()) + " prompts (2 cores)",
             fixed(ratio, 3) + "×", "≤ 0.3×", ratio <= kAlignSpeedGoal);
}

struct DraftScore {
    std::size_t errors = 0;
    std::size_t words = 0;
    double seconds = 0;
    double audioSeconds = 0;
};

// Errors, words and times add into score, so several files can share one total. Only the draft
// call is timed, not pause finding.
void draft(const std::filesystem::path& audio, const std::vector<std::string>& texts, DraftScore& score) {
    std::vector<std::string> reference;
    for (const auto& text : texts) {
        const auto words = spoken(text);
        reference.insert(reference.end(), words.begin(), words.end());
    }
    const QString path = QString::fromStdString(audio.string());
    const auto pauses = pausesOf(audio);
    const auto start = std::chrono::steady_clock::now();
    const auto result = SpeechTranscriber::draftTranscript(path, pauses, {}, SpeechJob{});
    score.seconds += secondsSince(start);
    std::vector<std::string> heard;
    for (const auto& word : result.heard)
        heard.push_back(word.text);
    score.errors += editDistance(reference, heard);
    score.words += reference.size();
    // Audio time is how far the draft heard, not the file's length.
    score.audioSeconds += double(result.heardUntilMs) / 1000.0;
}

void measureDrafts(const std::filesystem::path& folder) {
    DraftScore corpusScore;
    const auto prompts = corpus::prompts(corpus::Speaker::Allison, kAccuracyPrompts, kSeed);
    const auto recording = corpus::join(prompts, kSeed);
    corpus::writeWav(folder / "draft.wav", recording);
    draft(folder / "draft.wav", recording.texts, corpusScore);

    DraftScore course;
    std::size_t articles = 0;
    for (const auto& entry : std::filesystem::directory_iterator(kCourseAudios)) {
        auto vtt = entry.path();
        // replace_extension changes vtt in place. Files are skipped unless they are .mp3 with a
        // same-named .vtt, and that .vtt path is read below.
        if (entry.path().extension() != ".mp3" || !std::filesystem::exists(vtt.replace_extension(".vtt")))
            continue;
        std::vector<std::string> texts;
        for (const auto& cue : readTranscript(readFileBytes(vtt), TranscriptFormat::WebVtt).cues)
            texts.push_back(cue.text);
        draft(entry.path(), texts, course);
        ++articles;
    }
    std::cerr << "alignment bench: drafts: corpus " << corpusScore.errors << "/" << corpusScore.words
              << " errors, course " << course.errors << "/" << course.words << " errors\n";
    printRow("draft word error rate, " + std::to_string(prompts.size()) +
                 " Allison prompts (8 kHz telephone) / " + std::to_string(articles) +
                 " sample-course articles",
             percentOf(double(corpusScore.errors), double(corpusScore.words)) + " / " +
                 percentOf(double(course.errors), double(course.words)),
             "report", std::nullopt);
    // The floor avoids dividing by zero when nothing was heard.
    const double ratio = (corpusScore.seconds + course.seconds) /
                         std::max(1e-9, corpusScore.audioSeconds + course.audioSeconds);
    printRow("draft time / audio time (general model, 2 cores)", fixed(ratio, 3) + "×", "≤ 1×",
             ratio <= kDraftSpeedGoal);
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    // "accuracy", "speed" or "drafts" runs one part, for tuning; none runs all.
    const std::string only = argc > 1 ? argv[1] : "";
    // A missing corpus yields a reason. The bench reports it as not measured and exits with 0, not
    // as a failure.
    if (const auto why = corpus::missing()) {
        printRow("speech alignment", "not measured: " + *why, "", std::nullopt);
        return 0;
    }
    // Any exception from the model check or a measurement prints a failed row and returns 1.
    try {
        SpeechModel().check();
        // All parts write their WAV files into this one scratch folder.
        ScratchDir dir;
        if (only.empty() || only == "accuracy")
            measureAccuracy(dir.path());
        if (only.empty() || only == "speed")
            measureAlignmentSpeed(dir.path());
        if (only.empty() || only == "drafts")
            measureDrafts(dir.path());
        return 0;
    } catch (const std::exception& e) {
        std::cerr << "alignment bench: " << e.what() << "\n";
        printRow("speech alignment", std::string("failed: ") + e.what(), "", false);
        return 1;
    }
}
