// What exporting sentence clips costs: 500 clips of about 3 s, cut from a two-hour MP3 of real
// speech (Allison's prompts from asterisk-core-sounds-en-wav, joined when the bench runs, as
// tests/speechcorpus does, and encoded as a podcast would be: 44.1 kHz mono, lame's VBR
// quality 6), written as MP3 and as Opus; and 20 clips spread over the two hours, where the
// decoding seeks over the gaps. Wall time and peak RSS of each, next to a bare decode of the
// whole file with gst-launch. Last, the same 500 sentences as the learner exports them to Anki:
// an .apkg made by the window's card maker.
//
// Each round runs in a fresh process (the bench runs itself again), so its peak RSS is its own
// and not one that making the source or an earlier round left behind; rows give the median of 3
// rounds and their spread (min–max).
#include "audio/LoudnessLeveller.h"
#include "audio/SentenceClipper.h"
#include "bench/BenchSupport.h"
#include "tests/speechcorpus/SpeechCorpus.h"
#include "ui/AppSettings.h"
#include "ui/CardController.h"

#include <chrono>
#include <cstring>
#include <fstream>
#include <iostream>

#include <QCoreApplication>
#include <QEventLoop>
#include <QTimer>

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

// The two-hour MP3 and where its sentences are.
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
    return spans;
}

void writeSpans(const std::filesystem::path& file, const Spans& spans) {
    std::ofstream out(file);
    for (std::size_t i = 0; i < spans.startsMs.size(); ++i)
        out << spans.startsMs[i] << ' ' << spans.endsMs[i] << '\n';
    if (!out.flush())
        throw std::runtime_error("cannot write " + file.string());
}

Spans readSpans(const std::filesystem::path& file) {
    Spans spans;
    std::ifstream in(file);
    std::int64_t startMs = 0;
    std::int64_t endMs = 0;
    while (in >> startMs >> endMs) {
        spans.startsMs.push_back(startMs);
        spans.endsMs.push_back(endMs);
    }
    if (spans.startsMs.empty())
        throw std::runtime_error("no sentences in " + file.string());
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

ClipFormat formatNamed(const std::string& name) {
    return name == "mp3" ? ClipFormat::Mp3 : ClipFormat::Opus;
}

// ---- The rounds, each in a process of its own. They print their figures for the bench.

// One export: count clips of the reading into folder.
void clipsRound(const std::string& format, std::size_t count, const std::string& mp3,
                const std::filesystem::path& spansFile, const std::filesystem::path& folder) {
    const std::vector<ClipRequest> requests =
        requestsFor(readSpans(spansFile), count, folder, formatNamed(format));
    const double rssBeforeKiB = double(residentKiB());
    resetPeakRss();
    const auto start = std::chrono::steady_clock::now();
    const std::vector<ClipOutcome> outcomes =
        SentenceClipper(formatNamed(format)).cut(QString::fromStdString(mp3), requests, {});
    const double seconds = secondsSince(start);
    const double peakKiB = double(peakRssKiB());
    std::size_t written = 0;
    std::size_t heldBack = 0; // by the peak ceiling, short of the target
    double clipSeconds = 0;
    for (const ClipOutcome& outcome : outcomes) {
        written += outcome.status == ClipOutcome::Status::Written ? 1 : 0;
        clipSeconds += double(outcome.endMs - outcome.startMs) / 1000;
        heldBack +=
            outcome.gainDb < LoudnessLeveller::kTargetLufs - outcome.loudnessLufs - kHeldBackDb ? 1 : 0;
    }
    printFigure("seconds", seconds);
    printFigure("requests", double(requests.size()));
    printFigure("written", double(written));
    printFigure("clip_seconds", clipSeconds);
    printFigure("held_back", double(heldBack));
    printFigure("rss_before_kib", rssBeforeKiB);
    printFigure("peak_kib", peakKiB);
}

// The learner's export: 500 starred sentences of the reading as an .apkg through the window's
// card maker, clips cut and levelled, then packed. Timed from the ask to the word that it is done.
void packageRound(const std::filesystem::path& dir, const std::string& mp3,
                  const std::filesystem::path& spansFile) {
    const Spans spans = readSpans(spansFile);
    AppSettings settings(QString::fromStdString((dir / "config").string()),
                         QString::fromStdString((dir / "state").string()));
    CardController cards(settings, QString::fromStdString((dir / "cache").string()));
    QList<CardSentence> sentences;
    const std::size_t step = std::max<std::size_t>(1, spans.startsMs.size() / kManyClips);
    for (std::size_t i = 0; i < kManyClips && i * step < spans.startsMs.size(); ++i) {
        const std::size_t s = i * step;
        sentences.push_back({QString::fromStdString(mp3), int(s), spans.startsMs[s], spans.endsMs[s],
                             QStringLiteral("Sentence %1").arg(s), QString(), QStringLiteral("An article"),
                             QStringLiteral("A course / A unit"), QString()});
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
    const double rssBeforeKiB = double(residentKiB());
    resetPeakRss();
    const auto start = std::chrono::steady_clock::now();
    const std::filesystem::path package = dir / "stars.apkg";
    cards.exportPackage(sentences, QString::fromStdString(package.string()), {});
    loop.exec();
    const double seconds = secondsSince(start);
    const double peakKiB = double(peakRssKiB());
    if (!failure.isEmpty())
        throw std::runtime_error(failure.toStdString());
    printFigure("seconds", seconds);
    printFigure("cards", double(sentences.size()));
    printFigure("package_bytes", double(std::filesystem::file_size(package)));
    printFigure("rss_before_kib", rssBeforeKiB);
    printFigure("peak_kib", peakKiB);
}

int runRound(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    try {
        if (std::strcmp(argv[1], "--clips") == 0)
            clipsRound(argv[2], std::stoul(argv[3]), argv[4], argv[5], argv[6]);
        else
            packageRound(argv[2], argv[3], argv[4]);
    } catch (const std::exception& e) {
        std::cerr << "clip bench, " << argv[1] << ": " << e.what() << "\n";
        return 1;
    }
    return 0;
}

// ---- The bench: runs the rounds and makes the rows.

// kRounds rounds in fresh processes; a failure names the round.
std::vector<FreshRun> runRounds(const std::vector<std::vector<std::string>>& args, std::string& failure) {
    std::vector<FreshRun> runs;
    for (std::size_t i = 0; i < args.size() && failure.empty(); ++i) {
        runs.push_back(runFresh(args[i], kProcessLimit));
        if (!runs.back().failure.empty())
            failure = "round " + std::to_string(i + 1) + ": " + runs.back().failure;
    }
    return runs;
}

std::vector<double> valuesOf(const std::vector<FreshRun>& runs, const std::string& name, double scale = 1) {
    std::vector<double> values;
    for (const FreshRun& run : runs)
        values.push_back(run.figure(name) * scale);
    return values;
}

// "peak RSS 120 MiB (118–121), 26 MiB (25–27) over the process before the export".
std::string peakRss(const std::vector<FreshRun>& runs) {
    std::vector<double> growthMiB;
    for (const FreshRun& run : runs)
        growthMiB.push_back(std::max(0.0, run.figure("peak_kib") - run.figure("rss_before_kib")) /
                            kKiBPerMiB);
    return "peak RSS " + medianAndRange(valuesOf(runs, "peak_kib", 1 / kKiBPerMiB), 0, " MiB") + ", " +
           medianAndRange(growthMiB, 0, " MiB") + " over the process before the export";
}

void measure(const std::string& figure, const std::string& format, std::size_t count, const std::string& mp3,
             const std::filesystem::path& spansFile, const std::filesystem::path& folder) {
    std::filesystem::create_directories(folder);
    std::string failure;
    // Each round writes over the clips of the one before.
    const std::vector<FreshRun> runs =
        runRounds(std::vector<std::vector<std::string>>(kRounds, {"--clips", format, std::to_string(count),
                                                                  mp3, spansFile.string(), folder.string()}),
                  failure);
    if (!failure.empty()) {
        printUnmeasuredRow(figure, failure, "(reported)");
        return;
    }
    const FreshRun& last = runs.back();
    std::cerr << "clip bench: " << figure << ": " << fixed(last.figure("written"), 0) << " of "
              << fixed(last.figure("requests"), 0) << " written, " << fixed(last.figure("clip_seconds"), 0)
              << " s of clips, " << fixed(last.figure("held_back"), 0) << " held back by their peaks\n";
    const bool allWritten = std::all_of(runs.begin(), runs.end(), [](const FreshRun& run) {
        return run.figure("written") == run.figure("requests");
    });
    printRow(figure, medianAndRange(valuesOf(runs, "seconds"), 2, " s") + ", " + peakRss(runs), "(reported)",
             allWritten ? std::nullopt : std::optional<bool>(false));
}

void measurePackage(const std::filesystem::path& dir, const std::string& mp3,
                    const std::filesystem::path& spansFile) {
    const std::string figure = "500 starred sentences of a 2-hour MP3 of speech exported as an .apkg "
                               "(\"导出难句到 Anki…\": clips, then the package; median of 3 rounds, each a "
                               "fresh process, and their min–max)";
    const std::string goal = "≤ " + fixed(kPackageGoalSeconds, 0) + " s (median)";
    std::vector<std::vector<std::string>> args;
    for (int round = 0; round < kRounds; ++round)
        args.push_back(
            {"--package", (dir / ("package-" + std::to_string(round))).string(), mp3, spansFile.string()});
    std::string failure;
    const std::vector<FreshRun> runs = runRounds(args, failure);
    if (!failure.empty()) {
        printUnmeasuredRow(figure, failure, goal);
        return;
    }
    const double seconds = median(valuesOf(runs, "seconds"));
    printRow(figure,
             medianAndRange(valuesOf(runs, "seconds"), 2, " s") + " for " +
                 fixed(runs.back().figure("cards"), 0) + " cards, " +
                 fixed(runs.back().figure("package_bytes") / kKiBPerMiB / kKiBPerMiB, 1) + " MiB, " +
                 peakRss(runs),
             goal, seconds <= kPackageGoalSeconds);
}

} // namespace

int main(int argc, char** argv) {
    if ((argc == 7 && std::strcmp(argv[1], "--clips") == 0) ||
        (argc == 5 && std::strcmp(argv[1], "--package") == 0))
        return runRound(argc, argv);
    if (const auto why = corpus::missing()) {
        printUnmeasuredRow("sentence clips", *why, "");
        return exitStatus();
    }
    ScratchDir dir;
    const std::filesystem::path mp3 = dir.path() / "podcast.mp3";
    const std::filesystem::path spansFile = dir.path() / "sentences.txt";
    try {
        writeSpans(spansFile, makeSource(dir.path(), mp3));
    } catch (const std::exception& e) {
        printUnmeasuredRow("sentence clips", e.what(), "");
        return exitStatus();
    }
    const ProcessResult bare = runProcess(
        {"gst-launch-1.0", "-q", "filesrc", "location=" + mp3.string(), "!", "decodebin", "!", "fakesink"},
        kProcessLimit);
    if (bare.exitCode != 0)
        printUnmeasuredRow("bare decode of the 2-hour MP3", "gst-launch-1.0 failed", "");
    else
        printRow("bare decode of the 2-hour MP3 (`gst-launch-1.0 filesrc ! decodebin ! fakesink`, the whole "
                 "process), for scale",
                 fixed(bare.elapsed.count(), 2) + " s", "", std::nullopt);
    for (const std::string format : {"mp3", "opus"}) {
        const std::string name = format == "mp3" ? "MP3" : "Opus";
        measure("500 clips of ~3 s from a 2-hour MP3 of speech, written as " + name +
                    " (median of 3 rounds, each a fresh process, and their min–max)",
                format, kManyClips, mp3.string(), spansFile, dir.path() / name);
    }
    measure("20 clips spread over a 2-hour MP3 of speech, written as MP3 (median of 3 rounds, each a fresh "
            "process, and their min–max)",
            "mp3", kFewClips, mp3.string(), spansFile, dir.path() / "few");
    measurePackage(dir.path(), mp3.string(), spansFile);
    return exitStatus();
}
