#include "WavFixture.h"

#include "audio/EnvelopeAnalyzer.h"
#include "audio/SentenceFinder.h"
#include "common/Error.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QSignalSpy>
#include <QTemporaryDir>

namespace kb {
namespace {

using test::fullScale;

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

TEST(EnvelopeAnalyzer, AFileThatIsNoAudioFails) {
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("not.mp3"));
    test::writeBytes(path.toStdString(), "this is not audio");
    EXPECT_THROW(EnvelopeAnalyzer::decode(path, {}), Error);
    EXPECT_THROW(EnvelopeAnalyzer::decode(dir.filePath(QStringLiteral("missing.wav")), {}), Error);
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
