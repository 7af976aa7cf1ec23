// The speech engine's memory on long inputs. Each figure is taken in a process of its own (the
// test program started again for the one statement), so what earlier tests left on the heap
// does not count: peak RSS (VmHWM, reset where the kernel allows) less the size before.
#include "audio/SpeechTranscriber.h"
#include "audio/TextAligner.h"
#include "audio/TextNormalizer.h"
#include "audio/UtteranceFeed.h"
#include "common/Error.h"
#include "tests/speechcorpus/SpeechCorpus.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>

#include <malloc.h>
#include <unistd.h>

namespace kb {
namespace {

namespace corpus = kb::speechcorpus;

constexpr double kKiBPerMiB = 1024;
// What SpeechTranscriber says a draft takes at most, its two copies of the general model
// included.
constexpr double kDraftCeilingMiB = 300;
constexpr double kLongFileSeconds = 2.5 * 60 * 60;

// Under AddressSanitizer every allocation carries red zones and freed memory waits in a
// quarantine of 256 MiB: the work runs there too, but its peak says nothing of the program's.
#if defined(__SANITIZE_ADDRESS__)
constexpr bool kSanitizedBuild = true;
#elif defined(__has_feature)
constexpr bool kSanitizedBuild = __has_feature(address_sanitizer);
#else
constexpr bool kSanitizedBuild = false;
#endif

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
            // Without the static destructors, which may race the threads GStreamer leaves.
            std::fflush(stderr);
            std::_Exit(grownMiB <= limitMiB || kSanitizedBuild ? 0 : 1);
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

TEST(SpeechMemory, ADraftOfHoursOfAudioStaysUnderTheJobsCeiling) {
    ASSERT_FALSE(corpus::missing()) << *corpus::missing();
    ASSERT_NO_THROW(SpeechModel().check());
    // A reading of a minute, then silence for two and a half hours: 275 MiB of samples, which
    // the job once kept whole. (The reading is a sixth of the first five minutes, from which
    // the speech level is taken.)
    expectPeakGrowthAtMost(kDraftCeilingMiB, [] {
        const auto folder =
            std::filesystem::temp_directory_path() / ("kb-speech-memory-" + std::to_string(getpid()));
        std::filesystem::create_directories(folder);
        const auto file = folder / "long.flac";
        const auto reading = corpus::join(corpus::prompts(corpus::Speaker::Allison, 16, 3), 3);
        corpus::writeLongFlac(file, reading, kLongFileSeconds, kLongFileSeconds);
        SpeechResult result;
        const double grownMiB = peakGrowthMiB([&] {
            result = SpeechTranscriber::draftTranscript(QString::fromStdString(file.string()), {}, {},
                                                        SpeechJob{});
        });
        std::filesystem::remove_all(folder);
        // All of it heard, the sentences at its start too.
        if (result.heard.empty() || !result.finished ||
            std::abs(double(result.heardUntilMs) - kLongFileSeconds * 1000) > 1000) {
            std::fprintf(stderr, "%zu words heard until %lld ms\n", result.heard.size(),
                         static_cast<long long>(result.heardUntilMs));
            return 1e9;
        }
        return grownMiB;
    });
}

TEST(SpeechMemory, ARecordingLongerThanAJobTakesIsNotHeard) {
    // The same stop at a smaller size: a three-second file where a job took one second at most.
    const auto file =
        std::filesystem::temp_directory_path() / ("kb-speech-memory-" + std::to_string(getpid()) + ".flac");
    corpus::Recording tone;
    tone.rateHz = 16000;
    for (int i = 0; i < 3 * tone.rateHz; ++i)
        tone.samples.push_back(float(0.3 * std::sin(i * 0.1)));
    corpus::writeLongFlac(file, tone, 3, 3);
    UtteranceFeed feed(QString::fromStdString(file.string()), tone.rateHz, AudioOrigin::Learner, 0,
                       std::size_t(tone.rateHz));
    EXPECT_THROW(while (feed.next({})){}, Error);
    std::filesystem::remove(file);
}

} // namespace
} // namespace kb
