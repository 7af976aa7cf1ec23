// The speech engine's memory on long inputs. Each figure is taken in a process of its own (the
// test program started again for the one statement), so what earlier tests left on the heap
// does not count: peak RSS (VmHWM, reset where the kernel allows) less the size before.
#include "audio/TextAligner.h"
#include "audio/TextNormalizer.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <string>

#include <malloc.h>

namespace kb {
namespace {

constexpr double kKiBPerMiB = 1024;

// A "Vm...:" figure of /proc/self/status, in KiB.
double statusKiB(const std::string& field) {
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);) {
        if (line.rfind(field, 0) == 0)
            return std::stod(line.substr(field.size()));
    }
    return 0;
}

// Peak RSS growth of run(), in MiB. Where the peak cannot be reset, the figure is the peak so
// far, which is no smaller.
double peakGrowthMiB(const std::function<void()>& run) {
    malloc_trim(0);
    const double beforeKiB = statusKiB("VmRSS:");
    std::ofstream("/proc/self/clear_refs") << "5";
    run();
    return (statusKiB("VmHWM:") - beforeKiB) / kKiBPerMiB;
}

// Runs measure in a fresh process, which passes when it is at most limitMiB.
void expectPeakGrowthAtMost(double limitMiB, const std::function<double()>& measure) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            const double grownMiB = measure();
            std::fprintf(stderr, "peak RSS growth %.1f MiB\n", grownMiB);
            std::exit(grownMiB <= limitMiB ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "")
        << "more than " << limitMiB << " MiB";
}

TEST(SpeechMemory, AligningALongTextThatRepeatsItselfTakesLittleMemory) {
    // A song's words over and over: no word triple is found once, so no anchor splits the text,
    // and the whole table of edit distances would take 100 000 × 3 000 bytes.
    const std::vector<std::string> verses = {
        "Row the boat along the river.",   "The river runs to the sea.",
        "Sing it once and sing it again.", "Along the river the boat goes.",
        "Again and again the sea sings.",  "Once more the river and the sea.",
        "The boat and the river and me.",  "Sing along, the river is long."};
    std::vector<std::string> text;
    std::size_t words = 0;
    for (std::size_t v = 0; words < 100'000; ++v) {
        text.push_back(verses[v % verses.size()]);
        words += TextNormalizer::spokenWords(text.back()).size();
    }
    // A reading of the first 500 verses, three words a second.
    std::vector<HeardWord> heard;
    std::int64_t atMs = 0;
    for (std::size_t v = 0; v < 500; ++v) {
        for (const auto& word : TextNormalizer::spokenWords(text[v])) {
            heard.push_back({word.word, atMs, atMs + 300});
            atMs += 333;
        }
        atMs += 600;
    }
    expectPeakGrowthAtMost(64, [&] {
        std::size_t placed = 0;
        const double grownMiB = peakGrowthMiB([&] {
            for (const auto& sentence : TextAligner::align(text, heard))
                placed += sentence.placed ? 1 : 0;
        });
        // Which 500 of the verses they are is a tie; that there are 500 is not.
        if (placed != 500)
            std::fprintf(stderr, "%zu verses placed\n", placed);
        return placed == 500 ? grownMiB : 1e9;
    });
}

} // namespace
} // namespace kb
