// What finding the sentences of a 60-minute MP3 costs: the envelope and the sentences next to
// a bare decode of the same file with gst-launch, and how late a 5 ms timer on the window's
// thread runs while the analyser works on its own thread.
#include "audio/EnvelopeAnalyzer.h"
#include "audio/SentenceFinder.h"
#include "bench/BenchSupport.h"

#include <algorithm>
#include <fstream>
#include <iostream>
#include <iterator>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTimer>

using namespace kb;
using namespace kb::bench;

namespace {

constexpr int kLengthMinutes = 60;
constexpr int kRuns = 3;
constexpr double kRatioGoal = 1.3;
constexpr int kSampleIntervalMs = 5;
constexpr double kP99GoalMs = 50;
// The course's speech is 16-bit mono at this rate; the long file keeps it.
constexpr int kPcmRateHz = 22050;
constexpr int kPcmBytesPerSecond = kPcmRateHz * 2;
constexpr int kSecondsPerMinute = 60;
constexpr std::chrono::seconds kProcessLimit{600};
// The result's handler may stall the window's thread itself; the loop runs this much longer so
// the tick it held up is counted.
constexpr int kAfterFinishedMs = 200;
// An analysis still running then has hung.
constexpr int kWatchdogMs = 600000;

const std::string kCourseAudios = KB_SOURCE_DIR "/demo/course/audios";

double secondsSince(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

void run(const std::vector<std::string>& argv) {
    const ProcessResult result = runProcess(argv, kProcessLimit);
    if (result.exitCode != 0)
        throw std::runtime_error(argv[0] + " failed on " + argv.back());
}

// The sample course's spoken articles one after another, over and over, for an hour, as one
// MP3 like the course's own (mono, 22.05 kHz, lame -V 6): real speech with real pauses.
std::string makeLongMp3(const std::filesystem::path& dir) {
    std::vector<std::filesystem::path> articles;
    for (const auto& entry : std::filesystem::directory_iterator(kCourseAudios))
        if (entry.path().extension() == ".mp3")
            articles.push_back(entry.path());
    if (articles.empty())
        throw std::runtime_error("no sample course in " + kCourseAudios);
    std::sort(articles.begin(), articles.end());
    const std::string piece = (dir / "piece.raw").string();
    std::string speech;
    for (const auto& article : articles) {
        run({"gst-launch-1.0", "-q", "filesrc", "location=" + article.string(), "!", "decodebin", "!",
             "audioconvert", "!", "audioresample", "!",
             "audio/x-raw,format=S16LE,channels=1,rate=" + std::to_string(kPcmRateHz), "!", "filesink",
             "location=" + piece});
        std::ifstream in(piece, std::ios::binary);
        speech.append(std::istreambuf_iterator<char>(in), {});
    }
    if (speech.empty())
        throw std::runtime_error("the sample course decoded to nothing");
    // lame gets a WAV: a lame built with libsndfile may misread raw samples.
    const std::string wav = (dir / "hour.wav").string();
    {
        const auto dataBytes = std::uint32_t(kLengthMinutes * kSecondsPerMinute * kPcmBytesPerSecond);
        std::ofstream out(wav, std::ios::binary);
        out << wavHeader(WavSamples::Int16, 1, kPcmRateHz, dataBytes);
        for (std::size_t left = dataBytes; left > 0;) {
            const std::size_t n = std::min(left, speech.size());
            out.write(speech.data(), std::streamsize(n));
            left -= n;
        }
    }
    const std::string mp3 = (dir / "hour.mp3").string();
    run({"lame", "--quiet", "-V", "6", "-m", "m", wav, mp3});
    std::filesystem::remove(wav);
    return mp3;
}

double gstLaunchSeconds(const std::vector<std::string>& pipeline) {
    std::vector<std::string> argv{"gst-launch-1.0", "-q"};
    argv.insert(argv.end(), pipeline.begin(), pipeline.end());
    const ProcessResult result = runProcess(argv, kProcessLimit);
    if (result.exitCode != 0)
        throw std::runtime_error("gst-launch-1.0 failed");
    return result.elapsed.count();
}

struct AnalysisTimes {
    std::vector<double> bareDecode; // gst-launch … decodebin ! fakesink
    std::vector<double> analysis;   // EnvelopeAnalyzer::decode + SentenceFinder::find
    std::vector<double> finder;     // SentenceFinder::find alone
    std::size_t sentences = 0;
};

// Prints the rows; false when nothing could be measured. A goal missed is a row marked "no".
bool measureSpeed(const std::string& mp3) {
    const std::string figure = "envelope + sentences of a 60-minute MP3 vs bare decode "
                               "(`gst-launch-1.0 filesrc ! decodebin ! fakesink`), median of 3";
    const std::string goal = "≤ 1.3× bare decode";
    try {
        AnalysisTimes times;
        // Side by side, one of each per round, so a busy moment of the machine hits all alike.
        for (int i = 0; i < kRuns; ++i) {
            times.bareDecode.push_back(
                gstLaunchSeconds({"filesrc", "location=" + mp3, "!", "decodebin", "!", "fakesink"}));
            const auto start = std::chrono::steady_clock::now();
            const Envelope envelope = EnvelopeAnalyzer::decode(QString::fromStdString(mp3), {});
            const auto found = std::chrono::steady_clock::now();
            times.sentences = SentenceFinder::find(envelope.speech, EnvelopeAnalyzer::kFrameMs).size();
            times.analysis.push_back(secondsSince(start));
            times.finder.push_back(secondsSince(found));
            std::cerr << "analysis bench: round " << i + 1 << ": bare " << times.bareDecode.back()
                      << " s, analysis " << times.analysis.back() << " s (sentences " << times.finder.back()
                      << " s, " << times.sentences << " found, " << envelope.speech.size() << " frames)\n";
        }
        const double bare = median(times.bareDecode);
        const double analysis = median(times.analysis);
        const double ratio = analysis / bare;
        printRow(figure, fixed(ratio, 2) + "× (" + fixed(analysis, 2) + " vs " + fixed(bare, 2) + " s)", goal,
                 ratio <= kRatioGoal);
        return true;
    } catch (const std::exception& e) {
        printRow(figure, std::string("failed: ") + e.what(), goal, false);
        return false;
    }
}

// The window's way: analyze() starts the work on the analyser's thread; progress and the result
// come back as queued signals, and the sentences are found on the window's thread from the result.
// Returns like measureSpeed.
bool measureStalls(const std::string& mp3, const std::filesystem::path& cacheDir) {
    const std::string figure =
        "UI-thread stalls while a 60-minute MP3 is analysed (5 ms timer lateness p50 / p99 / max)";
    EnvelopeAnalyzer analyzer(QString::fromStdString(cacheDir.string() + "/"));
    std::vector<double> latenessMs;
    QElapsedTimer clock;
    qint64 lastNs = -1;
    double worstMs = 0;
    double worstAtSeconds = 0;
    QTimer sampler;
    sampler.setTimerType(Qt::PreciseTimer);
    QObject::connect(&sampler, &QTimer::timeout, [&] {
        const qint64 now = clock.nsecsElapsed();
        if (lastNs >= 0) {
            latenessMs.push_back(std::max(0.0, double(now - lastNs) / 1e6 - kSampleIntervalMs));
            if (latenessMs.back() > worstMs) {
                worstMs = latenessMs.back();
                worstAtSeconds = double(now) / 1e9;
            }
        }
        lastNs = now;
    });
    QEventLoop loop;
    int lastPercent = -1;
    std::size_t sentences = 0;
    QString failure = QStringLiteral("did not finish");
    double analysisSeconds = 0;
    QObject::connect(&analyzer, &EnvelopeAnalyzer::progress,
                     [&](const QString&, int percent) { lastPercent = percent; });
    QObject::connect(&analyzer, &EnvelopeAnalyzer::finished,
                     [&](const QString&, const QVector<float>&, const QVector<float>& speech) {
                         analysisSeconds = double(clock.nsecsElapsed()) / 1e9;
                         sentences =
                             SentenceFinder::find(std::vector<float>(speech.begin(), speech.end())).size();
                         failure.clear();
                         QTimer::singleShot(kAfterFinishedMs, &loop, &QEventLoop::quit);
                     });
    QObject::connect(&analyzer, &EnvelopeAnalyzer::failed, [&](const QString&, const QString& text) {
        failure = text;
        loop.quit();
    });
    QTimer::singleShot(kWatchdogMs, &loop, &QEventLoop::quit);
    clock.start();
    sampler.start(kSampleIntervalMs);
    analyzer.analyze(QString::fromStdString(mp3));
    loop.exec();
    sampler.stop();
    analyzer.cancel();
    std::cerr << "analysis bench: on the analyser's thread " << analysisSeconds << " s, last progress "
              << lastPercent << " %, " << sentences << " sentences; the longest stall, " << worstMs
              << " ms, ended " << worstAtSeconds << " s after the start\n";
    if (!failure.isEmpty() || latenessMs.empty()) {
        printRow(figure, "failed: " + failure.toStdString(), "p99 ≤ 50 ms", false);
        return false;
    }
    const double p99 = percentile(latenessMs, 99);
    printRow(figure,
             fixed(percentile(latenessMs, 50), 1) + " / " + fixed(p99, 1) + " / " +
                 fixed(percentile(latenessMs, 100), 1) + " ms (" + std::to_string(latenessMs.size()) +
                 " samples, " + fixed(analysisSeconds, 1) + " s)",
             "p99 ≤ 50 ms", p99 <= kP99GoalMs);
    return true;
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    ScratchDir dir;
    std::string mp3;
    try {
        const auto start = std::chrono::steady_clock::now();
        mp3 = makeLongMp3(dir.path());
        std::cerr << "analysis bench: made " << mp3 << " in " << secondsSince(start) << " s\n";
    } catch (const std::exception& e) {
        printRow("analysis of a 60-minute MP3", std::string("failed: ") + e.what(), "", false);
        return 1;
    }
    const bool speedMeasured = measureSpeed(mp3);
    const bool stallsMeasured = measureStalls(mp3, dir.path() / "cache");
    return speedMeasured && stallsMeasured ? 0 : 1;
}
