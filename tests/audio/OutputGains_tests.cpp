/*
 * Plays a full-scale two-channel tone through the real AudioPlayer into a WAV file in real time,
 * changes the process-wide OutputVolume word once playback passes 600 ms, and then compares each
 * channel's RMS in each half with the input's. The volume word lives outside the player, so the
 * test sets it before building the player and restores full volume afterwards.
 */
#include "audio/AudioPlayer.h"
#include "audio/OutputVolume.h"

#include "PlayerWait.h"
#include "WavFixture.h"

#include <gtest/gtest.h>

#include <QtCore/QTemporaryDir>

namespace {

using kb::OutputVolume;

constexpr int toneMs = 1200;
constexpr std::int64_t switchAtMs = 600;
// The low 16 bits carry the left gain and the high 16 bits the right, as the first window's
// expectations show: 0x4000 of 65535 is about 0.2500.
constexpr std::uint32_t leftQuarter = 0xFFFF4000; // left 25 %, right full
constexpr std::uint32_t rightQuarter = 0x4000FFFF;
constexpr double quarter = 0x4000 / 65535.0;
constexpr double tolerance = 0.03;

// Renders a tone with both channels at full scale through the real player into a WAV file, in
// real time, and changes the volume word halfway: each half must carry its own left/right gains.
TEST(OutputGains, FollowTheVolumeWordPerChannelWhilePlaying) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const std::string input = dir.filePath("in.wav").toStdString();
    const std::string output = dir.filePath("out.wav").toStdString();
    kb::test::writeToneWav(input, toneMs, 2);

    OutputVolume::set(leftQuarter);
    {
        kb::AudioPlayer player(
            "audioconvert ! audio/x-raw,format=S16LE ! wavenc ! filesink sync=true location=" + output);
        ASSERT_TRUE(kb::test::openAndWait(player, input));
        player.play();
        // The first window ends at 450 ms and the second starts at 850 ms, so whatever buffer is
        // in flight when the word changes falls outside both windows.
        ASSERT_TRUE(kb::test::waitFor([&] { return player.positionMs() >= switchAtMs; }, 5000));
        OutputVolume::set(rightQuarter);
        ASSERT_TRUE(kb::test::waitFor([&] { return player.atEnd(); }, 5000));
        player.close();
    }
    // This is restored only after the player's scope has closed, because the word is global and
    // would carry over into later tests.
    OutputVolume::set(OutputVolume::fullVolume);

    const kb::test::Pcm16 in = kb::test::readPcm16Wav(input);
    const kb::test::Pcm16 out = kb::test::readPcm16Wav(output);
    ASSERT_EQ(out.channels, 2);
    // Both input channels are at full scale, so the left channel's RMS over the whole tone serves
    // as the reference for every ratio.
    const double full = kb::test::channelRms(in, 0, 0, toneMs);
    const struct {
        int fromMs;
        int toMs;
        double left;
        double right;
    } windows[] = {{50, 450, quarter, 1.0}, {850, 1150, 1.0, quarter}};
    for (const auto& w : windows) {
        SCOPED_TRACE(w.fromMs);
        EXPECT_NEAR(kb::test::channelRms(out, 0, w.fromMs, w.toMs) / full, w.left, tolerance);
        EXPECT_NEAR(kb::test::channelRms(out, 1, w.fromMs, w.toMs) / full, w.right, tolerance);
    }
}

} // namespace
