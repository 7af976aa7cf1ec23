// What exporting sentence clips costs: 500 clips of about 3 s, cut from a two-hour MP3 of real
// speech (Allison's prompts from asterisk-core-sounds-en-wav, joined when the bench runs, as
// tests/speechcorpus does, and encoded as a podcast would be: 44.1 kHz mono, lame's VBR
// quality 6), written as MP3 and as Opus; and 20 clips spread over the two hours, where the
// decoding seeks over the gaps. Wall time and peak RSS of each, next to a bare decode of the
// whole file with gst-launch. Times are medians of 3. Last, the same 500 sentences as the learner
// exports them to Anki: an .apkg made by the window's card maker.
#include "audio/LoudnessLeveller.h"
#include "audio/SentenceClipper.h"
#include "bench/BenchSupport.h"
#include "tests/speechcorpus/SpeechCorpus.h"
#include "ui/AppSettings.h"
#include "ui/CardController.h"

#include <chrono>
#include <iostream>

#include <QCoreApplication>
#include <QEventLoop>
#include <QTimer>

#include <malloc.h>

using namespace kb;
using namespace kb::bench;
namespace corpus = kb::speechcorpus;

namespace {

constexpr double kLengthSeconds = 2 * 60 * 60;
constexpr std::uint32_t kSeed = 20240901;
constexpr std::size_t kManyClips = 500;
constexpr std::size_t kFewClips = 20;
constexpr std::int64_t kPaddingMs = 150;
constexpr double kPackageGoalSeconds = 10;
// Each export runs this often (writing over its clips); the median counts.
constexpr int kRounds = 3;
constexpr std::chrono::seconds kProcessLimit{900};
constexpr double kKiBPerMiB = 1024;
// A gain this far short of the target's was held back by the peak ceiling.
constexpr double kHeldBackDb = 0.01;

double secondsSince(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

void run(const std::vector<std::string>& argv) {
    const ProcessResult result = runProcess(argv, kProcessLimit);
    if (result.exitCode != 0)
        throw std::runtime_error(argv[0] + " failed");
}

struct Spans {
    std::vector<std::int64_t> startsMs;
    std::vector<std::int64_t> endsMs;
};

// The two-hour MP3 and where its sentences are. The samples are dropped before anything is
// measured, so the peaks below are the export's own.
Spans makeSource(const std::filesystem::path& dir, const std::filesystem::path& mp3) {
    corpus::Recording reading = corpus::longReading(corpus::Speaker::Allison, kLengthSeconds, kSeed);
    const std::filesystem::path wav = dir / "reading.wav";
    corpus::writeWav(wav, reading);
    Spans spans{std::move(reading.startsMs), std::move(reading.endsMs)};
    reading = {};
    run({"gst-launch-1.0",
         "-q",
         "filesrc",
         "location=" + wav.string(),
         "!",
         "wavparse",
         "!",
         "audioconvert",
         "!",
         "audioresample",
         "!",
         "audio/x-raw,rate=44100",
         "!",
         "lamemp3enc",
         "quality=6",
         "!",
         "xingmux",
         "!",
         "filesink",
         "location=" + mp3.string()});
    std::filesystem::remove(wav);
    // The reading's samples went back to the heap; this gives them back to the system.
    malloc_trim(0);
    return spans;
}

// count sentences spread evenly over the reading, each with its padding.
std::vector<ClipRequest> requestsFor(const Spans& spans, std::size_t count,
                                     const std::filesystem::path& folder, ClipFormat format) {
    std::vector<ClipRequest> requests;
    const std::size_t step = std::max<std::size_t>(1, spans.startsMs.size() / count);
    for (std::size_t i = 0; i < count && i * step < spans.startsMs.size(); ++i) {
        const std::size_t s = i * step;
        requests.push_back(
            {spans.startsMs[s] - kPaddingMs,
             spans.endsMs[s] + kPaddingMs,
             QString::fromStdString(
                 (folder / (std::to_string(i) + (format == ClipFormat::Mp3 ? ".mp3" : ".opus"))).string()),
             {QStringLiteral("A sentence"), QStringLiteral("An article"), QStringLiteral("A course"),
              int(i + 1)}});
    }
    return requests;
}

void measure(const std::string& figure, const std::string& mp3, const std::vector<ClipRequest>& requests,
             ClipFormat format) {
    try {
        resetPeakRss();
        const std::uint64_t before = residentKiB();
        std::vector<double> times;
        std::vector<ClipOutcome> outcomes;
        for (int round = 0; round < kRounds; ++round) {
            const auto start = std::chrono::steady_clock::now();
            outcomes = SentenceClipper(format).cut(QString::fromStdString(mp3), requests, {});
            times.push_back(secondsSince(start));
        }
        const double seconds = median(times);
        const std::uint64_t peak = peakRssKiB();
        std::size_t written = 0;
        std::size_t heldBack = 0; // by the peak ceiling, short of the target
        double clipSeconds = 0;
        for (const ClipOutcome& outcome : outcomes) {
            written += outcome.status == ClipOutcome::Status::Written ? 1 : 0;
            clipSeconds += double(outcome.endMs - outcome.startMs) / 1000;
            heldBack +=
                outcome.gainDb < LoudnessLeveller::kTargetLufs - outcome.loudnessLufs - kHeldBackDb ? 1 : 0;
        }
        std::cerr << "clip bench: " << figure << ": " << fixed(times.front(), 2) << " / "
                  << fixed(times[1], 2) << " / " << fixed(times[2], 2) << " s; " << written << " of "
                  << requests.size() << " written, " << fixed(clipSeconds, 0) << " s of clips, " << heldBack
                  << " held back by their peaks; RSS " << before << " KiB before, peak " << peak << " KiB\n";
        printRow(figure,
                 fixed(seconds, 2) + " s, peak RSS " + fixed(double(peak) / kKiBPerMiB, 0) + " MiB (" +
                     fixed(double(peak - std::min(peak, before)) / kKiBPerMiB, 0) + " MiB over the start)",
                 "(reported)", written == requests.size() ? std::nullopt : std::optional<bool>(false));
    } catch (const std::exception& e) {
        printRow(figure, std::string("failed: ") + e.what(), "", false);
    }
}

} // namespace

// The learner's export: 500 starred sentences of the reading as an .apkg through the window's
// card maker, clips cut and levelled, then packed. Timed from the ask to the word that it is done.
void measurePackage(const std::filesystem::path& dir, const std::string& mp3, const Spans& spans) {
    const std::string figure = "500 starred sentences of a 2-hour MP3 of speech exported as an .apkg "
                               "(\"导出难句到 Anki…\": clips, then the package)";
    try {
        AppSettings settings(QString::fromStdString((dir / "config").string()),
                             QString::fromStdString((dir / "state").string()));
        CardController cards(settings, QString::fromStdString((dir / "cache").string()));
        QList<CardSentence> sentences;
        const std::size_t step = std::max<std::size_t>(1, spans.startsMs.size() / kManyClips);
        for (std::size_t i = 0; i < kManyClips && i * step < spans.startsMs.size(); ++i) {
            const std::size_t s = i * step;
            sentences.push_back({QString::fromStdString(mp3), int(s), spans.startsMs[s], spans.endsMs[s],
                                 QStringLiteral("Sentence %1").arg(s), QString(),
                                 QStringLiteral("An article"), QStringLiteral("A course / A unit"),
                                 QString()});
        }
        QString failure;
        QEventLoop loop;
        QObject::connect(&cards, &CardController::done, &loop, &QEventLoop::quit);
        QObject::connect(&cards, &CardController::failed, &loop, [&](const QString& text) {
            failure = text;
            loop.quit();
        });
        QTimer::singleShot(std::chrono::milliseconds(kProcessLimit), &loop, [&] {
            failure = QStringLiteral("not done in time");
            loop.quit();
        });
        resetPeakRss();
        const std::uint64_t before = residentKiB();
        const auto start = std::chrono::steady_clock::now();
        const std::filesystem::path package = dir / "stars.apkg";
        cards.exportPackage(sentences, QString::fromStdString(package.string()), {});
        loop.exec();
        const double seconds = secondsSince(start);
        const std::uint64_t peak = peakRssKiB();
        if (!failure.isEmpty())
            throw std::runtime_error(failure.toStdString());
        printRow(figure,
                 fixed(seconds, 2) + " s for " + std::to_string(sentences.size()) + " cards, " +
                     fixed(double(std::filesystem::file_size(package)) / kKiBPerMiB / kKiBPerMiB, 1) +
                     " MiB, peak RSS " + fixed(double(peak - std::min(peak, before)) / kKiBPerMiB, 0) +
                     " MiB over the start",
                 "≤ " + fixed(kPackageGoalSeconds, 0) + " s", seconds <= kPackageGoalSeconds);
    } catch (const std::exception& e) {
        printRow(figure, std::string("failed: ") + e.what(), "", false);
    }
}

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    if (const auto why = corpus::missing()) {
        printRow("sentence clips", "skipped: " + *why, "", std::nullopt);
        return 0;
    }
    ScratchDir dir;
    const std::filesystem::path mp3 = dir.path() / "podcast.mp3";
    Spans spans;
    try {
        spans = makeSource(dir.path(), mp3);
    } catch (const std::exception& e) {
        printRow("sentence clips", std::string("failed: ") + e.what(), "", false);
        return 1;
    }
    const ProcessResult bare = runProcess(
        {"gst-launch-1.0", "-q", "filesrc", "location=" + mp3.string(), "!", "decodebin", "!", "fakesink"},
        kProcessLimit);
    printRow("bare decode of the 2-hour MP3 (`gst-launch-1.0 filesrc ! decodebin ! fakesink`), for scale",
             fixed(bare.elapsed.count(), 2) + " s", "", std::nullopt);
    for (const ClipFormat format : {ClipFormat::Mp3, ClipFormat::Opus}) {
        const std::string name = format == ClipFormat::Mp3 ? "MP3" : "Opus";
        const std::filesystem::path folder = dir.path() / name;
        measure("500 clips of ~3 s from a 2-hour MP3 of speech, written as " + name + ", median of 3",
                mp3.string(), requestsFor(spans, kManyClips, folder, format), format);
    }
    const std::filesystem::path folder = dir.path() / "few";
    measure("20 clips spread over a 2-hour MP3 of speech, written as MP3, median of 3", mp3.string(),
            requestsFor(spans, kFewClips, folder, ClipFormat::Mp3), ClipFormat::Mp3);
    measurePackage(dir.path(), mp3.string(), spans);
    return 0;
}
