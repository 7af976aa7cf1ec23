// What finding the sentences of a 60-minute MP3 costs: the envelope and the sentences next to
// a bare decode of the same file, both in this process on one clock, and how the window's
// thread stalls while the analyser works on its own thread.
#include "audio/EnvelopeAnalyzer.h"
#include "audio/GStreamerInit.h"
#include "audio/SentenceFinder.h"
#include "bench/BenchSupport.h"
#include "bench/StallMeter.h"

#include <algorithm>
#include <fstream>
#include <iostream>
#include <iterator>
#include <memory>

#include <gst/gst.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFileInfo>
#include <QTimer>
#include <QUrl>

using namespace kb;
using namespace kb::bench;

namespace {

constexpr int kLengthMinutes = 60;
constexpr int kRuns = 3;
constexpr double kRatioGoal = 1.3;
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

struct Unref {
    void operator()(gpointer object) const { gst_object_unref(object); }
};

// The bare decode, in this process as the analysis decodes: uridecodebin picks the file's
// decoders and a fakesink drops the samples. Timed like the analysis, from building the pipeline
// until it has stopped after the end of the file.
double bareDecodeSeconds(const std::string& mp3) {
    const auto start = std::chrono::steady_clock::now();
    GError* error = nullptr;
    std::unique_ptr<GstElement, Unref> pipeline(
        gst_parse_launch("uridecodebin name=source ! fakesink sync=false", &error));
    if (error) {
        const std::string why = error->message;
        g_error_free(error);
        throw std::runtime_error("the bare decode's pipeline: " + why);
    }
    std::unique_ptr<GstElement, Unref> source(gst_bin_get_by_name(GST_BIN(pipeline.get()), "source"));
    g_object_set(source.get(), "uri",
                 QUrl::fromLocalFile(QFileInfo(QString::fromStdString(mp3)).absoluteFilePath())
                     .toEncoded()
                     .constData(),
                 nullptr);
    gst_element_set_state(pipeline.get(), GST_STATE_PLAYING);
    std::unique_ptr<GstBus, Unref> bus(gst_element_get_bus(pipeline.get()));
    GstMessage* message =
        gst_bus_timed_pop_filtered(bus.get(), GstClockTime(std::chrono::nanoseconds(kProcessLimit).count()),
                                   GstMessageType(GST_MESSAGE_EOS | GST_MESSAGE_ERROR));
    const bool ended = message && GST_MESSAGE_TYPE(message) == GST_MESSAGE_EOS;
    if (message)
        gst_message_unref(message);
    gst_element_set_state(pipeline.get(), GST_STATE_NULL);
    const double seconds = secondsSince(start);
    if (!ended)
        throw std::runtime_error("the bare decode did not reach the end of " + mp3);
    return seconds;
}

struct AnalysisTimes {
    std::vector<double> bareDecode; // uridecodebin ! fakesink, in this process
    std::vector<double> analysis;   // EnvelopeAnalyzer::decode + SentenceFinder::find
    std::vector<double> finder;     // SentenceFinder::find alone
    std::size_t sentences = 0;
};

// Prints the rows; false when nothing could be measured. A goal missed is a row marked "no".
bool measureSpeed(const std::string& mp3) {
    const std::string figure =
        "envelope + sentences of a 60-minute MP3 vs a bare decode of it (`uridecodebin ! fakesink`), both "
        "in this process on one clock: the analysis from its start to its sentences, the decode from "
        "building its pipeline to its stop after the end; median of 3 and min–max";
    const std::string goal = "≤ 1.3× bare decode (median)";
    try {
        initGStreamer();
        // Each side once untimed: the plugins they load stay loaded, so neither pays for that in
        // the first round.
        bareDecodeSeconds(mp3);
        EnvelopeAnalyzer::decode(QString::fromStdString(mp3), {});
        AnalysisTimes times;
        // Side by side, one of each per round, so a busy moment of the machine hits all alike.
        for (int i = 0; i < kRuns; ++i) {
            times.bareDecode.push_back(bareDecodeSeconds(mp3));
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
        printRow(figure,
                 fixed(ratio, 2) + "× (" + medianAndRange(times.analysis, 2, " s") + " vs " +
                     medianAndRange(times.bareDecode, 2, " s") + ")",
                 goal, ratio <= kRatioGoal);
        return true;
    } catch (const std::exception& e) {
        printUnmeasuredRow(figure, e.what(), goal);
        return false;
    }
}

// The window's way: analyze() starts the work on the analyser's thread; progress and the result
// come back as queued signals, and the sentences are found on the window's thread from the result.
// Returns like measureSpeed.
bool measureStalls(const std::string& mp3, const std::filesystem::path& cacheDir) {
    const std::string figure = "UI-thread stalls while a 60-minute MP3 is analysed (5 ms timer lateness)";
    EnvelopeAnalyzer analyzer(QString::fromStdString(cacheDir.string() + "/"));
    StallMeter stalls;
    QElapsedTimer clock;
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
    stalls.start();
    analyzer.analyze(QString::fromStdString(mp3));
    loop.exec();
    stalls.stop();
    analyzer.cancel();
    std::cerr << "analysis bench: on the analyser's thread " << analysisSeconds << " s, last progress "
              << lastPercent << " %, " << sentences << " sentences; the longest stall, "
              << stalls.figures().longestMs << " ms, ended " << stalls.longestEndSeconds()
              << " s after the start\n";
    if (!failure.isEmpty() || stalls.latenessMs().empty()) {
        printUnmeasuredRow(figure, failure.toStdString(), StallMeter::goal());
        return false;
    }
    printRow(figure, stalls.summary() + ", the analysis " + fixed(analysisSeconds, 1) + " s",
             StallMeter::goal(), stalls.meetsGoal());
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
        printUnmeasuredRow("analysis of a 60-minute MP3", e.what(), "");
        return exitStatus();
    }
    const bool speedMeasured = measureSpeed(mp3);
    const bool stallsMeasured = measureStalls(mp3, dir.path() / "cache");
    return speedMeasured && stallsMeasured ? 0 : 1;
}
