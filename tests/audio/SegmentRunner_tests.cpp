/*
 * Drives SegmentRunner over a real AudioPlayer with a silent sink, repeating the 1000–1300 ms span
 * of a three-second tone. The tests check that each pass stops at the span's end, that holds last
 * their time, that rates follow the plan's ladder, and that pauses taken through the runner or
 * through the player stay in force. Each test opens the shared tone afresh in SetUp and sets the
 * learner's rate to 1.0, so every run starts from a stopped player at a known rate. Observations
 * come from the runner's signals plus a 2 ms precise timer that samples the player's position,
 * because a signal only shows when an end was noticed, not how far the audio ran.
 */
#include "audio/SegmentRunner.h"

#include "PlayerWait.h"
#include "WavFixture.h"
#include "audio/AudioPlayer.h"

#include <algorithm>
#include <chrono>
#include <memory>
#include <ostream>
#include <vector>

#include <gtest/gtest.h>

#include <QtCore/QTemporaryDir>
#include <QtCore/QTimer>

namespace {

using kb::AudioPlayer;
using kb::SegmentRunner;
using kb::test::holdEarlyToleranceMs;
using kb::test::holdLateToleranceMs;
using kb::test::spin;
using kb::test::waitFor;
using EndAction = SegmentRunner::EndAction;
using HoldTime = SegmentRunner::HoldTime;
using State = SegmentRunner::State;
using Clock = std::chrono::steady_clock;

constexpr int toneMs = 3000;
constexpr std::int64_t startMs = 1000;
constexpr std::int64_t endMs = 1300;
// What a learner may hear past the end, and how early a pass may count as ended.
constexpr std::int64_t maxOvershootMs = 50;
// This is much finer than maxOvershootMs, so the furthest position sampled before a jump back lies
// close to where playback really got to.
constexpr int samplingIntervalMs = 2;
constexpr int waitBoundMs = 15000;
// This is set in SetUp and checked again after every run, because the ladder must give this rate
// back.
constexpr double learnerRate = 1.0;

class SegmentRunnerTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        dir = std::make_unique<QTemporaryDir>();
        ASSERT_TRUE(dir->isValid());
        kb::test::writeToneWav(dir->filePath("tone.wav").toStdString(), toneMs, 2);
    }
    static void TearDownTestSuite() { dir.reset(); }
    void SetUp() override {
        // This succeeds only if the player reaches Stopped, so every test begins with the tone
        // open and not playing.
        ASSERT_TRUE(kb::test::openAndWait(player, dir->filePath("tone.wav").toStdString()));
        player.setRate(learnerRate);
    }

    // Every plan covers the same 300 ms span. Tests then fill in rates and holds on the returned
    // copy.
    SegmentRunner::Plan plan(int passes, EndAction endAction) const {
        SegmentRunner::Plan p;
        p.startMs = startMs;
        p.endMs = endMs;
        p.passes = passes;
        p.endAction = endAction;
        return p;
    }

    static std::unique_ptr<QTemporaryDir> dir;
    AudioPlayer player{AudioPlayer::silentSink};
    SegmentRunner runner;
};
std::unique_ptr<QTemporaryDir> SegmentRunnerTest::dir;

// One row of the parameterised run. The plan's inputs (passes, ladder, holds, end action) sit next
// to what the signals must report: the rate of each pass in order, and each hold in milliseconds.
struct RunCase {
    const char* name;
    int passes;
    std::vector<double> ladder;
    HoldTime repeatHold;
    EndAction endAction;
    HoldTime endHold;
    std::vector<double> passRates;
    // Every hold in order: before each repeat, then the end hold.
    std::vector<int> holdsMs;
};

// This lets gtest name a failing row by its name instead of dumping its bytes.
void PrintTo(const RunCase& c, std::ostream* out) {
    *out << c.name;
}

class SegmentRunnerRunTest : public SegmentRunnerTest, public ::testing::WithParamInterface<RunCase> {};

// The segment is 300 ms of media: at 1.5x it lasts 200 ms, so half its length is 100 ms.
INSTANTIATE_TEST_SUITE_P(
    Plans, SegmentRunnerRunTest,
    ::testing::Values(
        RunCase{"OnceThenGoOn", 1, {}, {}, EndAction::GoOn, {}, {learnerRate}, {}},
        RunCase{"SlowingLadderThenGoOn", 3, {0.5, 0.75, 1.0}, {}, EndAction::GoOn, {}, {0.5, 0.75, 1.0}, {}},
        RunCase{"LadderPastItsLastRungWithHoldsThenWait",
                4,
                {0.75, 1.25},
                HoldTime::fixed(200),
                EndAction::Wait,
                {},
                {0.75, 1.25, 1.25, 1.25},
                {200, 200, 200}},
        RunCase{"HoldsByLengthThenShadowingHold",
                2,
                {1.5},
                HoldTime::timesLength(0.5),
                EndAction::Hold,
                HoldTime::timesLength(1.0),
                {1.5, 1.5},
                {100, 200}}),
    [](const auto& info) { return std::string(info.param.name); });

// A pass lands on whichever of jumpedBack, holding, waiting or finished comes first after its
// passStarted. passLanded keeps any later signal in that pass from adding a second landing, so
// there is exactly one landing per pass.
TEST_P(SegmentRunnerRunTest, EndsEveryPassAtTheEndAndThenDoesItsEndAction) {
    const RunCase& c = GetParam();
    std::vector<double> rates;
    std::vector<int> holdsMs;
    std::vector<double> heldForMs;
    std::vector<std::int64_t> landingsMs;
    std::int64_t furthestMs = 0;
    bool passLanded = false;
    bool playedDuringHold = false;
    bool waited = false;
    bool finished = false;
    Clock::time_point heldAt;
    // jumpedBack passes 0 because the player is already back at the start. The landing is then the
    // furthest position the sampler saw. Other signals pass the live position, and max keeps
    // whichever is further.
    const auto land = [&](std::int64_t ms) {
        if (!passLanded)
            landingsMs.push_back(std::max(furthestMs, ms));
        passLanded = true;
    };
    // A hold ends when the next pass starts or the runner finishes. The size check records each
    // hold's wall time once and does nothing when no hold is open, for example at the first pass.
    const auto holdOver = [&] {
        if (holdsMs.size() > heldForMs.size())
            heldForMs.push_back(std::chrono::duration<double, std::milli>(Clock::now() - heldAt).count());
    };

    QTimer sampler;
    sampler.setTimerType(Qt::PreciseTimer);
    QObject::connect(&sampler, &QTimer::timeout, [&] {
        furthestMs = std::max<std::int64_t>(furthestMs, player.positionMs());
        // This flag only ever goes from false to true, so a single sample taken while the runner
        // holds and the player plays fails the run.
        playedDuringHold = playedDuringHold || (runner.isHolding() && player.isPlaying());
    });
    QObject::connect(&runner, &SegmentRunner::passStarted, [&](int pass, double rate) {
        // Passes are numbered from 1 and must arrive in order. The player's rate must already
        // equal the rung announced for the pass.
        EXPECT_EQ(pass, int(rates.size()) + 1);
        EXPECT_EQ(player.rate(), rate);
        rates.push_back(rate);
        holdOver();
        // Reset so that the furthest position reflects only the new pass, not the end of the
        // previous one.
        furthestMs = 0;
        passLanded = false;
    });
    QObject::connect(&runner, &SegmentRunner::jumpedBack, [&](qint64 toMs) {
        EXPECT_EQ(toMs, startMs);
        land(0);
    });
    QObject::connect(&runner, &SegmentRunner::holding, [&](int ms) {
        land(player.positionMs());
        holdsMs.push_back(ms);
        heldAt = Clock::now();
    });
    QObject::connect(&runner, &SegmentRunner::waiting, [&] {
        land(player.positionMs());
        waited = true;
    });
    QObject::connect(&runner, &SegmentRunner::finished, [&] {
        land(player.positionMs());
        holdOver();
        finished = true;
    });

    sampler.start(samplingIntervalMs);
    // The plan is built in a lambda so the row's ladder and holds go into it. play returning false
    // would mean the plan was refused.
    ASSERT_TRUE(runner.play(&player, [&] {
        auto p = plan(c.passes, c.endAction);
        p.rates = c.ladder;
        p.repeatHold = c.repeatHold;
        p.endHold = c.endHold;
        return p;
    }()));
    // A Wait plan never sends finished, so either flag ends the wait.
    ASSERT_TRUE(waitFor([&] { return finished || waited; }, waitBoundMs));
    sampler.stop();

    EXPECT_EQ(rates, c.passRates);
    EXPECT_EQ(runner.passCount(), c.passes);
    ASSERT_EQ(landingsMs.size(), std::size_t(c.passes));
    for (std::size_t pass = 0; pass < landingsMs.size(); ++pass)
        EXPECT_NEAR(landingsMs[pass], endMs, maxOvershootMs) << "pass " << pass + 1;
    EXPECT_EQ(holdsMs, c.holdsMs);
    for (std::size_t hold = 0; hold < heldForMs.size(); ++hold) {
        // The lower bound is tight because an early end is the runner's fault. The upper bound is
        // loose because the event loop may run late.
        EXPECT_GE(heldForMs[hold], c.holdsMs[hold] - holdEarlyToleranceMs) << "hold " << hold + 1;
        EXPECT_LE(heldForMs[hold], c.holdsMs[hold] + holdLateToleranceMs) << "hold " << hold + 1;
    }
    EXPECT_FALSE(playedDuringHold);
    // The ladder gives the learner's own speed back once the passes are done.
    EXPECT_EQ(player.rate(), learnerRate);

    // Wait leaves the player standing at the span's end without sending finished. GoOn and Hold
    // hand back a playing player and an idle runner once every hold has been timed.
    if (c.endAction == EndAction::Wait) {
        EXPECT_TRUE(runner.isWaiting());
        EXPECT_FALSE(player.isPlaying());
        EXPECT_FALSE(finished);
    } else {
        EXPECT_EQ(heldForMs.size(), c.holdsMs.size());
        EXPECT_EQ(runner.state(), State::Idle);
        EXPECT_TRUE(player.isPlaying());
        // Reaching 1500 ms shows the runner no longer stops or rewinds the player at the span's
        // end.
        EXPECT_TRUE(waitFor([&] { return player.positionMs() > endMs + 200; }, waitBoundMs));
    }
}

// The learner pauses in the silence: the window must read paused, and nothing may start the
// player behind their back when the hold would have run out.
TEST_F(SegmentRunnerTest, APauseDuringAHoldIsNeverUndone) {
    constexpr int holdMs = 400;
    // A repeat hold comes after the jump back, so the player is paused at the span's start. An end
    // hold comes after the last pass, so it stands at the span's end.
    const struct {
        const char* name;
        SegmentRunner::Plan plan;
        std::int64_t pausedAtMs;
    } cases[] = {
        {"before a repeat",
         [&] {
             auto p = plan(2, EndAction::GoOn);
             p.repeatHold = HoldTime::fixed(holdMs);
             return p;
         }(),
         startMs},
        {"after the last pass",
         [&] {
             auto p = plan(1, EndAction::Hold);
             p.endHold = HoldTime::fixed(holdMs);
             return p;
         }(),
         endMs},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        int holds = 0;
        int cancelled = 0;
        int finished = 0;
        std::vector<State> states;
        // These are kept so each case can disconnect its lambdas. The lambdas capture this
        // iteration's counters by reference and would otherwise fire into dead locals in the next
        // case.
        const auto connections = {
            QObject::connect(&runner, &SegmentRunner::holding, [&] { ++holds; }),
            QObject::connect(&runner, &SegmentRunner::holdCancelled, [&] { ++cancelled; }),
            QObject::connect(&runner, &SegmentRunner::finished, [&] { ++finished; }),
            QObject::connect(&runner, &SegmentRunner::stateChanged, [&](State s) { states.push_back(s); }),
        };
        ASSERT_TRUE(runner.play(&player, c.plan));
        ASSERT_TRUE(waitFor([&] { return holds == 1; }, waitBoundMs));
        EXPECT_TRUE(runner.isHolding());

        // The checks that follow run without spinning the event loop, so pause must cancel the
        // hold and change state synchronously.
        runner.pause();
        EXPECT_EQ(cancelled, 1);
        EXPECT_EQ(runner.state(), State::Paused);
        ASSERT_FALSE(states.empty());
        EXPECT_EQ(states.back(), State::Paused);
        // Spinning 200 ms past the point where the hold would have run out gives its timer every
        // chance to restart the player.
        spin(holdMs + 200);
        EXPECT_FALSE(player.isPlaying());
        EXPECT_EQ(runner.state(), State::Paused);
        EXPECT_EQ(finished, 0);
        EXPECT_NEAR(player.positionMs(), c.pausedAtMs, maxOvershootMs);

        // Going on is the owner's to ask for.
        runner.resume();
        EXPECT_TRUE(player.isPlaying());
        EXPECT_TRUE(waitFor([&] { return finished == 1; }, waitBoundMs));
        // All planned passes are counted even though one of them was interrupted by a pause.
        EXPECT_EQ(runner.passCount(), c.plan.passes);
        for (const auto& connection : connections)
            QObject::disconnect(connection);
        // Both runner and player are reset so the next case starts from an idle runner over a
        // stopped player.
        runner.stop();
        player.stop();
    }
}

// Anyone else's pause mid-pass shows as paused, and the runner does not undo it either.
TEST_F(SegmentRunnerTest, APauseByTheWindowReadsPaused) {
    // Unlimited passes mean the run cannot end by itself while it is paused.
    ASSERT_TRUE(runner.play(&player, plan(SegmentRunner::unlimitedPasses, EndAction::GoOn)));
    EXPECT_EQ(runner.state(), State::Playing);
    ASSERT_TRUE(waitFor([&] { return player.positionMs() > startMs + 100; }, waitBoundMs));
    player.pause();
    // The runner reads its state from the player at once, with no event loop turn in between.
    EXPECT_EQ(runner.state(), State::Paused);
    spin(400);
    EXPECT_FALSE(player.isPlaying());
    // The pause came about 100 ms into the first pass, and the runner neither counts that pass nor
    // restarts the player.
    EXPECT_EQ(runner.passCount(), 0);

    // Resuming through the player alone is enough for the runner to carry on and count the pass.
    player.play();
    EXPECT_EQ(runner.state(), State::Playing);
    EXPECT_TRUE(waitFor([&] { return runner.passCount() == 1; }, waitBoundMs));
}

// Dictation: one sentence, then the player stands at its end for as long as the learner types.
TEST_F(SegmentRunnerTest, WaitGoesOnOnlyOnResume) {
    int waits = 0;
    int finished = 0;
    QObject::connect(&runner, &SegmentRunner::waiting, [&] { ++waits; });
    QObject::connect(&runner, &SegmentRunner::finished, [&] { ++finished; });
    ASSERT_TRUE(runner.play(&player, plan(1, EndAction::Wait)));
    ASSERT_TRUE(waitFor([&] { return waits == 1; }, waitBoundMs));

    runner.pause(); // nothing to pause: it already stands still
    spin(500);
    EXPECT_TRUE(runner.isWaiting());
    EXPECT_FALSE(player.isPlaying());
    EXPECT_NEAR(player.positionMs(), endMs, maxOvershootMs);
    EXPECT_EQ(finished, 0);

    runner.resume();
    // finished is sent from inside resume, because the counter is checked with no wait.
    EXPECT_EQ(finished, 1);
    EXPECT_EQ(runner.state(), State::Idle);
    EXPECT_TRUE(player.isPlaying());
    EXPECT_TRUE(waitFor([&] { return player.positionMs() > endMs + 200; }, waitBoundMs));
    // Resuming ends the wait and plays on; it does not start another pass that would wait again.
    EXPECT_EQ(waits, 1);
}

// The three refusals are a rung above AudioPlayer::maxRate, a span whose end precedes its start,
// and no player at all. Each returns false and leaves the runner idle, the player stopped and the
// learner's rate as it was.
TEST_F(SegmentRunnerTest, APlanItCannotPlayStartsNothing) {
    auto outOfRange = plan(2, EndAction::GoOn);
    outOfRange.rates = {1.0, AudioPlayer::maxRate * 2};
    auto reversed = plan(1, EndAction::GoOn);
    std::swap(reversed.startMs, reversed.endMs);
    for (const auto& p : {outOfRange, reversed}) {
        EXPECT_FALSE(runner.play(&player, p));
        EXPECT_EQ(runner.state(), State::Idle);
        EXPECT_FALSE(player.isPlaying());
        EXPECT_EQ(player.rate(), learnerRate);
    }
    EXPECT_FALSE(runner.play(nullptr, plan(1, EndAction::GoOn)));
}

} // namespace
