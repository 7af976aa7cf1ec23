// What the speech engine's memory does with the length of its input, each figure taken in a
// fresh process of its own (this program started again with a child's arguments):
// - speech jobs on a 1-hour and a 3-hour FLAC file: a reading of Allison's prompts
//   (asterisk-core-sounds-en-wav, joined by tests/speechcorpus) every 5 minutes, digital
//   silence between, aligned with its text (the prompts once per reading); and drafts of a
//   1-hour and a 3-hour FLAC file that is 5 minutes of the prompts read, then silence;
// - the text aligner on a 1 MB text (the prompts over and over, so no word triple is found once
//   and the whole text is one stretch of edit distance) against 20 minutes of words heard.
// Peak RSS growth is the peak (VmHWM, reset when the child is ready) less the size before.
#include "audio/SpeechModel.h"
#include "audio/SpeechTranscriber.h"
#include "audio/TextAligner.h"
#include "audio/TextNormalizer.h"
#include "bench/BenchSupport.h"
#include "tests/speechcorpus/SpeechCorpus.h"

#include <chrono>
#include <cstring>
#include <fstream>
#include <iostream>
#include <sstream>

#include <QCoreApplication>

#include <malloc.h>

using namespace kb;
using namespace kb::bench;
namespace corpus = kb::speechcorpus;

namespace {

constexpr std::uint32_t kSeed = 31;
constexpr std::size_t kReadingPrompts = 12;
constexpr double kPeriodSeconds = 5 * 60;
constexpr double kHourSeconds = 60 * 60;
constexpr double kShortHours = 1;
constexpr double kLongHours = 3;
constexpr double kJobGoalMiB = 150;
constexpr double kDraftReadingSeconds = 5 * 60;
// The long file's growth may differ from the short one's by this share at most.
constexpr double kSameWithin = 0.2;
constexpr std::size_t kTextBytes = 1'000'000;
constexpr double kHeardSeconds = 20 * 60;
constexpr double kAlignerGoalMiB = 150;
constexpr std::chrono::seconds kProcessLimit{850};
constexpr double kKiBPerMiB = 1024;

double secondsSince(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// The size now, with the heap trimmed so that what the set-up freed is not counted, and the
// peak started over from it.
std::uint64_t startMeasuring() {
    malloc_trim(0);
    const std::uint64_t before = residentKiB();
    resetPeakRss();
    return before;
}

std::string growthText(std::uint64_t kiB) {
    return fixed(double(kiB) / kKiBPerMiB, 0) + " MiB";
}

// Child: aligns the text in textFile (a sentence a line) with the audio file, or drafts it
// without a text (textFile "-"); prints the peak growth in KiB and the words heard.
int jobChild(const std::string& audio, const std::string& textFile) {
    std::vector<std::string> sentences;
    std::ifstream in(textFile);
    for (std::string line; std::getline(in, line);)
        sentences.push_back(line);
    const QString path = QString::fromStdString(audio);
    const std::uint64_t before = startMeasuring();
    const auto start = std::chrono::steady_clock::now();
    const SpeechResult result = textFile == "-"
                                    ? SpeechTranscriber::draftTranscript(path, {}, {}, SpeechJob{})
                                    : SpeechTranscriber::alignText(path, sentences, {}, {}, SpeechJob{});
    const std::uint64_t peak = peakRssKiB();
    std::cerr << "speech memory bench: " << (textFile == "-" ? "draft of " : "alignment of ") << audio << ": "
              << secondsSince(start) << " s, " << result.heard.size() << " words heard until "
              << result.heardUntilMs << " ms, " << result.cues.size() << " sentences, "
              << result.unplaced.size() << " unplaced\n";
    std::cout << peak - std::min(peak, before) << " " << result.heard.size() << "\n";
    return 0;
}

// Child: the aligner on a 1 MB text against 20 minutes of heard words.
int alignerChild() {
    const auto prompts = corpus::allPrompts(corpus::Speaker::Allison, kSeed);
    const corpus::Recording reading = corpus::longReading(corpus::Speaker::Allison, kHeardSeconds, kSeed);
    // The words of the reading, spread evenly over each sentence's sound.
    std::vector<HeardWord> heard;
    for (std::size_t s = 0; s < reading.texts.size(); ++s) {
        const auto words = TextNormalizer::spokenWords(reading.texts[s]);
        const std::int64_t spanMs = reading.endsMs[s] - reading.startsMs[s];
        for (std::size_t w = 0; w < words.size(); ++w) {
            const std::int64_t fromMs =
                reading.startsMs[s] + spanMs * std::int64_t(w) / std::int64_t(words.size());
            const std::int64_t toMs =
                reading.startsMs[s] + spanMs * std::int64_t(w + 1) / std::int64_t(words.size());
            heard.push_back({words[w].word, fromMs, toMs});
        }
    }
    std::vector<std::string> sentences;
    std::size_t bytes = 0;
    for (std::size_t p = 0; bytes < kTextBytes; p = (p + 1) % prompts.size()) {
        sentences.push_back(prompts[p].text);
        bytes += prompts[p].text.size() + 1;
    }
    const std::uint64_t before = startMeasuring();
    const auto start = std::chrono::steady_clock::now();
    const auto placed = TextAligner::align(sentences, heard);
    const std::uint64_t peak = peakRssKiB();
    std::size_t found = 0;
    for (const auto& sentence : placed)
        found += sentence.placed ? 1 : 0;
    std::cerr << "speech memory bench: aligner: " << sentences.size() << " sentences (" << bytes
              << " bytes), " << heard.size() << " words heard, " << found << " placed, "
              << secondsSince(start) << " s\n";
    std::cout << peak - std::min(peak, before) << " " << heard.size() << "\n";
    return 0;
}

struct ChildFigures {
    std::uint64_t growthKiB = 0;
    std::size_t words = 0;
};

// Runs this program again with args; nothing when the child failed.
std::optional<ChildFigures> runChild(std::vector<std::string> args) {
    args.insert(args.begin(), std::filesystem::read_symlink("/proc/self/exe").string());
    const ProcessResult run = runProcess(args, kProcessLimit);
    ChildFigures figures;
    std::istringstream out(run.output);
    if (run.exitCode != 0 || !(out >> figures.growthKiB >> figures.words)) {
        std::cerr << "speech memory bench: child " << args[1] << " failed: exit " << run.exitCode << "\n";
        return std::nullopt;
    }
    return figures;
}

// The two figures, 1-hour and 3-hour file, as one row.
bool printJobRow(const std::string& figure, const std::vector<std::optional<ChildFigures>>& runs,
                 double goalMiB, const std::string& goal) {
    if (!runs[0] || !runs[1] || runs[0]->words == 0 || runs[1]->words == 0) {
        printRow(figure, "failed (see the log)", goal, false);
        return false;
    }
    const double shortMiB = double(runs[0]->growthKiB) / kKiBPerMiB;
    const double longMiB = double(runs[1]->growthKiB) / kKiBPerMiB;
    const double ratio = longMiB / std::max(shortMiB, 1.0);
    printRow(figure,
             growthText(runs[0]->growthKiB) + " / " + growthText(runs[1]->growthKiB) + " (" +
                 fixed(ratio, 2) + "×)",
             goal, longMiB <= goalMiB && shortMiB <= goalMiB && std::abs(ratio - 1) <= kSameWithin);
    return true;
}

bool measureJobs(const ScratchDir& dir) {
    const auto reading =
        corpus::join(corpus::prompts(corpus::Speaker::Allison, kReadingPrompts, kSeed), kSeed);
    const auto longReading = corpus::longReading(corpus::Speaker::Allison, kDraftReadingSeconds, kSeed);
    std::vector<std::optional<ChildFigures>> alignments, drafts;
    for (const double hours : {kShortHours, kLongHours}) {
        const std::string name = fixed(hours, 0) + "h";
        const auto audio = dir.path() / (name + ".flac");
        corpus::writeLongFlac(audio, reading, kPeriodSeconds, hours * kHourSeconds);
        const auto textFile = dir.path() / (name + ".txt");
        std::ofstream text(textFile);
        for (int period = 0; period < int(hours * kHourSeconds / kPeriodSeconds); ++period)
            for (const auto& sentence : reading.texts)
                text << sentence << "\n";
        text.close();
        alignments.push_back(runChild({"--job-child", audio.string(), textFile.string()}));
        std::filesystem::remove(audio);
        // A draft recognises every word it hears, several times slower: speech in the first 5
        // minutes only, so the two runs take minutes, not a quarter of an hour.
        const auto draftAudio = dir.path() / (name + "-draft.flac");
        corpus::writeLongFlac(draftAudio, longReading, hours * kHourSeconds, hours * kHourSeconds);
        drafts.push_back(runChild({"--job-child", draftAudio.string(), "-"}));
        std::filesystem::remove(draftAudio);
    }
    const bool aligned = printJobRow(
        "peak RSS growth of a speech job aligning a text with its recording, 1-hour / 3-hour FLAC: a " +
            fixed(double(reading.samples.size()) / reading.rateHz, 0) +
            "-s reading every 5 minutes, silence between (fresh process each)",
        alignments, kJobGoalMiB, "≤ 150 MiB, within 20%");
    const bool drafted = printJobRow(
        "peak RSS growth of a draft job (no text; two copies of the general English model, 95 MiB each), "
        "1-hour / 3-hour FLAC: 5 minutes of reading, then silence (fresh process each)",
        drafts, kJobGoalMiB, "≤ 150 MiB, within 20%");
    return aligned && drafted;
}

bool measureAligner() {
    const std::string figure = "peak RSS growth of aligning a 1 MB text (a few hundred sentences over again) "
                               "with 20 minutes of words heard (the text aligner alone, fresh process)";
    const auto figures = runChild({"--aligner-child"});
    if (!figures) {
        printRow(figure, "failed (see the log)", "≤ 150 MiB", false);
        return false;
    }
    const double grownMiB = double(figures->growthKiB) / kKiBPerMiB;
    printRow(figure, growthText(figures->growthKiB), "≤ 150 MiB", grownMiB <= kAlignerGoalMiB);
    return true;
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    try {
        if (argc == 4 && std::strcmp(argv[1], "--job-child") == 0)
            return jobChild(argv[2], argv[3]);
        if (argc == 2 && std::strcmp(argv[1], "--aligner-child") == 0)
            return alignerChild();
        // "jobs" or "aligner" runs one part; none runs both.
        const std::string only = argc > 1 ? argv[1] : "";
        if (const auto why = corpus::missing())
            throw std::runtime_error(*why);
        SpeechModel().check();
        ScratchDir dir;
        bool measured = true;
        if (only.empty() || only == "jobs")
            measured = measureJobs(dir) && measured;
        if (only.empty() || only == "aligner")
            measured = measureAligner() && measured;
        return measured ? 0 : 1;
    } catch (const std::exception& e) {
        std::cerr << "speech memory bench: " << e.what() << "\n";
        printRow("speech job and aligner memory", std::string("failed: ") + e.what(), "≤ 150 MiB", false);
        return 1;
    }
}
