#include "audio/AudioPlayer.h"
#include "audio/EnvelopeAnalyzer.h"

#include "PlayerWait.h"
#include "WavFixture.h"

#include <algorithm>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <gst/gst.h>
#include <gtest/gtest.h>

#include <QtCore/QMetaEnum>
#include <QtCore/QTemporaryDir>
#include <QtCore/QThread>

namespace {

using kb::AudioPlayer;
using kb::test::openAndWait;
using kb::test::spin;
using kb::test::waitFor;
using kb::test::writeWithGStreamer;
using State = AudioPlayer::State;
using Clock = std::chrono::steady_clock;

constexpr int toneMs = 1500;
constexpr int shortToneMs = 600;
constexpr int positionToleranceMs = 5;
// Where a seek may land past its target while playing on.
constexpr int landingToleranceMs = 50;
constexpr int waitBoundMs = 5000;
// A fault check, not a benchmark: the calls must not wait for GStreamer, which can take seconds.
constexpr double callBoundMs = 100;
// Article audio files keep the server's names; the path must survive the trip into a URI.
constexpr char namedInChinese[] = "第1课 听力#1.wav";

// The window's thread does something else for a while, without its event loop: whatever
// GStreamer posts meanwhile queues up unhandled.
void keepBusy() {
    constexpr int busyMs = 300;
    QThread::msleep(busyMs);
}

double msToRun(const std::function<void()>& call) {
    const auto start = Clock::now();
    call();
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// An error as the window gets it: what happened and the file it names.
std::string errorEvent(const kb::AudioError& e) {
    using Kind = kb::AudioError::Kind;
    const char* what = e.kind() == Kind::FileNotOpened ? "not opened"
                       : e.kind() == Kind::NothingOpen ? "nothing open"
                                                       : "other";
    return std::string("error ") + what + (e.path().empty() ? "" : " " + e.path());
}

// What the player said, in order: states by name, durations, the end, errors; positions apart.
class Recorder {
public:
    explicit Recorder(AudioPlayer& player) {
        QObject::connect(&player, &AudioPlayer::stateChanged, &context_, [this](State state) {
            events.push_back(std::string("state ") + QMetaEnum::fromType<State>().valueToKey(int(state)));
        });
        QObject::connect(&player, &AudioPlayer::durationChanged, &context_,
                         [this](qint64 ms) { events.push_back("duration " + std::to_string(ms)); });
        QObject::connect(&player, &AudioPlayer::endOfStream, &context_, [this] { events.push_back("end"); });
        QObject::connect(&player, &AudioPlayer::error, &context_,
                         [this](const kb::AudioError& e) { events.push_back(errorEvent(e)); });
        QObject::connect(&player, &AudioPlayer::positionChanged, &context_,
                         [this](qint64 ms) { positions.push_back(ms); });
    }
    void clear() {
        events.clear();
        positions.clear();
    }

    std::vector<std::string> events;
    std::vector<qint64> positions;

private:
    QObject context_;
};

class AudioPlayerTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        dir = std::make_unique<QTemporaryDir>();
        ASSERT_TRUE(dir->isValid());
        kb::test::writeToneWav(path("tone.wav"), toneMs, 2);
        kb::test::writeToneWav(path(namedInChinese), toneMs, 2);
        kb::test::writeToneWav(path("short.wav"), shortToneMs, 1);
        kb::test::writeBytes(path("garbage.wav"), std::string(4096, '\x5a'));
    }
    static void TearDownTestSuite() { dir.reset(); }
    static std::string path(const char* name) { return dir->filePath(name).toStdString(); }
    static QString qpath(const char* name) { return dir->filePath(name); }

    // Plays the open file until the position has passed `ms`.
    void playPast(qint64 ms) {
        player.play();
        ASSERT_TRUE(waitFor([&] { return player.positionMs() > ms; }, waitBoundMs));
    }

    static std::unique_ptr<QTemporaryDir> dir;
    AudioPlayer player{AudioPlayer::silentSink};
    Recorder log{player};
};
std::unique_ptr<QTemporaryDir> AudioPlayerTest::dir;

TEST_F(AudioPlayerTest, OpensWithoutWaitingThenReportsTheDurationStandingAtTheStart) {
    EXPECT_LT(msToRun([&] { player.open(qpath(namedInChinese)); }), callBoundMs);
    EXPECT_EQ(player.state(), State::Opening);
    EXPECT_TRUE(player.isOpen());
    EXPECT_EQ(player.durationMs(), -1);

    ASSERT_TRUE(waitFor([&] { return player.state() == State::Stopped; }, waitBoundMs));
    EXPECT_NEAR(player.durationMs(), toneMs, positionToleranceMs);
    const std::vector<std::string> expected = {
        "state Opening", "duration " + std::to_string(player.durationMs()), "state Stopped"};
    EXPECT_EQ(log.events, expected);
    EXPECT_EQ(player.positionMs(), 0);
    EXPECT_FALSE(player.isPlaying());
    EXPECT_FALSE(player.atEnd());

    playPast(100);
    EXPECT_EQ(player.state(), State::Playing);
}

// play() and seek() while the file is still opening take effect once it is ready.
TEST_F(AudioPlayerTest, PlayWhileOpeningStartsOnceReady) {
    for (const std::optional<qint64> startMs : {std::optional<qint64>(), std::optional<qint64>(700)}) {
        SCOPED_TRACE(startMs.value_or(0));
        player.open(qpath("tone.wav"));
        if (startMs)
            player.seek(*startMs);
        player.play();
        EXPECT_EQ(player.state(), State::Opening);
        EXPECT_EQ(player.positionMs(), startMs.value_or(0));
        ASSERT_TRUE(waitFor([&] { return player.isPlaying(); }, waitBoundMs));
        EXPECT_EQ(log.events.back(), "state Playing");
        // The first position that moves on is just past where it was asked to start.
        ASSERT_TRUE(waitFor([&] { return player.positionMs() != startMs.value_or(0); }, waitBoundMs));
        EXPECT_GT(player.positionMs(), startMs.value_or(0));
        EXPECT_LE(player.positionMs(), startMs.value_or(0) + landingToleranceMs);
        log.clear();
    }
}

// Opening another file or closing drops whatever the file before still had to say, also when it
// was said before the window's thread got round to it.
TEST_F(AudioPlayerTest, OpeningAnotherFileOrClosingDropsTheFirstOne) {
    player.open(qpath("garbage.wav"));
    keepBusy();
    ASSERT_TRUE(openAndWait(player, path("short.wav")));
    spin(200);
    EXPECT_NEAR(player.durationMs(), shortToneMs, positionToleranceMs);
    for (const auto& event : log.events)
        EXPECT_EQ(event.rfind("error", 0), std::string::npos) << event;

    log.clear();
    player.open(qpath("tone.wav"));
    keepBusy();
    player.close();
    spin(300);
    const std::vector<std::string> expected = {"state Closed", "state Opening", "state Closed"};
    EXPECT_EQ(log.events, expected);
}

// Stopped or paused, a seek stands still where it was asked to go and reads back at once; play
// goes on from there.
TEST_F(AudioPlayerTest, SeekWhileStillReadsBackAtOnceAndStaysStill) {
    const struct {
        const char* name;
        std::function<void(AudioPlayer&)> still;
        State state;
    } cases[] = {
        {"stopped", [](AudioPlayer& p) { p.stop(); }, State::Stopped},
        {"paused", [](AudioPlayer& p) { p.pause(); }, State::Paused},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(openAndWait(player, path("tone.wav")));
        playPast(300);
        c.still(player);
        log.clear();
        EXPECT_LT(msToRun([&] { player.seek(700); }), callBoundMs);
        EXPECT_EQ(player.positionMs(), 700);
        ASSERT_TRUE(waitFor([&] { return !log.positions.empty(); }, waitBoundMs));
        EXPECT_EQ(log.positions.back(), 700);
        spin(200);
        EXPECT_NEAR(player.positionMs(), 700, positionToleranceMs);
        EXPECT_EQ(player.state(), c.state);
        EXPECT_TRUE(log.events.empty());

        player.play();
        EXPECT_GE(player.positionMs(), 700 - positionToleranceMs);
        EXPECT_TRUE(waitFor([&] { return player.positionMs() >= 800; }, waitBoundMs));
    }
}

// A seek while playing plays on from the target. Until it lands the position reads the target,
// and a second seek before the first has landed wins: the first target never shows.
TEST_F(AudioPlayerTest, SeekWhilePlayingKeepsPlayingFromTheTarget) {
    const std::vector<qint64> sequences[] = {{200}, {1200, 300}};
    for (const auto& targets : sequences) {
        SCOPED_TRACE(targets.size());
        ASSERT_TRUE(openAndWait(player, path("tone.wav")));
        playPast(500);
        for (const qint64 targetMs : targets)
            EXPECT_LT(msToRun([&] { player.seek(targetMs); }), callBoundMs);
        const qint64 targetMs = targets.back();
        EXPECT_TRUE(player.isPlaying());
        EXPECT_EQ(player.positionMs(), targetMs);

        std::vector<qint64> seen;
        ASSERT_TRUE(waitFor(
            [&] {
                seen.push_back(player.positionMs());
                return seen.back() != targetMs;
            },
            waitBoundMs));
        for (const qint64 ms : seen) {
            EXPECT_GE(ms, targetMs);
            EXPECT_LE(ms, targetMs + landingToleranceMs);
        }
        EXPECT_TRUE(player.isPlaying());
        EXPECT_TRUE(waitFor([&] { return player.positionMs() > targetMs + 100; }, waitBoundMs));
        player.stop();
    }
}

// What the stretch before a seek posted while the window was busy (its own seek landing, its end)
// is handled only after the seek and must not undo it.
TEST_F(AudioPlayerTest, ASeekWinsOverWhatWasPostedBeforeIt) {
    constexpr qint64 targetMs = 200;
    const struct {
        const char* name;
        std::function<void(AudioPlayer&)> before;
    } cases[] = {
        {"an earlier seek landing", [](AudioPlayer& p) { p.seek(1000); }},
        {"the end", [](AudioPlayer& p) { p.seek(p.durationMs() - 50); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(openAndWait(player, path("tone.wav")));
        playPast(100);
        c.before(player);
        keepBusy();
        player.seek(targetMs);
        spin(20);
        EXPECT_TRUE(player.isPlaying());
        EXPECT_FALSE(player.atEnd());
        EXPECT_GE(player.positionMs(), targetMs);
        EXPECT_LT(player.positionMs(), targetMs + 20 + landingToleranceMs);
        player.stop();
    }
}

TEST_F(AudioPlayerTest, PauseStopAndPlayKeepThePosition) {
    ASSERT_TRUE(openAndWait(player, path("tone.wav")));
    playPast(200);

    player.pause();
    EXPECT_EQ(player.state(), State::Paused);
    const auto pausedAtMs = player.positionMs();
    spin(150);
    EXPECT_NEAR(player.positionMs(), pausedAtMs, positionToleranceMs);

    player.play(); // resumes where it paused, not from the start
    EXPECT_TRUE(player.isPlaying());
    EXPECT_GE(player.positionMs(), pausedAtMs);
    EXPECT_TRUE(waitFor([&] { return player.positionMs() > pausedAtMs + 50; }, waitBoundMs));

    player.stop();
    EXPECT_EQ(player.state(), State::Stopped);
    EXPECT_TRUE(player.isOpen());
    const auto stoppedAtMs = player.positionMs();
    EXPECT_GT(stoppedAtMs, pausedAtMs);
    player.pause(); // nothing to pause when stopped
    EXPECT_EQ(player.state(), State::Stopped);

    player.play(); // plays on from where it stopped
    EXPECT_TRUE(player.isPlaying());
    EXPECT_GE(player.positionMs(), stoppedAtMs);
    EXPECT_TRUE(waitFor([&] { return player.positionMs() > stoppedAtMs + 50; }, waitBoundMs));
}

TEST_F(AudioPlayerTest, ReportsThePositionWhilePlayingOnly) {
    constexpr int playedMs = 1000;
    ASSERT_TRUE(openAndWait(player, path("tone.wav")));
    log.clear();
    player.play();
    spin(playedMs);
    // About one report per interval, each the position at the time.
    EXPECT_GE(log.positions.size(), std::size_t(playedMs / AudioPlayer::positionIntervalMs - 2));
    for (std::size_t i = 1; i < log.positions.size(); ++i)
        EXPECT_GT(log.positions[i], log.positions[i - 1]);
    ASSERT_FALSE(log.positions.empty());
    EXPECT_NEAR(log.positions.back(), player.positionMs(),
                AudioPlayer::positionIntervalMs + landingToleranceMs);

    player.pause();
    log.clear();
    spin(2 * AudioPlayer::positionIntervalMs);
    EXPECT_TRUE(log.positions.empty());
}

TEST_F(AudioPlayerTest, PlayingToTheEndStopsThereAndPlayStartsOver) {
    ASSERT_TRUE(openAndWait(player, path("short.wav")));
    log.clear();
    player.play();
    ASSERT_TRUE(waitFor([&] { return !log.events.empty() && log.events.back() == "end"; }, waitBoundMs));
    const std::vector<std::string> expected = {"state Playing", "state Stopped", "end"};
    EXPECT_EQ(log.events, expected);
    EXPECT_TRUE(player.atEnd());
    EXPECT_EQ(player.positionMs(), player.durationMs());
    EXPECT_EQ(log.positions.back(), player.durationMs());

    player.play();
    EXPECT_TRUE(player.isPlaying());
    EXPECT_FALSE(player.atEnd());
    EXPECT_LT(player.positionMs(), shortToneMs / 2);
    EXPECT_TRUE(waitFor([&] { return player.positionMs() >= 100; }, waitBoundMs));
}

// Still, a seek to the end parks there; playing, it ends playback as the end of the medium does.
TEST_F(AudioPlayerTest, SeekToTheEndCountsAsTheEndAndPlayStartsOver) {
    for (const bool playing : {false, true}) {
        SCOPED_TRACE(playing ? "playing" : "still");
        ASSERT_TRUE(openAndWait(player, path("short.wav")));
        if (playing)
            playPast(100);
        log.clear();
        player.seek(player.durationMs());
        EXPECT_TRUE(player.atEnd());
        EXPECT_EQ(player.state(), State::Stopped);
        EXPECT_EQ(player.positionMs(), player.durationMs());
        const auto ends = std::count(log.events.begin(), log.events.end(), "end");
        EXPECT_EQ(ends, playing ? 1 : 0);

        player.play();
        EXPECT_FALSE(player.atEnd());
        EXPECT_LT(player.positionMs(), shortToneMs / 2);
        EXPECT_TRUE(waitFor([&] { return player.positionMs() >= 100; }, waitBoundMs));
        player.stop();
    }
}

TEST_F(AudioPlayerTest, UnreadableFilesReportAnErrorAndEndClosed) {
    for (const char* name : {"garbage.wav", "missing.wav"}) {
        SCOPED_TRACE(name);
        ASSERT_TRUE(openAndWait(player, path("tone.wav"))); // a failed open also closes what was open
        log.clear();
        player.open(qpath(name));
        EXPECT_EQ(player.state(), State::Opening);
        ASSERT_TRUE(waitFor([&] { return player.state() == State::Closed; }, waitBoundMs));
        spin(100); // and nothing more comes of it
        const std::vector<std::string> expected = {"state Closed", "state Opening", "state Closed",
                                                   std::string("error not opened ") + name};
        EXPECT_EQ(log.events, expected);
        EXPECT_FALSE(player.isOpen());
        EXPECT_EQ(player.durationMs(), -1);
    }
    // The player is still usable afterwards.
    ASSERT_TRUE(openAndWait(player, path("tone.wav")));
    EXPECT_NEAR(player.durationMs(), toneMs, positionToleranceMs);
}

// The window's tick and buttons may still call after a failed open: nothing happens, except that
// play tells the learner there is nothing to play.
TEST_F(AudioPlayerTest, WithNoFileOpenCallsAreIgnoredAndPlaySaysSo) {
    ASSERT_TRUE(openAndWait(player, path("tone.wav")));
    player.close();
    log.clear();
    player.pause();
    player.stop();
    player.seek(500);
    spin(100);
    EXPECT_TRUE(log.events.empty());
    EXPECT_EQ(player.state(), State::Closed);
    EXPECT_EQ(player.positionMs(), 0);
    EXPECT_EQ(player.durationMs(), -1);
    EXPECT_FALSE(player.atEnd());

    player.play();
    const std::vector<std::string> expected = {"error nothing open"};
    EXPECT_EQ(log.events, expected);
    EXPECT_EQ(player.state(), State::Closed);
}

// The program's own sink on a machine without a sound card, and a sink that cannot open at all:
// both must still play (silently), so the timeline and the repeat keep working.
TEST_F(AudioPlayerTest, PlaysWithoutAWorkingAudioOutput) {
    const std::string sinks[] = {AudioPlayer::defaultSink,
                                 "filesink location=" + path("no-such-folder") + "/out.raw"};
    for (const auto& sink : sinks) {
        SCOPED_TRACE(sink);
        AudioPlayer output(sink);
        Recorder outputLog(output);
        ASSERT_TRUE(openAndWait(output, path("tone.wav")));
        output.play();
        EXPECT_TRUE(waitFor([&] { return output.positionMs() >= 100; }, waitBoundMs));
        EXPECT_TRUE(output.isPlaying());
        for (const auto& event : outputLog.events)
            EXPECT_EQ(event.rfind("error", 0), std::string::npos) << event;
    }
}

// The output is built with the first file; one that cannot be built at all fails that file like
// any file that cannot be played, and the player stays usable for the next try.
TEST_F(AudioPlayerTest, AnOutputThatCannotBeBuiltFailsTheOpen) {
    AudioPlayer broken("no-such-element-anywhere");
    Recorder brokenLog(broken);
    EXPECT_FALSE(openAndWait(broken, path("tone.wav")));
    EXPECT_EQ(broken.state(), State::Closed);
    const std::vector<std::string> expected = {"state Opening", "state Closed", "error not opened tone.wav"};
    EXPECT_EQ(brokenLog.events, expected);
}

} // namespace

// A file the server sent reaches only the decoders of the formats the program lists, in the
// player and in the analysis; the learner's own file may use any this machine has.
TEST_F(AudioPlayerTest, ServerAudioReachesOnlyTheListedDecoders) {
    const std::string matroska = path("unlisted.mka");
    writeWithGStreamer(
        "audiotestsrc num-buffers=20 ! audio/x-raw,format=S16LE,channels=1,rate=44100 ! matroskamux",
        matroska);

    struct Case {
        std::string file;
        kb::AudioOrigin origin;
        bool plays;
    };
    const Case cases[] = {
        {path("tone.wav"), kb::AudioOrigin::Server, true},
        {matroska, kb::AudioOrigin::Server, false},
        {matroska, kb::AudioOrigin::Learner, true},
        // playbin keeps its decoding set-up from file to file; the origin still counts anew.
        {matroska, kb::AudioOrigin::Server, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file + (c.origin == kb::AudioOrigin::Server ? " from the server" : " of the learner"));
        player.open(QString::fromStdString(c.file), c.origin);
        waitFor([&] { return player.state() != State::Opening; }, waitBoundMs);
        EXPECT_EQ(player.state() == State::Stopped, c.plays);

        bool decoded = true;
        try {
            kb::EnvelopeAnalyzer::decode(QString::fromStdString(c.file), {}, {}, c.origin);
        } catch (const kb::AudioError& e) {
            decoded = false;
            // Told as a format the program does not take, not as a broken file.
            EXPECT_EQ(e.kind(), kb::AudioError::Kind::UnsupportedFormat) << e.what();
        }
        EXPECT_EQ(decoded, c.plays);
    }
}
