#include "audio/SentenceFinder.h"

#include <gtest/gtest.h>

#include <random>

namespace kb {
namespace {

constexpr int kFrameMs = SentenceFinder::kFrameMs;
constexpr std::int64_t kToleranceMs = 20;

// An envelope made of stretches: a level (0 for silence) held for a while, with a little
// noise on every frame when asked.
std::vector<float> envelope(const std::vector<std::pair<float, int>>& stretches, float noise = 0.0f) {
    std::mt19937 random(7);
    std::uniform_real_distribution<float> jitter(0.0f, noise);
    std::vector<float> out;
    for (const auto& [level, ms] : stretches)
        for (int i = 0; i < ms / kFrameMs; ++i)
            out.push_back(level + jitter(random));
    return out;
}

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

} // namespace
} // namespace kb
