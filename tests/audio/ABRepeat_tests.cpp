/*
 * Tests ABRepeat against a real AudioPlayer playing a generated 3-second tone. The tone file is
 * written once per suite into a temporary folder, and each test opens it in its own player during
 * SetUp. Most tests arm a stretch from A at 1000 ms to B at 1600 ms, start playback near B, and
 * wait for the jumpedBack, holding and finished signals or a pass count. Where exact positions
 * matter, a precise 2 ms QTimer samples the player independently of the repeat. Each test is
 * bounded by a 10 s wait, so a broken repeat fails the test instead of hanging it.
 */
#include "audio/ABRepeat.h"

#include "PlayerWait.h"
#include "WavFixture.h"
#include "audio/AudioPlayer.h"

#include <algorithm>
#include <chrono>
#include <functional>
#include <memory>
#include <ostream>
#include <vector>

#include <gtest/gtest.h>

#include <QtCore/QTemporaryDir>
#include <QtCore/QTimer>

namespace {

using kb::ABRepeat;
using kb::AudioPlayer;
using kb::test::spin;
using kb::test::waitFor;

// At 3000 ms the tone leaves 1400 ms after B, enough for the play-on checks that wait for a
// position beyond B + 200.
constexpr int toneMs = 3000;
constexpr std::int64_t aMs = 1000;
constexpr std::int64_t bMs = 1600;
// What a learner may hear past B before the jump back.
constexpr std::int64_t maxOvershootMs = 50;
constexpr int samplingIntervalMs = 2;
constexpr int waitBoundMs = 10000;

class ABRepeatTest : public ::testing::Test {
protected:
    // The tone is written once for the whole suite. The tests only open it.
    static void SetUpTestSuite() {
        dir = std::make_unique<QTemporaryDir>();
        ASSERT_TRUE(dir->isValid());
        kb::test::writeToneWav(dir->filePath("tone.wav").toStdString(), toneMs, 2);
    }
    static void TearDownTestSuite() { dir.reset(); }
    // ASSERT in SetUp ends the test before its body when the file cannot be opened.
    void SetUp() override {
        ASSERT_TRUE(kb::test::openAndWait(player, dir->filePath("tone.wav").toStdString()));
    }

    static std::unique_ptr<QTemporaryDir> dir;
    AudioPlayer player{AudioPlayer::silentSink};
    ABRepeat repeat;
};
std::unique_ptr<QTemporaryDir> ABRepeatTest::dir;

using Clock = std::chrono::steady_clock;

double wallMsSince(Clock::time_point start) {
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

struct RateCase {
    double rate;
    int loops;
};

// Lets gtest print a case as, say, "1.5x, 5 loops".
void PrintTo(const RateCase& c, std::ostream* out) {
    *out << c.rate << "x, " << c.loops << " loops";
}

class ABRepeatAtRateTest : public ABRepeatTest, public ::testing::WithParamInterface<RateCase> {};

// At every speed the learner can choose; B comes sooner or later on the wall clock.
INSTANTIATE_TEST_SUITE_P(Rates, ABRepeatAtRateTest,
                         ::testing::Values(RateCase{1.0, 5}, RateCase{0.5, 3}, RateCase{1.5, 5}),
                         [](const auto& info) {
                             // Names come from the rate times 100: 0.5 gives "Rate50" and 1.5
                             // gives "Rate150".
                             return "Rate" + std::to_string(int(info.param.rate * 100));
                         });

TEST_P(ABRepeatAtRateTest, JumpsBackToAWithinTheBoundOnEveryPass) {
    const int loops = GetParam().loops;
    player.setRate(GetParam().rate);
    // Sample the position independently of the repeat and keep the furthest point of each pass.
    std::vector<std::int64_t> furthestPerPass;
    std::vector<std::int64_t> firstAfterJump;
    std::int64_t furthestMs = 0;
    bool justJumped = false;
    QTimer sampler;
    sampler.setTimerType(Qt::PreciseTimer);
    QObject::connect(&sampler, &QTimer::timeout, [&] {
        const std::int64_t positionMs = player.positionMs();
        // justJumped is set by the jumpedBack handler, so the next sample records where playback
        // landed.
        if (justJumped) {
            firstAfterJump.push_back(positionMs);
            justJumped = false;
        }
        furthestMs = std::max(furthestMs, positionMs);
    });
    int finished = 0;
    QObject::connect(&repeat, &ABRepeat::finished, [&] { ++finished; });
    QObject::connect(&repeat, &ABRepeat::jumpedBack, [&](qint64 toMs) {
        EXPECT_EQ(toMs, aMs);
        furthestPerPass.push_back(furthestMs);
        // Reset so the next pass is measured from zero, not from this pass's peak.
        furthestMs = 0;
        justJumped = true;
    });

    ASSERT_TRUE(repeat.arm(&player, aMs, bMs));
    // Starting 300 ms before B makes the first pass the stretch from 1300 ms to B.
    player.seek(bMs - 300);
    player.play();
    sampler.start(samplingIntervalMs);
    ASSERT_TRUE(waitFor([&] { return repeat.passCount() >= loops; }, waitBoundMs));
    sampler.stop();

    ASSERT_EQ(furthestPerPass.size(), std::size_t(loops));
    for (std::size_t pass = 0; pass < furthestPerPass.size(); ++pass) {
        // Each pass must come within 50 ms of B and pass it by no more than 50 ms, at every rate.
        EXPECT_GE(furthestPerPass[pass], bMs - maxOvershootMs) << "pass " << pass << " never got near B";
        EXPECT_LE(furthestPerPass[pass] - bMs, maxOvershootMs) << "pass " << pass;
    }
    for (const auto positionMs : firstAfterJump)
        EXPECT_NEAR(positionMs, aMs, maxOvershootMs);
    EXPECT_TRUE(player.isPlaying());
    EXPECT_EQ(finished, 0); // no pass limit: it never ends by itself
}

TEST_F(ABRepeatTest, DisarmedRepeatPlaysOnPastB) {
    ASSERT_TRUE(repeat.arm(&player, aMs, bMs));
    // After one pass the repeat is disarmed. Playback must then reach beyond 1800 ms with the pass
    // count still at one.
    player.seek(bMs - 100);
    player.play();
    ASSERT_TRUE(waitFor([&] { return repeat.passCount() == 1; }, waitBoundMs));

    repeat.disarm();
    EXPECT_FALSE(repeat.isArmed());
    EXPECT_TRUE(waitFor([&] { return player.positionMs() > bMs + 200; }, waitBoundMs));
    EXPECT_EQ(repeat.passCount(), 1);
}

TEST_F(ABRepeatTest, NeverStartsAPlayerThatIsNotPlaying) {
    ASSERT_TRUE(repeat.arm(&player, aMs, bMs));
    // Seeking past B while stopped must not start playback.
    player.seek(bMs + 100); // stopped past B
    spin(100);
    EXPECT_FALSE(player.isPlaying());

    player.play();
    ASSERT_TRUE(waitFor([&] { return repeat.passCount() == 1; }, waitBoundMs));
    player.seek(bMs - 20);
    player.play();
    // Pausing 20 ms before B must leave the player paused and the count at one.
    player.pause(); // paused just before B
    spin(100);
    EXPECT_FALSE(player.isPlaying());
    EXPECT_EQ(repeat.passCount(), 1);
}

// Away from the normal speed the tempo stage ends the stream a little short of the end, so such
// a B is never passed: running into the end counts as reaching it.
TEST_F(ABRepeatTest, BAtTheVeryEndStillRepeats) {
    // For each rate, the stretch is the last 300 ms, with B at the duration. Two passes show that
    // running into the end counted as reaching B each time.
    for (const double rate : {1.0, 1.5}) {
        SCOPED_TRACE(rate);
        player.setRate(rate);
        const auto durationMs = player.durationMs();
        ASSERT_TRUE(repeat.arm(&player, durationMs - 300, durationMs));
        player.seek(durationMs - 100);
        player.play();
        ASSERT_TRUE(waitFor([&] { return repeat.passCount() >= 2; }, waitBoundMs));
        EXPECT_TRUE(player.isPlaying());
        // Disarming and stopping leave the player clean for the next rate.
        repeat.disarm();
        player.stop();
    }
}

TEST_F(ABRepeatTest, AnEmptyOrReversedStretchArmsNothing) {
    ASSERT_TRUE(repeat.arm(&player, aMs, bMs));
    const struct {
        kb::AudioPlayer* player;
        std::int64_t a;
        std::int64_t b;
    } cases[] = {{&player, aMs, aMs}, {&player, bMs, aMs}, {nullptr, aMs, bMs}};
    for (const auto& c : cases) {
        EXPECT_FALSE(repeat.arm(c.player, c.a, c.b)) << c.a << ".." << c.b;
        EXPECT_FALSE(repeat.isArmed());
    }
}

// The window arms on B and plays from A at once: that play-through is the first pass. After the
// last pass playback goes on past B as if the stretch had been cleared, and no hold comes first.
TEST_F(ABRepeatTest, APassLimitEndsTheRepeatAndPlaysOnPastB) {
    constexpr int holdMs = 300;
    // With shortBMs at 1300 ms, each pass lasts 300 ms.
    constexpr std::int64_t shortBMs = aMs + 300; // passes do not need to be long to be counted
    const struct {
        int limit;
        int holdMs;
    } cases[] = {{1, 0}, {2, 0}, {2, holdMs}};
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.limit << " passes, hold " << c.holdMs);
        // A fresh ABRepeat per case keeps the limit, the hold and the counts from carrying over.
        ABRepeat limited;
        limited.setPassLimit(c.limit);
        limited.setHoldMs(c.holdMs);
        int jumps = 0;
        int holds = 0;
        int finished = 0;
        bool playingWhenFinished = false;
        QObject::connect(&limited, &ABRepeat::jumpedBack, [&] { ++jumps; });
        QObject::connect(&limited, &ABRepeat::holding, [&] { ++holds; });
        QObject::connect(&limited, &ABRepeat::finished, [&] {
            ++finished;
            playingWhenFinished = player.isPlaying();
        });

        player.seek(aMs);
        player.play();
        ASSERT_TRUE(limited.arm(&player, aMs, shortBMs));
        ASSERT_TRUE(waitFor([&] { return finished > 0; }, waitBoundMs));
        EXPECT_TRUE(playingWhenFinished);
        EXPECT_FALSE(limited.isArmed());
        EXPECT_EQ(limited.passCount(), c.limit);
        EXPECT_EQ(jumps, c.limit - 1);
        EXPECT_EQ(holds, c.holdMs ? c.limit - 1 : 0);

        // After finishing, playback must run beyond 1500 ms with no further jump and no second
        // finished signal.
        EXPECT_TRUE(waitFor([&] { return player.positionMs() > shortBMs + 200; }, waitBoundMs));
        EXPECT_EQ(jumps, c.limit - 1);
        EXPECT_EQ(finished, 1);
        player.stop();
    }
}

TEST_F(ABRepeatTest, HoldsSilentlyAtBBeforeEachJumpBack) {
    constexpr int holdMs = 2000;
    repeat.setHoldMs(holdMs);
    // heldAt is set when the hold begins and heldForMs when the jump ends it. The value -1 means
    // no jump yet.
    Clock::time_point heldAt;
    double heldForMs = -1.0;
    // lowestMs starts at B, so any sample before B during the hold would show up here.
    std::int64_t lowestMs = bMs;
    std::int64_t highestMs = 0;
    bool playedDuringHold = false;
    QTimer sampler;
    sampler.setTimerType(Qt::PreciseTimer);
    QObject::connect(&sampler, &QTimer::timeout, [&] {
        lowestMs = std::min<std::int64_t>(lowestMs, player.positionMs());
        highestMs = std::max<std::int64_t>(highestMs, player.positionMs());
        playedDuringHold = playedDuringHold || player.isPlaying();
    });
    QObject::connect(&repeat, &ABRepeat::holding, [&](int ms) {
        EXPECT_EQ(ms, holdMs);
        EXPECT_TRUE(repeat.isHolding());
        heldAt = Clock::now();
        sampler.start(samplingIntervalMs);
    });
    QObject::connect(&repeat, &ABRepeat::jumpedBack, [&] {
        sampler.stop();
        heldForMs = wallMsSince(heldAt);
    });

    ASSERT_TRUE(repeat.arm(&player, aMs, bMs));
    player.seek(bMs - 100);
    player.play();
    // cancelHold returns false when no hold is under way.
    EXPECT_FALSE(repeat.cancelHold()); // nothing to cancel before B
    ASSERT_TRUE(waitFor([&] { return heldForMs >= 0.0; }, waitBoundMs));
    EXPECT_GE(heldForMs, holdMs - kb::test::holdEarlyToleranceMs);
    EXPECT_LE(heldForMs, holdMs + kb::test::holdLateToleranceMs);
    EXPECT_FALSE(playedDuringHold);
    EXPECT_GE(lowestMs, bMs);
    EXPECT_LE(highestMs, bMs + maxOvershootMs);

    EXPECT_TRUE(player.isPlaying());
    EXPECT_NEAR(player.positionMs(), aMs, maxOvershootMs);
    EXPECT_EQ(repeat.passCount(), 1);
    EXPECT_TRUE(repeat.isArmed());
}

// The window acts during a hold: Clear (disarm), the user's pause (cancelHold), a seek on the
// timeline while playing. Whatever it did stands when the hold runs out.
TEST_F(ABRepeatTest, WhatTheWindowDoesDuringAHoldStands) {
    constexpr int holdMs = 400;
    // 700 ms lies before A, so this seek leaves the stretch on the near side.
    constexpr std::int64_t seekToMs = 700;
    const struct {
        const char* action;
        std::function<void()> act;
        int jumps;
        bool armed;
        bool playing;
        // After the hold time, disarm leaves the player paused near B, cancelHold leaves it paused
        // exactly at A, and seek-and-play leaves it playing between 700 ms and B.
        std::function<bool(std::int64_t)> positionOk;
    } cases[] = {
        {"disarm", [&] { repeat.disarm(); }, 0, false, false,
         [](std::int64_t ms) { return ms >= bMs && ms <= bMs + maxOvershootMs; }},
        {"cancelHold", [&] { EXPECT_TRUE(repeat.cancelHold()); }, 1, true, false,
         [](std::int64_t ms) { return ms == aMs; }},
        {"seek and play",
         [&] {
             player.seek(seekToMs);
             player.play();
         },
         0, true, true, [](std::int64_t ms) { return ms > seekToMs && ms < bMs; }},
    };
    repeat.setHoldMs(holdMs);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.action);
        int holds = 0;
        int jumps = 0;
        // The connections are kept so they can be dropped at the end of each case. Otherwise the
        // handlers would outlive the counters they capture.
        const auto onHold = QObject::connect(&repeat, &ABRepeat::holding, [&] { ++holds; });
        const auto onJump = QObject::connect(&repeat, &ABRepeat::jumpedBack, [&](qint64 toMs) {
            EXPECT_EQ(toMs, aMs);
            ++jumps;
        });
        ASSERT_TRUE(repeat.arm(&player, aMs, bMs));
        player.seek(bMs - 100);
        player.play();
        ASSERT_TRUE(waitFor([&] { return holds == 1; }, waitBoundMs));
        c.act();
        // The wait runs 150 ms past the hold, so a jump still pending would already have happened.
        spin(holdMs + 150);
        EXPECT_FALSE(repeat.isHolding());
        EXPECT_EQ(jumps, c.jumps);
        EXPECT_EQ(repeat.isArmed(), c.armed);
        EXPECT_EQ(player.isPlaying(), c.playing);
        EXPECT_TRUE(c.positionOk(player.positionMs())) << player.positionMs();
        if (c.armed) {
            // The repeat carries on from there: the next arrival at B holds again.
            player.play();
            EXPECT_TRUE(waitFor([&] { return holds == 2; }, waitBoundMs));
        }
        QObject::disconnect(onHold);
        QObject::disconnect(onJump);
        // Disarming and stopping reset the repeat and player for the next case.
        repeat.disarm();
        player.stop();
    }
}

} // namespace
