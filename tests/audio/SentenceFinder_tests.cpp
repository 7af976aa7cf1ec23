/*
 * Tests SentenceFinder::find, which turns a per-frame loudness envelope into sentence marks with
 * start and end times in milliseconds. The first test builds envelopes from held levels with the
 * local envelope helper and compares each mark to an expected time within kToleranceMs. The second
 * test feeds real recordings through EnvelopeAnalyzer::measure and checks each mark's start
 * against the true first sound. It also checks the end where there is no added noise. It is
 * skipped when the speech corpus cannot be built.
 */
#include "audio/SentenceFinder.h"

#include "audio/EnvelopeAnalyzer.h"
#include "tests/speechcorpus/SpeechCorpus.h"

#include <gtest/gtest.h>

#include <random>

namespace kb {
namespace {

// Each envelope value covers one frame of this many milliseconds, so a stretch of ms lasts ms /
// kFrameMs frames.
constexpr int kFrameMs = SentenceFinder::kFrameMs;
// Found marks may differ from the expected ones by up to this many milliseconds either way.
constexpr std::int64_t kToleranceMs = 20;

// An envelope made of stretches: a level (0 for silence) held for a while, with a little
// noise on every frame when asked.
std::vector<float> envelope(const std::vector<std::pair<float, int>>& stretches, float noise = 0.0f) {
    // The fixed seed makes every envelope, noisy or not, the same on every run. Each stretch draws
    // from the same stream, continuing where the previous one stopped.
    std::mt19937 random(7);
    // Jitter only adds to a level and never lowers it, so a noisy silence stays at or above its
    // stated level.
    std::uniform_real_distribution<float> jitter(0.0f, noise);
    std::vector<float> out;
    for (const auto& [level, ms] : stretches)
        for (int i = 0; i < ms / kFrameMs; ++i)
            out.push_back(level + jitter(random));
    return out;
}

// Expected starts fall 100 ms before a tone. For example, the tone at 500 ms gives 400. Ends
// between sentences fall at the middle of the gap: the first gap runs 1500 to 1900, giving 1700.
// The final end falls 175 ms after the last tone.
TEST(SentenceFinder, FindsSentencesBetweenPauses) {
    constexpr float kTone = 0.3f;
    const struct {
        const char* name;
        std::vector<float> envelope;
        std::vector<Sentence> sentences;
    } rows[] = {
        {"three tones with gaps",
         envelope({{0, 500}, {kTone, 1000}, {0, 400}, {kTone, 1500}, {0, 600}, {kTone, 800}, {0, 500}}),
         {{400, 1700}, {1800, 3700}, {3900, 4975}}},
        {"the same in a noisy room (gaps at a tenth of the level)",
         envelope({{0.03f, 500},
                   {kTone, 1000},
                   {0.03f, 400},
                   {kTone, 1500},
                   {0.03f, 600},
                   {kTone, 800},
                   {0.03f, 500}},
                  0.01f),
         {{400, 1700}, {1800, 3700}, {3900, 4975}}},
        {"soft sounds a little above a noisy floor keep the gap between two words short",
         envelope({{0.03f, 500},
                   {kTone, 1000},
                   {0.055f, 150},
                   {0.03f, 200},
                   {0.055f, 100},
                   {kTone, 1000},
                   {0.03f, 500}},
                  0.01f),
         {{400, 3125}}},
        {"a gap shorter than a pause is inside a sentence",
         envelope({{0, 300}, {kTone, 1000}, {0, 150}, {kTone, 1000}, {0, 500}}),
         {{200, 2625}}},
        {"a sentence too short joins the next",
         envelope({{0, 300}, {kTone, 300}, {0, 400}, {kTone, 1000}, {0, 400}}),
         {{200, 2175}}},
        {"a short word after a breath joins the sentence it ends, not the next one",
         envelope({{0, 300}, {kTone, 1000}, {0, 400}, {kTone, 300}, {0, 800}, {kTone, 1000}, {0, 400}}),
         {{200, 2400}, {2700, 3975}}},
        {"the last sentence too short joins the one before",
         envelope({{0, 300}, {kTone, 1000}, {0, 400}, {kTone, 300}, {0, 400}}),
         {{200, 2175}}},
        {"starting at once", envelope({{kTone, 1000}, {0, 500}, {kTone, 1000}}), {{0, 1250}, {1400, 2500}}},
        {"silence", envelope({{0, 3000}}), {}},
        {"steady noise has no pause", envelope({{0.1f, 3000}}, 0.02f), {{0, 3000}}},
        {"nothing", {}, {}},
    };
    // SCOPED_TRACE adds the row's name to any failure. Because ASSERT_EQ returns from the whole
    // test, a count mismatch stops the later rows from being checked.
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        const std::vector<Sentence> found = SentenceFinder::find(row.envelope);
        ASSERT_EQ(found.size(), row.sentences.size());
        for (std::size_t i = 0; i < found.size(); ++i) {
            EXPECT_NEAR(double(found[i].startMs), double(row.sentences[i].startMs), kToleranceMs) << i;
            EXPECT_NEAR(double(found[i].endMs), double(row.sentences[i].endMs), kToleranceMs) << i;
        }
    }
}

// Real people reading three sentences with natural gaps, over a faint room tone and under pink
// noise: one mark for each sentence, from a little before its first sound to, under noise that
// hides the softest first sounds, a little after.
TEST(SentenceFinder, MarksEachSentenceOfRealSpeechBeforeItsFirstSound) {
    namespace corpus = speechcorpus;
    if (const auto why = corpus::missing())
        GTEST_SKIP() << "the real-speech corpus cannot be built here: " << *why;
    // A mark may start up to this many milliseconds before the sentence's true first sound.
    constexpr std::int64_t kEarliestMs = 300;
    constexpr double kPinkSnrDb = 15;
    const struct {
        const char* name;
        corpus::Speaker speaker;
        std::uint32_t seed;
        bool noisy;
        // How far after the true first sound a mark may start: 0 for clean rows, 150 where pink
        // noise can hide the softest first sounds.
        std::int64_t latestMs;
    } rows[] = {
        {"Allison, clean", corpus::Speaker::Allison, 21, false, 0},
        {"Carlo, clean", corpus::Speaker::Carlo, 12, false, 0},
        {"June, pink noise at 15 dB SNR", corpus::Speaker::June, 13, true, 150},
        {"Allison, pink noise at 15 dB SNR", corpus::Speaker::Allison, 14, true, 150},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        // The row's seed chooses the three prompts and how they are joined, so each row is
        // reproducible.
        corpus::Recording recording = corpus::join(corpus::prompts(row.speaker, 3, row.seed), row.seed);
        if (row.noisy)
            corpus::addPinkNoise(recording, kPinkSnrDb, row.seed);
        const std::vector<Sentence> found =
            SentenceFinder::find(EnvelopeAnalyzer::measure(recording.samples, recording.rateHz).speech);
        // The found starts and the true starts with their texts are collected only to make a count
        // mismatch readable.
        std::string marks;
        for (const Sentence& s : found)
            marks += " " + std::to_string(s.startMs);
        std::string starts;
        for (std::size_t i = 0; i < recording.startsMs.size(); ++i)
            starts += " " + std::to_string(recording.startsMs[i]) + " (" + recording.texts[i] + ")";
        ASSERT_EQ(found.size(), recording.startsMs.size())
            << "marks at" << marks << "; sentences at" << starts;
        for (std::size_t i = 0; i < found.size(); ++i) {
            EXPECT_GE(found[i].startMs, recording.startsMs[i] - kEarliestMs) << i;
            EXPECT_LE(found[i].startMs, recording.startsMs[i] + row.latestMs) << i;
            // Noise hides the faintest last sounds, so only where it is quiet.
            if (!row.noisy) {
                // Strictly greater: the sentence's mark must reach past its last true sound.
                EXPECT_GT(found[i].endMs, recording.endsMs[i]) << i << ": the last sound is in the sentence";
            }
        }
    }
}

} // namespace
} // namespace kb
