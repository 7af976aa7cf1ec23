#include "WavFixture.h"

#include "audio/AudioError.h"
#include "audio/EnvelopeAnalyzer.h"
#include "audio/RangeDecoder.h"
#include "audio/SentenceFinder.h"

#include <gst/gst.h>
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <numbers>
#include <random>

#include <QDir>
#include <QSignalSpy>
#include <QTemporaryDir>

namespace kb {
namespace {

using test::fullScale;
using test::writeWithGStreamer;

double sine(double hz, int i, int rateHz) {
    return std::sin(2.0 * std::numbers::pi * hz * i / rateHz);
}

double meanOf(const std::vector<float>& values, std::size_t from, std::size_t to) {
    double sum = 0;
    for (std::size_t i = from; i < to; ++i)
        sum += values[i];
    return sum / double(to - from);
}

// A tone, a pause, a tone: the envelope is loud where the tone is and quiet between, one
// value every 10 ms, and the pause finder finds the two sentences in it.
TEST(EnvelopeAnalyzer, DecodesToTheLoudnessEvery10MsAndItsSentencesShow) {
    QTemporaryDir dir;
    const std::string wav = dir.filePath(QStringLiteral("two.wav")).toStdString();
    test::writeToneStretchesWav(wav, {{0, 300}, {fullScale, 1000}, {0, 500}, {fullScale, 1200}, {0, 300}}, 2);
    const std::vector<float> envelope = EnvelopeAnalyzer::decode(QString::fromStdString(wav), {}).loudness;
    ASSERT_NEAR(double(envelope.size()), 330, 2);
    EXPECT_LT(envelope[10], 0.01f) << "silence";
    EXPECT_GT(envelope[80], 0.5f) << "a full-scale sine's RMS is about 0.7";
    EXPECT_LT(envelope[155], 0.01f);
    const std::vector<Sentence> sentences = SentenceFinder::find(envelope);
    ASSERT_EQ(sentences.size(), 2u);
    EXPECT_NEAR(double(sentences[0].startMs), 200, 20);
    EXPECT_NEAR(double(sentences[0].endMs), 1550, 20);
    EXPECT_NEAR(double(sentences[1].startMs), 1700, 20);
}

// The speech value keeps what lies in the band voices fill and drops mains hum and hiss, at the
// rates and channel counts files come in; the loudness keeps everything.
TEST(EnvelopeAnalyzer, TheSpeechValueIsTheBandVoicesFill) {
    QTemporaryDir dir;
    // Hiss: white noise, differenced twice, which leaves mostly what lies above 5 kHz.
    std::mt19937 random(3);
    std::normal_distribution<double> white(0.0, 0.15);
    std::vector<double> noise(48000 * 2 + 2);
    for (double& n : noise)
        n = white(random);
    const auto hiss = [&](int i) {
        return (noise[std::size_t(i) + 2] - 2 * noise[std::size_t(i) + 1] + noise[std::size_t(i)]) / 2;
    };
    const struct {
        const char* name;
        int rateHz;
        int channels;
        std::function<double(int)> sample;
        double lowestShare; // of speech value to loudness
        double highestShare;
    } rows[] = {
        {"a 1 kHz tone, 44.1 kHz stereo", 44100, 2, [](int i) { return 0.5 * sine(1000, i, 44100); }, 0.9,
         1.1},
        {"a 300 Hz tone, 22.05 kHz mono", 22050, 1, [](int i) { return 0.5 * sine(300, i, 22050); }, 0.7,
         1.1},
        {"a 3 kHz tone, 8 kHz mono", 8000, 1, [](int i) { return 0.5 * sine(3000, i, 8000); }, 0.9, 1.1},
        {"50 Hz hum, 44.1 kHz stereo", 44100, 2, [](int i) { return 0.5 * sine(50, i, 44100); }, 0, 0.1},
        {"60 Hz hum, 48 kHz mono", 48000, 1, [](int i) { return 0.5 * sine(60, i, 48000); }, 0, 0.1},
        {"hiss, 48 kHz mono", 48000, 1, hiss, 0, 0.3},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        const QString wav = dir.filePath(QStringLiteral("band.wav"));
        test::writeSamplesWav(wav.toStdString(), row.rateHz, row.channels, 2000,
                              [&](int i, int) { return row.sample(i); });
        const Envelope envelope = EnvelopeAnalyzer::decode(wav, {});
        ASSERT_EQ(envelope.speech.size(), envelope.loudness.size());
        ASSERT_NEAR(double(envelope.loudness.size()), 200, 2);
        // Away from the edges, where the file starts and stops.
        const double share = meanOf(envelope.speech, 20, 180) / meanOf(envelope.loudness, 20, 180);
        EXPECT_GE(share, row.lowestShare);
        EXPECT_LE(share, row.highestShare);
    }
}

// A soft voice over loud hum: in the loudness the hum hides the pause, in the speech value the
// pause shows, and the pause finder finds both sentences.
TEST(EnvelopeAnalyzer, HumDoesNotHideThePausesOfASoftVoice) {
    QTemporaryDir dir;
    const QString wav = dir.filePath(QStringLiteral("hum.wav"));
    constexpr int kRateHz = 22050;
    const auto voiced = [](int i) {
        const int ms = i * 1000 / kRateHz;
        return (ms >= 500 && ms < 1500) || (ms >= 2100 && ms < 3000);
    };
    test::writeSamplesWav(wav.toStdString(), kRateHz, 1, 3500, [&](int i, int) {
        return 0.4 * sine(50, i, kRateHz) + (voiced(i) ? 0.1 * sine(700, i, kRateHz) : 0.0);
    });
    const Envelope envelope = EnvelopeAnalyzer::decode(wav, {});
    EXPECT_EQ(SentenceFinder::find(envelope.loudness).size(), 1u) << "the hum alone is one long sentence";
    const std::vector<Sentence> sentences = SentenceFinder::find(envelope.speech);
    ASSERT_EQ(sentences.size(), 2u);
    EXPECT_NEAR(double(sentences[0].startMs), 500 - SentenceFinder::kLeadMs, 20);
    EXPECT_NEAR(double(sentences[1].startMs), 2100 - SentenceFinder::kLeadMs, 20);
}

// Files that are no audio fail both decoders with the kind the window words, naming the file.
TEST(EnvelopeAnalyzer, FilesThatAreNoAudioFailWithWhatIsWrong) {
    QTemporaryDir dir;
    const auto file = [&](const char* name) { return dir.filePath(QLatin1String(name)).toStdString(); };
    test::writeBytes(file("notes.mp3"), "this is not audio");
    writeWithGStreamer("videotestsrc num-buffers=10 ! video/x-raw,width=64,height=48 ! matroskamux",
                       file("picture.mkv"));
    QDir(dir.path()).mkdir(QStringLiteral("folder.wav"));
    const struct {
        const char* name;
        AudioError::Kind kind;
    } cases[] = {
        {"notes.mp3", AudioError::Kind::UnsupportedFormat},
        {"missing.wav", AudioError::Kind::FileUnreadable},
        {"folder.wav", AudioError::Kind::FileUnreadable},
        {"picture.mkv", AudioError::Kind::NoAudioStream},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const QString path = QString::fromStdString(file(c.name));
        try {
            EnvelopeAnalyzer::decode(path, {});
            ADD_FAILURE() << "decoded";
        } catch (const AudioError& e) {
            EXPECT_EQ(e.kind(), c.kind) << e.what();
            EXPECT_EQ(e.path(), path.toStdString());
        }
        try {
            RangeDecoder decoder(path, 16000, {{0, 16000}});
            while (decoder.next({})) {
            }
            ADD_FAILURE() << "decoded in stretches";
        } catch (const AudioError& e) {
            EXPECT_EQ(e.kind(), c.kind) << e.what();
            EXPECT_EQ(e.path(), path.toStdString());
        }
    }
}

// Off the caller's thread, once: the second time the cache answers.
TEST(EnvelopeAnalyzer, AnalysesOffTheThreadAndKeepsTheResult) {
    QTemporaryDir dir;
    const QString wav = dir.filePath(QStringLiteral("tone.wav"));
    test::writeToneWav(wav.toStdString(), 2000, 1);
    EnvelopeAnalyzer analyzer(dir.path() + QStringLiteral("/cache/"));
    QSignalSpy finished(&analyzer, &EnvelopeAnalyzer::finished);
    QSignalSpy progress(&analyzer, &EnvelopeAnalyzer::progress);
    analyzer.analyze(wav);
    ASSERT_TRUE(test::waitFor([&] { return finished.count() == 1; }));
    EXPECT_NEAR(double(finished.at(0).at(1).value<QVector<float>>().size()), 200, 2);
    EXPECT_FALSE(progress.isEmpty());
    EXPECT_EQ(QDir(dir.path() + QStringLiteral("/cache/envelopes")).entryList(QDir::Files).size(), 1);

    EnvelopeAnalyzer again(dir.path() + QStringLiteral("/cache/"));
    QSignalSpy cached(&again, &EnvelopeAnalyzer::finished);
    again.analyze(wav);
    EXPECT_EQ(cached.count(), 1) << "answered from the cache at once";
}

} // namespace
} // namespace kb
