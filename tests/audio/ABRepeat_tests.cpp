#include "audio/ABRepeat.h"

#include "WavFixture.h"
#include "audio/GstMediaDevice.h"

#include <algorithm>
#include <memory>
#include <vector>

#include <gtest/gtest.h>

#include <QtCore/QTemporaryDir>
#include <QtCore/QTimer>

namespace {

using kb::ABRepeat;
using kb::GstMediaDevice;
using kb::test::spin;
using kb::test::waitFor;

constexpr int toneMs = 3000;
constexpr std::int64_t aMs = 1000;
constexpr std::int64_t bMs = 1600;
// What a learner may hear past B before the jump back.
constexpr std::int64_t maxOvershootMs = 50;
constexpr int samplingIntervalMs = 2;
constexpr int loops = 5;
constexpr int waitBoundMs = 10000;

class ABRepeatTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        dir = std::make_unique<QTemporaryDir>();
        ASSERT_TRUE(dir->isValid());
        kb::test::writeToneWav(dir->filePath("tone.wav").toStdString(), toneMs, 2);
    }
    static void TearDownTestSuite() { dir.reset(); }
    void SetUp() override { device.open(dir->filePath("tone.wav").toStdString()); }

    static std::unique_ptr<QTemporaryDir> dir;
    GstMediaDevice device{"fakesink sync=true"};
    ABRepeat repeat;
};
std::unique_ptr<QTemporaryDir> ABRepeatTest::dir;

TEST_F(ABRepeatTest, JumpsBackToAWithinTheBoundOnEveryPass) {
    // Sample the position independently of the repeat and keep the furthest point of each pass.
    std::vector<std::int64_t> furthestPerPass;
    std::vector<std::int64_t> firstAfterJump;
    std::int64_t furthestMs = 0;
    bool justJumped = false;
    QTimer sampler;
    sampler.setTimerType(Qt::PreciseTimer);
    QObject::connect(&sampler, &QTimer::timeout, [&] {
        const auto positionMs = device.positionMs();
        if (justJumped) {
            firstAfterJump.push_back(positionMs);
            justJumped = false;
        }
        furthestMs = std::max(furthestMs, positionMs);
    });
    QObject::connect(&repeat, &ABRepeat::jumpedBack, [&](qint64 toMs) {
        EXPECT_EQ(toMs, aMs);
        furthestPerPass.push_back(furthestMs);
        furthestMs = 0;
        justJumped = true;
    });

    ASSERT_TRUE(repeat.arm(&device, aMs, bMs));
    device.setPositionMs(bMs - 300);
    device.play();
    sampler.start(samplingIntervalMs);
    ASSERT_TRUE(waitFor([&] { return repeat.passCount() >= loops; }, waitBoundMs));
    sampler.stop();

    ASSERT_EQ(furthestPerPass.size(), std::size_t(loops));
    for (std::size_t pass = 0; pass < furthestPerPass.size(); ++pass) {
        EXPECT_GE(furthestPerPass[pass], bMs - maxOvershootMs) << "pass " << pass << " never got near B";
        EXPECT_LE(furthestPerPass[pass] - bMs, maxOvershootMs) << "pass " << pass;
    }
    for (const auto positionMs : firstAfterJump)
        EXPECT_NEAR(positionMs, aMs, maxOvershootMs);
    EXPECT_TRUE(device.isPlaying());
}

TEST_F(ABRepeatTest, DisarmedRepeatPlaysOnPastB) {
    ASSERT_TRUE(repeat.arm(&device, aMs, bMs));
    device.setPositionMs(bMs - 100);
    device.play();
    ASSERT_TRUE(waitFor([&] { return repeat.passCount() == 1; }, waitBoundMs));

    repeat.disarm();
    EXPECT_FALSE(repeat.isArmed());
    EXPECT_TRUE(waitFor([&] { return device.positionMs() > bMs + 200; }, waitBoundMs));
    EXPECT_EQ(repeat.passCount(), 1);
}

TEST_F(ABRepeatTest, NeverStartsADeviceThatIsNotPlaying) {
    ASSERT_TRUE(repeat.arm(&device, aMs, bMs));
    device.setPositionMs(bMs + 100); // stopped past B
    spin(100);
    EXPECT_FALSE(device.isPlaying());

    device.play();
    ASSERT_TRUE(waitFor([&] { return repeat.passCount() == 1; }, waitBoundMs));
    device.setPositionMs(bMs - 20);
    device.play();
    device.pause(); // paused just before B
    spin(100);
    EXPECT_FALSE(device.isPlaying());
    EXPECT_EQ(repeat.passCount(), 1);
}

TEST_F(ABRepeatTest, BAtTheVeryEndStillRepeats) {
    const auto lengthMs = device.lengthMs();
    ASSERT_TRUE(repeat.arm(&device, lengthMs - 300, lengthMs));
    device.setPositionMs(lengthMs - 100);
    device.play();
    ASSERT_TRUE(waitFor([&] { return repeat.passCount() >= 2; }, waitBoundMs));
    EXPECT_TRUE(device.isPlaying());
}

TEST_F(ABRepeatTest, AnEmptyOrReversedStretchArmsNothing) {
    ASSERT_TRUE(repeat.arm(&device, aMs, bMs));
    const struct {
        kb::MediaDevice* device;
        std::int64_t a;
        std::int64_t b;
    } cases[] = {{&device, aMs, aMs}, {&device, bMs, aMs}, {nullptr, aMs, bMs}};
    for (const auto& c : cases) {
        EXPECT_FALSE(repeat.arm(c.device, c.a, c.b)) << c.a << ".." << c.b;
        EXPECT_FALSE(repeat.isArmed());
    }
}

} // namespace
