#include "audio/AudioPlayer.h"
#include "audio/OutputVolume.h"

#include "PlayerWait.h"
#include "WavFixture.h"
#include "common/Error.h"

#include <chrono>
#include <cmath>
#include <limits>
#include <memory>

#include <gtest/gtest.h>

#include <QtCore/QTemporaryDir>

namespace {

using kb::AudioPlayer;
using kb::test::openAndWait;
using kb::test::spin;
using kb::test::waitFor;
using Clock = std::chrono::steady_clock;

constexpr int toneMs = 2600;
// Media time measured against the wall clock, once playback has got going.
constexpr std::int64_t leadInMs = 200;
constexpr std::int64_t measuredMediaMs = 2000;
constexpr double rateTolerance = 0.15;
// A rate change or a seek must not move the position (beyond the buffer in flight).
constexpr std::int64_t jumpToleranceMs = 60;
constexpr int sampleWallMs = 800;
constexpr int waitBoundMs = 10000;

constexpr int renderedToneMs = 1200;
// Edges of the rendered tone left out of the measurements: the tempo stage fades in and out.
constexpr int edgeMs = 100;
constexpr double pitchTolerance = 0.03;
constexpr double lengthTolerance = 0.05;
constexpr std::uint32_t leftQuarter = 0xFFFF4000; // left 25 %, right full
constexpr double quarter = 0x4000 / 65535.0;
constexpr double gainTolerance = 0.03;

double wallMsSince(Clock::time_point start) {
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// Media milliseconds per wall millisecond over the next `wallMs` of playback.
double observedRate(AudioPlayer& player, int wallMs) {
    const auto startMs = player.positionMs();
    const auto start = Clock::now();
    spin(wallMs);
    return double(player.positionMs() - startMs) / wallMsSince(start);
}

// Frequency of one channel from its rising zero crossings between two times, each crossing placed
// between its two samples, so splices in the stretched audio show up as a wrong count.
double toneHz(const kb::test::Pcm16& pcm, int channel, int fromMs, int toMs) {
    const auto sample = [&](std::size_t frame) {
        return double(pcm.samples[frame * pcm.channels + channel]);
    };
    const std::size_t from = std::size_t(pcm.rateHz) * fromMs / 1000;
    const std::size_t to = std::min(pcm.samples.size() / pcm.channels, std::size_t(pcm.rateHz) * toMs / 1000);
    double firstAt = -1.0;
    double lastAt = -1.0;
    int crossings = 0;
    for (std::size_t f = from + 1; f < to; ++f) {
        if (sample(f - 1) < 0.0 && sample(f) >= 0.0) {
            const double at = double(f - 1) + sample(f - 1) / (sample(f - 1) - sample(f));
            if (firstAt < 0.0)
                firstAt = at;
            lastAt = at;
            ++crossings;
        }
    }
    if (crossings < 2)
        return 0.0;
    return (crossings - 1) * pcm.rateHz / (lastAt - firstAt);
}

class PlaybackRateTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        dir = std::make_unique<QTemporaryDir>();
        ASSERT_TRUE(dir->isValid());
        kb::test::writeToneWav(path("tone.wav"), toneMs, 2);
        kb::test::writeToneWav(path("mono.wav"), toneMs, 1);
    }
    static void TearDownTestSuite() { dir.reset(); }
    static std::string path(const char* name) { return dir->filePath(name).toStdString(); }

    static std::unique_ptr<QTemporaryDir> dir;
    AudioPlayer player{AudioPlayer::silentSink};
};
std::unique_ptr<QTemporaryDir> PlaybackRateTest::dir;

TEST_F(PlaybackRateTest, MediaTimeRunsAtTheRateUpToTheEnd) {
    for (const double rate : {0.5, 1.5}) {
        SCOPED_TRACE(rate);
        player.setRate(rate);
        ASSERT_TRUE(openAndWait(player, path("tone.wav")));
        player.play();
        ASSERT_TRUE(waitFor([&] { return player.positionMs() >= leadInMs; }, waitBoundMs));
        const auto startMs = player.positionMs();
        const auto start = Clock::now();
        ASSERT_TRUE(waitFor([&] { return player.positionMs() >= startMs + measuredMediaMs; }, waitBoundMs));
        const double mediaMs = double(player.positionMs() - startMs);
        EXPECT_NEAR(wallMsSince(start) * rate / mediaMs, 1.0, rateTolerance);

        // The length stays the file's own, and the end is still found and stood at.
        EXPECT_NEAR(player.durationMs(), toneMs, 5);
        ASSERT_TRUE(waitFor([&] { return player.atEnd(); }, waitBoundMs));
        EXPECT_FALSE(player.isPlaying());
        EXPECT_EQ(player.positionMs(), player.durationMs());
    }
}

TEST_F(PlaybackRateTest, AChangeWhilePlayingIsHeardAtOnceWithoutMoving) {
    ASSERT_TRUE(openAndWait(player, path("tone.wav")));
    player.play();
    ASSERT_TRUE(waitFor([&] { return player.positionMs() >= leadInMs; }, waitBoundMs));
    for (const double rate : {0.5, 1.5}) {
        SCOPED_TRACE(rate);
        const auto beforeMs = player.positionMs();
        player.setRate(rate);
        EXPECT_DOUBLE_EQ(player.rate(), rate);
        EXPECT_TRUE(player.isPlaying());
        EXPECT_NEAR(player.positionMs(), beforeMs, jumpToleranceMs);
        EXPECT_NEAR(observedRate(player, sampleWallMs) / rate, 1.0, rateTolerance);
    }
}

// The rate is the learner's choice for the run: it outlives files, seeks, stops and pauses, and
// choosing it while nothing plays starts nothing.
TEST_F(PlaybackRateTest, IsKeptAcrossFilesSeeksAndStillPlayers) {
    constexpr double slow = 0.5;
    player.setRate(slow); // no file open yet
    EXPECT_DOUBLE_EQ(player.rate(), slow);
    for (const char* name : {"tone.wav", "mono.wav"}) {
        SCOPED_TRACE(name);
        ASSERT_TRUE(openAndWait(player, path(name)));
        EXPECT_EQ(player.positionMs(), 0);
        EXPECT_FALSE(player.isPlaying());
        player.play();
        EXPECT_NEAR(observedRate(player, sampleWallMs) / slow, 1.0, rateTolerance);
    }

    player.seek(500);
    player.play();
    EXPECT_NEAR(observedRate(player, sampleWallMs) / slow, 1.0, rateTolerance);

    constexpr double fast = 1.25;
    player.stop();
    const auto stoppedAtMs = player.positionMs();
    player.setRate(fast);
    spin(150);
    EXPECT_FALSE(player.isPlaying());
    EXPECT_NEAR(player.positionMs(), stoppedAtMs, jumpToleranceMs);
    player.play();
    EXPECT_NEAR(observedRate(player, sampleWallMs) / fast, 1.0, rateTolerance);

    player.pause();
    const auto pausedAtMs = player.positionMs();
    player.setRate(slow);
    spin(150);
    EXPECT_FALSE(player.isPlaying());
    EXPECT_NEAR(player.positionMs(), pausedAtMs, jumpToleranceMs);
    player.play(); // resumes from the pause at the rate chosen meanwhile
    EXPECT_TRUE(player.isPlaying());
    EXPECT_NEAR(observedRate(player, sampleWallMs) / slow, 1.0, rateTolerance);
}

TEST_F(PlaybackRateTest, RatesOutsideTheRangeThrowAndKeepTheRate) {
    constexpr double kept = 0.75;
    player.setRate(kept);
    const double refused[] = {0.0,
                              -1.0,
                              0.2,
                              4.5,
                              std::numeric_limits<double>::quiet_NaN(),
                              std::numeric_limits<double>::infinity()};
    for (const double rate : refused) {
        EXPECT_THROW(player.setRate(rate), kb::Error) << rate;
        EXPECT_DOUBLE_EQ(player.rate(), kept);
    }
    for (const double rate : {AudioPlayer::minRate, AudioPlayer::maxRate}) {
        EXPECT_NO_THROW(player.setRate(rate));
        EXPECT_DOUBLE_EQ(player.rate(), rate);
    }
}

// Rendered through the real player in real time: slower or faster, the tone keeps its pitch, the
// audio really is stretched or squeezed, and the left and right gains still apply.
TEST(PlaybackRateRendering, KeepsThePitchAndTheGains) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const std::string input = dir.filePath("in.wav").toStdString();
    kb::test::writeToneWav(input, renderedToneMs, 2);
    kb::OutputVolume::set(leftQuarter);
    for (const double rate : {0.75, 1.25}) {
        SCOPED_TRACE(rate);
        const std::string output = dir.filePath(QString("out-%1.wav").arg(rate)).toStdString();
        {
            AudioPlayer player(
                "audioconvert ! audio/x-raw,format=S16LE ! wavenc ! filesink sync=true location=" + output);
            player.setRate(rate);
            ASSERT_TRUE(openAndWait(player, input));
            player.play();
            ASSERT_TRUE(waitFor([&] { return player.atEnd(); }, waitBoundMs));
            player.close();
        }
        const kb::test::Pcm16 out = kb::test::readPcm16Wav(output);
        ASSERT_EQ(out.channels, 2);
        const double outMs = 1000.0 * double(out.samples.size() / out.channels) / out.rateHz;
        EXPECT_NEAR(outMs * rate / renderedToneMs, 1.0, lengthTolerance);

        const int toMs = int(outMs) - edgeMs;
        for (int channel : {0, 1})
            EXPECT_NEAR(toneHz(out, channel, edgeMs, toMs) / kb::test::fixtureToneHz, 1.0, pitchTolerance)
                << "channel " << channel;
        EXPECT_NEAR(kb::test::channelRms(out, 0, edgeMs, toMs) / kb::test::channelRms(out, 1, edgeMs, toMs),
                    quarter, gainTolerance);
    }
    kb::OutputVolume::set(kb::OutputVolume::fullVolume);
}

} // namespace
