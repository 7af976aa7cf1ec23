/*
 * Tests a GStreamer-backed media device whose calls act at once: open throws when a file cannot be
 * played, and length, position, at-end and playing read back right after each call. The suite
 * writes its WAV files once into a temporary folder, and each test gets a fresh device on a silent
 * sink. The tests pin down how play, pause, resume, stop and seeking work together, and that with
 * nothing open the transport calls and lengthMs throw while positionMs reads zero.
 */
#include "audio/GstMediaDevice.h"

#include "WavFixture.h"
#include "common/Error.h"

#include <functional>
#include <memory>

#include <gtest/gtest.h>

#include <QtCore/QTemporaryDir>

namespace {

using kb::GstMediaDevice;
using kb::test::spin;
using kb::test::waitFor;

// The fakesink drops the audio, but sync=true makes it take buffers at the clock's pace, so the
// position moves in real time without a sound card.
constexpr char silentSink[] = "fakesink sync=true";
constexpr int toneMs = 1500;
constexpr int shortToneMs = 600;
// Allowed gap between a read-back length or still position and the value expected.
constexpr int positionToleranceMs = 5;
constexpr int waitBoundMs = 5000;
// Article audio files keep the server's names; the path must survive the trip into a URI.
constexpr char namedInChinese[] = "第1课 听力#1.wav";

class GstMediaDeviceTest : public ::testing::Test {
protected:
    // Runs once before all tests, so every test reads the same files.
    static void SetUpTestSuite() {
        dir = std::make_unique<QTemporaryDir>();
        ASSERT_TRUE(dir->isValid());
        kb::test::writeToneWav(path("tone.wav"), toneMs, 2);
        kb::test::writeToneWav(path(namedInChinese), toneMs, 2);
        kb::test::writeToneWav(path("short.wav"), shortToneMs, 1);
        // 4096 copies of one byte with no WAV header, so no decoder takes it.
        kb::test::writeBytes(path("garbage.wav"), std::string(4096, '\x5a'));
    }
    static void TearDownTestSuite() { dir.reset(); }
    static std::string path(const char* name) { return dir->filePath(name).toStdString(); }

    static std::unique_ptr<QTemporaryDir> dir;
    // gtest builds a new fixture for each test, so no test inherits another's open file or
    // position.
    GstMediaDevice device{silentSink};
};
std::unique_ptr<QTemporaryDir> GstMediaDeviceTest::dir;

TEST_F(GstMediaDeviceTest, OpensStandingStillAtTheStartWithTheFileLength) {
    device.open(path(namedInChinese));
    EXPECT_TRUE(device.isOpen());
    EXPECT_NEAR(device.lengthMs(), toneMs, positionToleranceMs);
    EXPECT_EQ(device.positionMs(), 0);
    EXPECT_FALSE(device.isPlaying());
    EXPECT_FALSE(device.atEnd());
}

TEST_F(GstMediaDeviceTest, SeekStandsStillUntilPlay) {
    device.open(path("tone.wav"));
    device.setPositionMs(700);
    EXPECT_NEAR(device.positionMs(), 700, positionToleranceMs);
    spin(200);
    EXPECT_NEAR(device.positionMs(), 700, positionToleranceMs);
    EXPECT_FALSE(device.isPlaying());

    device.play();
    EXPECT_TRUE(device.isPlaying());
    EXPECT_TRUE(waitFor([&] { return device.positionMs() >= 800; }, waitBoundMs));

    // A seek while playing also leaves the device standing still.
    device.setPositionMs(200);
    EXPECT_FALSE(device.isPlaying());
    spin(100);
    EXPECT_NEAR(device.positionMs(), 200, positionToleranceMs);
}

TEST_F(GstMediaDeviceTest, PauseTogglesAndStopKeepsThePosition) {
    device.open(path("tone.wav"));
    device.play();
    ASSERT_TRUE(waitFor([&] { return device.positionMs() >= 200; }, waitBoundMs));

    device.pause();
    EXPECT_FALSE(device.isPlaying());
    const auto pausedAtMs = device.positionMs();
    spin(150);
    EXPECT_NEAR(device.positionMs(), pausedAtMs, positionToleranceMs);

    // A pause while paused resumes, so the same call toggles.
    device.pause(); // a second pause resumes where it paused, not from the start
    EXPECT_TRUE(device.isPlaying());
    EXPECT_TRUE(waitFor([&] { return device.positionMs() > pausedAtMs + 50; }, waitBoundMs));
    EXPECT_GE(device.positionMs(), pausedAtMs);

    device.stop();
    EXPECT_FALSE(device.isPlaying());
    EXPECT_TRUE(device.isOpen());
    const auto stoppedAtMs = device.positionMs();
    EXPECT_GT(stoppedAtMs, pausedAtMs);
    device.pause(); // nothing to pause or resume when stopped
    EXPECT_FALSE(device.isPlaying());

    // Unlike pause, resume on a stopped device starts playback.
    device.resume(); // resume on a stopped device plays on from where it stopped
    EXPECT_TRUE(device.isPlaying());
    EXPECT_TRUE(waitFor([&] { return device.positionMs() > stoppedAtMs + 50; }, waitBoundMs));

    device.pause();
    const auto pausedAgainMs = device.positionMs();
    device.resume();
    EXPECT_TRUE(device.isPlaying());
    EXPECT_GE(device.positionMs(), pausedAgainMs);
}

TEST_F(GstMediaDeviceTest, PlayingToTheEndStopsThereAndPlayStartsOver) {
    device.open(path("short.wav"));
    device.play();
    ASSERT_TRUE(waitFor([&] { return device.atEnd(); }, waitBoundMs));
    EXPECT_FALSE(device.isPlaying());
    // At the end the position equals the length exactly, not within the tolerance.
    EXPECT_EQ(device.positionMs(), device.lengthMs());

    device.play();
    EXPECT_TRUE(device.isPlaying());
    EXPECT_FALSE(device.atEnd());
    EXPECT_LT(device.positionMs(), shortToneMs / 2);
    EXPECT_TRUE(waitFor([&] { return device.positionMs() >= 100; }, waitBoundMs));
}

TEST_F(GstMediaDeviceTest, SeekToTheEndCountsAsTheEndAndPlayStartsOver) {
    device.open(path("short.wav"));
    // A seek to the length counts as the end without any playback.
    device.setPositionMs(device.lengthMs());
    EXPECT_TRUE(device.atEnd());
    EXPECT_EQ(device.positionMs(), device.lengthMs());

    device.play();
    EXPECT_FALSE(device.atEnd());
    EXPECT_LT(device.positionMs(), shortToneMs / 2);
}

TEST_F(GstMediaDeviceTest, UnreadableFilesThrowAndLeaveNothingOpen) {
    for (const char* name : {"garbage.wav", "missing.wav"}) {
        SCOPED_TRACE(name);
        // Opening a good file first is what lets the test see that the failed open also leaves
        // that one closed.
        device.open(path("tone.wav")); // a failed open must also close what was open before
        try {
            device.open(path(name));
            ADD_FAILURE() << "opened";
        } catch (const kb::Error& e) {
            EXPECT_STRNE(e.what(), "");
        }
        EXPECT_FALSE(device.isOpen());
        try {
            device.play();
            ADD_FAILURE() << "played";
        } catch (const kb::Error& e) {
            // After a failed open, play throws the same fixed message as with nothing ever opened.
            EXPECT_STREQ(e.what(), "No MCI device open");
        }
    }
    // The device is still usable afterwards.
    device.open(path("tone.wav"));
    EXPECT_NEAR(device.lengthMs(), toneMs, positionToleranceMs);
}

TEST_F(GstMediaDeviceTest, WithNoFileOpenTransportThrowsAndPositionIsZero) {
    // Each call here must throw with nothing open; the reads and the seek after the loop must not.
    const std::pair<const char*, std::function<void()>> operations[] = {
        {"play", [&] { device.play(); }},         {"pause", [&] { device.pause(); }},
        {"resume", [&] { device.resume(); }},     {"stop", [&] { device.stop(); }},
        {"lengthMs", [&] { device.lengthMs(); }},
    };
    device.open(path("tone.wav"));
    device.close();
    for (const auto& [name, operation] : operations) {
        try {
            operation();
            ADD_FAILURE() << name << " did not throw";
        } catch (const kb::Error& e) {
            EXPECT_STREQ(e.what(), "No MCI device open") << name;
        }
    }
    // A seek with nothing open is ignored: the position still reads 0.
    device.setPositionMs(500);
    EXPECT_EQ(device.positionMs(), 0);
    EXPECT_FALSE(device.isPlaying());
    EXPECT_FALSE(device.atEnd());
}

// The program's own sink on a machine without a sound card, and a sink that cannot open at all:
// both must still play (silently), so the timeline and the repeat keep working.
TEST_F(GstMediaDeviceTest, PlaysWithoutAWorkingAudioOutput) {
    const std::string sinks[] = {GstMediaDevice::defaultSink,
                                 "filesink location=" + path("no-such-folder") + "/out.raw"};
    for (const auto& sink : sinks) {
        SCOPED_TRACE(sink);
        // A device of its own for each sink, apart from the fixture's silent one.
        GstMediaDevice player(sink);
        player.open(path("tone.wav"));
        player.play();
        EXPECT_TRUE(waitFor([&] { return player.positionMs() >= 100; }, waitBoundMs));
        EXPECT_TRUE(player.isPlaying());
    }
}

} // namespace
