// What the largest transcript the window accepts (16 MiB) costs: the reader's speed on the
// worst shapes a server or a file can give it, and the window's stalls and memory while it
// loads one beside an audio file.
#include "bench/BenchSupport.h"
#include "bench/BenchWindow.h"
#include "bench/StallMeter.h"
#include "content/WebVtt.h"
#include "ui/MainWindow.h"
#include "ui/SentenceController.h"

#include <QApplication>
#include <QEventLoop>
#include <QTimer>

#include <chrono>
#include <fstream>
#include <functional>
#include <vector>
#include <iostream>

using namespace kb;
using namespace kb::bench;

namespace {

constexpr std::size_t kTranscriptBytes = 16 * 1024 * 1024 - 1024;
constexpr double kBytesPerMiB = 1024.0 * 1024.0;
constexpr double kSecondsPerMiBGoal = 1.0;
constexpr int kRuns = 3;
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

// As many short cues as fit: the most sentences a file of this size can give.
std::string manyCues() {
    std::string text = "WEBVTT\n\n";
    for (long ms = 0; text.size() < kTranscriptBytes - 64; ms += 1000) {
        const auto clock = [](long t) {
            char buf[32];
            std::snprintf(buf, sizeof buf, "%02ld:%02ld:%02ld.%03ld", t / 3600000, t / 60000 % 60,
                          t / 1000 % 60, t % 1000);
            return std::string(buf);
        };
        text += clock(ms) + " --> " + clock(ms + 900) + "\n&lt;a&gt;\n\n";
    }
    return text;
}

void measureReader(const Shape& shape, const std::string& text) {
    std::vector<double> seconds;
    std::size_t cues = 0;
    for (int run = 0; run < kRuns; ++run) {
        const auto start = std::chrono::steady_clock::now();
        cues = readWebVtt(text).size();
        seconds.push_back(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    }
    const double perMiB = median(seconds) / (double(text.size()) / kBytesPerMiB);
    printRow(std::string("transcript reader, 16 MiB WebVTT, ") + shape.label + " (median of 3)",
             fixed(perMiB, 3) + " s per MiB (" + std::to_string(cues) + " cues)",
             "≤ " + fixed(kSecondsPerMiBGoal, 0) + " s per MiB", perMiB <= kSecondsPerMiBGoal);
}

// Opens a short audio file with the transcript beside it, as the learner does, and samples the
// window's thread until the transcript's sentences are on the timeline.
void measureWindow(const Shape& shape, const std::string& text) {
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
    const double growthMiB = double(peakRssKiB() - rssBefore) / 1024.0;
    const double sizeMiB = double(text.size()) / kBytesPerMiB;
    if (!sentences.hasTranscript()) {
        printRow(std::string("window loading a 16 MiB transcript, ") + shape.label, "failed: never read",
                 "p99 ≤ 50 ms", false);
        return;
    }
    printRow(std::string("UI-thread stalls while the window loads a 16 MiB transcript, ") + shape.label +
                 " (p50 / p99 / max)",
             stalls.summary(), "p99 ≤ 50 ms", stalls.meetsGoal());
    printRow(std::string("peak RSS growth while it loads, ") + shape.label,
             fixed(growthMiB, 0) + " MiB (" + fixed(growthMiB / sizeMiB, 1) + "× the file)",
             "≤ " + fixed(kMemoryGoalTimesSize, 0) + "× the file",
             growthMiB <= kMemoryGoalTimesSize * sizeMiB);
}

} // namespace

int main(int argc, char** argv) {
    prepareGuiEnvironment();
    QApplication app(argc, argv);
    const Shape shapes[] = {{"one line of entities", entityLine}, {"one short cue a second", manyCues}};
    std::vector<std::string> texts;
    for (const Shape& shape : shapes)
        texts.push_back(shape.make());
    // The window first: the reader's runs would raise the peak it is measured against.
    for (std::size_t i = 0; i < texts.size(); ++i)
        measureWindow(shapes[i], texts[i]);
    for (std::size_t i = 0; i < texts.size(); ++i)
        measureReader(shapes[i], texts[i]);
    return 0;
}
