#include "audio/GstMediaDevice.h"
#include "audio/WaveOutVolume.h"

#include "WavFixture.h"
#include "common/Error.h"

#include <chrono>
#include <cmath>
#include <limits>
#include <memory>

#include <gtest/gtest.h>

#include <QtCore/QTemporaryDir>

namespace {

using kb::GstMediaDevice;
using kb::test::spin;
using kb::test::waitFor;
using Clock = std::chrono::steady_clock;

constexpr char silentSink[] = "fakesink sync=true";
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
double observedRate(GstMediaDevice& device, int wallMs) {
    const auto startMs = device.positionMs();
    const auto start = Clock::now();
    spin(wallMs);
    return double(device.positionMs() - startMs) / wallMsSince(start);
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
    GstMediaDevice device{silentSink};
};
std::unique_ptr<QTemporaryDir> PlaybackRateTest::dir;

TEST_F(PlaybackRateTest, MediaTimeRunsAtTheRateUpToTheEnd) {
    for (const double rate : {0.5, 1.5}) {
        SCOPED_TRACE(rate);
        device.setRate(rate);
        device.open(path("tone.wav"));
        device.play();
        ASSERT_TRUE(waitFor([&] { return device.positionMs() >= leadInMs; }, waitBoundMs));
        const auto startMs = device.positionMs();
        const auto start = Clock::now();
        ASSERT_TRUE(waitFor([&] { return device.positionMs() >= startMs + measuredMediaMs; }, waitBoundMs));
        const double mediaMs = double(device.positionMs() - startMs);
        EXPECT_NEAR(wallMsSince(start) * rate / mediaMs, 1.0, rateTolerance);

        // The length stays the file's own, and the end is still found and stood at.
        EXPECT_NEAR(device.lengthMs(), toneMs, 5);
        ASSERT_TRUE(waitFor([&] { return device.atEnd(); }, waitBoundMs));
        EXPECT_FALSE(device.isPlaying());
        EXPECT_EQ(device.positionMs(), device.lengthMs());
    }
}

TEST_F(PlaybackRateTest, AChangeWhilePlayingIsHeardAtOnceWithoutMoving) {
    device.open(path("tone.wav"));
    device.play();
    ASSERT_TRUE(waitFor([&] { return device.positionMs() >= leadInMs; }, waitBoundMs));
    for (const double rate : {0.5, 1.5}) {
        SCOPED_TRACE(rate);
        const auto beforeMs = device.positionMs();
        device.setRate(rate);
        EXPECT_DOUBLE_EQ(device.rate(), rate);
        EXPECT_TRUE(device.isPlaying());
        EXPECT_NEAR(device.positionMs(), beforeMs, jumpToleranceMs);
        EXPECT_NEAR(observedRate(device, sampleWallMs) / rate, 1.0, rateTolerance);
    }
}

// The rate is the learner's choice for the run: it outlives files, seeks, stops and pauses, and
// choosing it while nothing plays starts nothing.
TEST_F(PlaybackRateTest, IsKeptAcrossFilesSeeksAndStillDevices) {
    constexpr double slow = 0.5;
    device.setRate(slow); // no file open yet
    EXPECT_DOUBLE_EQ(device.rate(), slow);
    for (const char* name : {"tone.wav", "mono.wav"}) {
        SCOPED_TRACE(name);
        device.open(path(name));
        EXPECT_EQ(device.positionMs(), 0);
        EXPECT_FALSE(device.isPlaying());
        device.play();
        EXPECT_NEAR(observedRate(device, sampleWallMs) / slow, 1.0, rateTolerance);
    }

    device.setPositionMs(500);
    device.play();
    EXPECT_NEAR(observedRate(device, sampleWallMs) / slow, 1.0, rateTolerance);

    constexpr double fast = 1.25;
    device.stop();
    const auto stoppedAtMs = device.positionMs();
    device.setRate(fast);
    spin(150);
    EXPECT_FALSE(device.isPlaying());
    EXPECT_NEAR(device.positionMs(), stoppedAtMs, jumpToleranceMs);
    device.play();
    EXPECT_NEAR(observedRate(device, sampleWallMs) / fast, 1.0, rateTolerance);

    device.pause();
    const auto pausedAtMs = device.positionMs();
    device.setRate(slow);
    spin(150);
    EXPECT_FALSE(device.isPlaying());
    EXPECT_NEAR(device.positionMs(), pausedAtMs, jumpToleranceMs);
    device.pause(); // still paused, so this resumes
    EXPECT_TRUE(device.isPlaying());
    EXPECT_NEAR(observedRate(device, sampleWallMs) / slow, 1.0, rateTolerance);
}

TEST_F(PlaybackRateTest, RatesOutsideTheRangeThrowAndKeepTheRate) {
    constexpr double kept = 0.75;
    device.setRate(kept);
    const double refused[] = {0.0,
                              -1.0,
                              0.2,
                              4.5,
                              std::numeric_limits<double>::quiet_NaN(),
                              std::numeric_limits<double>::infinity()};
    for (const double rate : refused) {
        EXPECT_THROW(device.setRate(rate), kb::Error) << rate;
        EXPECT_DOUBLE_EQ(device.rate(), kept);
    }
    for (const double rate : {GstMediaDevice::minRate, GstMediaDevice::maxRate}) {
        EXPECT_NO_THROW(device.setRate(rate));
        EXPECT_DOUBLE_EQ(device.rate(), rate);
    }
}

// Rendered through the real device in real time: slower or faster, the tone keeps its pitch, the
// audio really is stretched or squeezed, and the left and right gains still apply.
TEST(PlaybackRateRendering, KeepsThePitchAndTheGains) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const std::string input = dir.filePath("in.wav").toStdString();
    kb::test::writeToneWav(input, renderedToneMs, 2);
    kb::WaveOutVolume::set(leftQuarter);
    for (const double rate : {0.75, 1.25}) {
        SCOPED_TRACE(rate);
        const std::string output = dir.filePath(QString("out-%1.wav").arg(rate)).toStdString();
        {
            GstMediaDevice device(
                "audioconvert ! audio/x-raw,format=S16LE ! wavenc ! filesink sync=true location=" + output);
            device.setRate(rate);
            device.open(input);
            device.play();
            ASSERT_TRUE(waitFor([&] { return device.atEnd(); }, waitBoundMs));
            device.close();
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
    kb::WaveOutVolume::set(kb::WaveOutVolume::fullVolume);
}

} // namespace
