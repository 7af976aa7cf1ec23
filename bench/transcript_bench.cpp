// What the largest transcript the window accepts (16 MiB) costs: the reader's speed on the
// worst shapes a server or a file can give it, and the window's stalls and memory while it
// loads one beside an audio file. Then the files learners usually bring: a film's subtitles
// and a video site's rolling captions.
#include "bench/BenchSupport.h"
#include "bench/BenchWindow.h"
#include "bench/StallMeter.h"
#include "content/Transcript.h"
#include "ui/MainWindow.h"
#include "ui/SentenceController.h"

#include <QApplication>
#include <QEventLoop>
#include <QTimer>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <functional>
#include <iostream>
#include <iterator>
#include <string_view>
#include <vector>

using namespace kb;
using namespace kb::bench;

namespace {

constexpr std::size_t kTranscriptBytes = 16 * 1024 * 1024 - 1024;
constexpr double kBytesPerMiB = 1024.0 * 1024.0;
constexpr double kSecondsPerMiBGoal = 1.0;
constexpr int kRuns = 3;
constexpr int kCommonFileRuns = 9;
// A window pass in its own process; it ends long before this.
constexpr std::chrono::seconds kWindowPassLimit{300};
constexpr double kCommonFileGoalMs = 50;
constexpr long kFilmMs = 2L * 60 * 60 * 1000;
constexpr long kFilmCueEveryMs = 3000;
constexpr long kFilmCueMs = 2500;
constexpr int kRollingCues = 10000;
constexpr long kRollingLineMs = 3000;
constexpr long kRepaintMs = 10;
constexpr int kRollingWordsPerLine = 6;
constexpr int kWatchdogMs = 120000;
constexpr int kAfterReadMs = 1000;
constexpr int kWavRateHz = 8000;
constexpr int kWavSeconds = 2;
// A kept transcript may cost some times its size while it is read and held as cues.
constexpr double kMemoryGoalTimesSize = 8;

struct Shape {
    const char* label;
    std::function<std::string()> make;
};

// One cue whose text is nothing but entities: each used to shift the rest of the line.
std::string entityLine() {
    std::string text = "WEBVTT\n\n00:00.000 --> 00:01.000\n";
    while (text.size() + 5 < kTranscriptBytes)
        text += "&amp;";
    return text + "\n";
}

std::string clockText(long ms, char fractionMark) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "%02ld:%02ld:%02ld%c%03ld", ms / 3600000, ms / 60000 % 60, ms / 1000 % 60,
                  fractionMark, ms % 1000);
    return buf;
}

// As many short cues as fit: the most sentences a file of this size can give.
std::string manyCues() {
    std::string text = "WEBVTT\n\n";
    for (long ms = 0; text.size() < kTranscriptBytes - 64; ms += 1000)
        text += clockText(ms, '.') + " --> " + clockText(ms + 900, '.') + "\n&lt;a&gt;\n\n";
    return text;
}

// A two-hour film's subtitles: a numbered cue every three seconds, two lines, some in italics.
std::string filmSrt() {
    std::string text;
    int index = 1;
    for (long ms = 0; ms < kFilmMs; ms += kFilmCueEveryMs, ++index)
        text += std::to_string(index) + "\n" + clockText(ms, ',') + " --> " +
                clockText(ms + kFilmCueMs, ',') +
                "\n<i>Where are you going tonight,</i>\nand who is going with you?\n\n";
    return text;
}

// A video site's auto-captions: each line with its word times, shown under the line before it
// and staying until the next, then a repaint cue; kRollingCues cues in all.
std::string rollingWebVtt() {
    std::string text = "WEBVTT\nKind: captions\nLanguage: en\n\n";
    const auto line = [](int n) { return "line " + std::to_string(n) + " says"; };
    const auto shownLine = [&](int n) { return line(n) + " these words words words words"; };
    for (int n = 0; n < kRollingCues / 2; ++n) {
        const long startMs = n * kRollingLineMs;
        const long endMs = startMs + kRollingLineMs;
        text += clockText(startMs, '.') + " --> " + clockText(endMs + kRollingLineMs, '.') +
                " align:start position:0%\n" + (n == 0 ? " " : shownLine(n - 1)) + "\n" + line(n);
        for (int w = 1; w < kRollingWordsPerLine; ++w)
            text += "<" + clockText(startMs + w * kRollingLineMs / kRollingWordsPerLine, '.') + "><c> " +
                    (w == 1 ? "these" : "words") + "</c>";
        text += "\n\n" + clockText(endMs - kRepaintMs, '.') + " --> " + clockText(endMs, '.') +
                " align:start position:0%\n" + shownLine(n) + "\n \n\n";
    }
    return text;
}

// The median time one read of text takes, over runs, and the sentences it gives.
double medianReadSeconds(const std::string& text, TranscriptFormat format, int runs, std::size_t& sentences) {
    std::vector<double> seconds;
    for (int run = 0; run < runs; ++run) {
        const auto start = std::chrono::steady_clock::now();
        sentences = readTranscript(text, format).cues.size();
        seconds.push_back(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    }
    return median(seconds);
}

void measureCommonFile(const std::string& label, const std::string& text, TranscriptFormat format) {
    std::size_t sentences = 0;
    const double ms = medianReadSeconds(text, format, kCommonFileRuns, sentences) * 1000;
    printRow("transcript reader, " + label + " (median of " + std::to_string(kCommonFileRuns) + ")",
             fixed(ms, 1) + " ms (" + std::to_string(sentences) + " sentences, " +
                 fixed(double(text.size()) / kBytesPerMiB, 2) + " MiB)",
             "≤ " + fixed(kCommonFileGoalMs, 0) + " ms", ms <= kCommonFileGoalMs);
}

void measureReader(const Shape& shape, const std::string& text) {
    std::size_t cues = 0;
    const double perMiB =
        medianReadSeconds(text, TranscriptFormat::WebVtt, kRuns, cues) / (double(text.size()) / kBytesPerMiB);
    printRow(std::string("transcript reader, 16 MiB WebVTT, ") + shape.label + " (median of 3)",
             fixed(perMiB, 3) + " s per MiB (" + std::to_string(cues) + " cues)",
             "≤ " + fixed(kSecondsPerMiBGoal, 0) + " s per MiB", perMiB <= kSecondsPerMiBGoal);
}

// Opens a short audio file with the transcript beside it, as the learner does, and samples the
// window's thread until the transcript's sentences are on the timeline. Runs in a process of its
// own (see main), so that its peak RSS is its own; prints its figures for the bench to read.
int windowPass(int argc, char** argv, const std::string& text) {
    prepareGuiEnvironment();
    QApplication app(argc, argv);
    BenchWindowEnv env(QStringLiteral("http://127.0.0.1:9"));
    auto window = env.makeWindow();
    window->show();
    spinEvents(kAfterReadMs);
    const std::string audio = env.folders().data.toStdString() + "speech.wav";
    {
        const std::uint32_t dataBytes = kWavRateHz * kWavSeconds * 2;
        std::ofstream out(audio, std::ios::binary);
        out << wavHeader(WavSamples::Int16, 1, kWavRateHz, dataBytes) << std::string(dataBytes, '\0');
        std::ofstream(env.folders().data.toStdString() + "speech.vtt", std::ios::binary) << text;
    }
    auto& sentences = *window->findChild<SentenceController*>(QStringLiteral("sentenceController"));
    const std::uint64_t rssBefore = peakRssKiB();
    StallMeter stalls;
    QEventLoop loop;
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, [&] {
        if (sentences.hasTranscript())
            QTimer::singleShot(kAfterReadMs, &loop, &QEventLoop::quit);
    });
    QTimer::singleShot(kWatchdogMs, &loop, &QEventLoop::quit);
    stalls.start();
    poll.start(StallMeter::kSampleIntervalMs);
    window->openLocalAudio(QString::fromStdString(audio));
    loop.exec();
    stalls.stop();
    if (!sentences.hasTranscript()) {
        std::cerr << "transcript bench: the window never read the transcript\n";
        return 1;
    }
    printFigure("peak_growth_kib", double(peakRssKiB() - rssBefore));
    stalls.figures().print();
    return 0;
}

void measureWindow(const Shape& shape, std::size_t index, double sizeMiB) {
    const std::string stallFigure =
        std::string("UI-thread stalls while the window loads a 16 MiB transcript, ") + shape.label;
    const std::string memoryFigure =
        std::string("peak RSS growth while it loads, ") + shape.label + " (fresh process)";
    const std::string memoryGoal = "≤ " + fixed(kMemoryGoalTimesSize, 0) + "× the file";
    const FreshRun run = runFresh({"--window", std::to_string(index)}, kWindowPassLimit);
    if (!run.failure.empty()) {
        printUnmeasuredRow(stallFigure, run.failure, StallMeter::goal());
        printUnmeasuredRow(memoryFigure, run.failure, memoryGoal);
        return;
    }
    const StallMeter::Figures stalls = StallMeter::Figures::of(run);
    printRow(stallFigure, stalls.summary(), StallMeter::goal(), stalls.meetsGoal());
    const double growthMiB = run.figure("peak_growth_kib") / 1024.0;
    printRow(memoryFigure, fixed(growthMiB, 0) + " MiB (" + fixed(growthMiB / sizeMiB, 1) + "× the file)",
             memoryGoal, growthMiB <= kMemoryGoalTimesSize * sizeMiB);
}

} // namespace

int main(int argc, char** argv) {
    const Shape shapes[] = {{"one line of entities", entityLine}, {"one short cue a second", manyCues}};
    if (argc == 3 && std::string_view(argv[1]) == "--window") {
        const std::size_t index = std::stoul(argv[2]);
        return index < std::size(shapes) ? windowPass(argc, argv, shapes[index].make()) : 1;
    }
    QCoreApplication app(argc, argv);
    std::vector<std::string> texts;
    for (const Shape& shape : shapes)
        texts.push_back(shape.make());
    for (std::size_t i = 0; i < texts.size(); ++i)
        measureWindow(shapes[i], i, double(texts[i].size()) / kBytesPerMiB);
    for (std::size_t i = 0; i < texts.size(); ++i)
        measureReader(shapes[i], texts[i]);
    measureCommonFile("a 2-hour film's SRT, a cue every 3 s", filmSrt(), TranscriptFormat::Srt);
    measureCommonFile("a video site's rolling WebVTT, " + std::to_string(kRollingCues) + " cues",
                      rollingWebVtt(), TranscriptFormat::WebVtt);
    return exitStatus();
}
