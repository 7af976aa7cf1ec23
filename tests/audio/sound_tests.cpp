/*
 * Exercises TVolume over the process-wide WaveOutVolume word, left channel in the low 16 bits and
 * right in the high 16 bits. Levels are the high byte of each half, writes replace a whole half,
 * out-of-range levels throw kb::Error and leave the word alone, and mute zeroes the output while
 * TVolume keeps the word to restore.
 */
#include "audio/sound.h"

#include "audio/WaveOutVolume.h"
#include "common/Error.h"

#include <gtest/gtest.h>

namespace {

using kb::TVolume;
using kb::WaveOutVolume;

// The volume word is process-wide; every test starts from a known word and leaves full volume.
class TVolumeTest : public ::testing::Test {
protected:
    // Being in TearDown, the reset happens after every test, failing ones included, so no test
    // inherits a muted or lowered word.
    void TearDown() override { WaveOutVolume::set(WaveOutVolume::fullVolume); }
};

TEST_F(TVolumeTest, ReadsTheHighByteOfEachChannel) {
    WaveOutVolume::set(WaveOutVolume::fullVolume);
    TVolume volume;
    EXPECT_EQ(volume.LeftVolume(), 255);
    EXPECT_EQ(volume.RightVolume(), 255);

    // Read afresh on every call while not muted: a change by anyone else shows.
    WaveOutVolume::set(0x12345678);
    // With 0x12345678 the left half is 0x5678 and the right 0x1234; their high bytes give 0x56 and
    // 0x12.
    EXPECT_EQ(volume.LeftVolume(), 0x56);
    EXPECT_EQ(volume.RightVolume(), 0x12);
}

TEST_F(TVolumeTest, WritingAChannelDropsItsLowByteAndKeepsTheOther) {
    const struct {
        bool left;
        int level;
        std::uint32_t expected;
    } cases[] = {
        {true, 0x80, 0x12348000},  {true, 0, 0x12340000},  {true, 255, 0x1234FF00},
        {false, 0x40, 0x40005678}, {false, 0, 0x00005678}, {false, 255, 0xFF005678},
    };
    for (const auto& c : cases) {
        WaveOutVolume::set(0x12345678);
        TVolume volume;
        // A right level of 0x40 turns the right half into 0x4000, clearing its old low byte 0x34,
        // while the left half 0x5678 is untouched.
        c.left ? volume.setLeftVolume(c.level) : volume.setRightVolume(c.level);
        EXPECT_EQ(WaveOutVolume::get(), c.expected) << (c.left ? "left " : "right ") << c.level;
    }
}

TEST_F(TVolumeTest, MuteSilencesAndUnmuteRestoresTheRememberedWord) {
    WaveOutVolume::set(0xAABBCCDD);
    TVolume volume;
    volume.setMute(true);
    EXPECT_TRUE(volume.Mute());
    EXPECT_EQ(WaveOutVolume::get(), 0u);
    // Muted: levels come from the remembered word, not from the silent output.
    EXPECT_EQ(volume.LeftVolume(), 0xCC);
    EXPECT_EQ(volume.RightVolume(), 0xAA);

    volume.setMute(false);
    EXPECT_FALSE(volume.Mute());
    EXPECT_EQ(WaveOutVolume::get(), 0xAABBCCDDu);
}

TEST_F(TVolumeTest, SliderMovesWhileMutedAreHeardOnlyAfterUnmute) {
    WaveOutVolume::set(WaveOutVolume::fullVolume);
    TVolume volume;
    volume.setMute(true);
    volume.setLeftVolume(100);
    volume.setRightVolume(100);
    EXPECT_EQ(WaveOutVolume::get(), 0u);
    EXPECT_EQ(volume.LeftVolume(), 100);

    volume.setMute(false);
    // 100 is 0x64, so each half of the remembered word became 0x6400; unmute writes that word out.
    EXPECT_EQ(WaveOutVolume::get(), 0x64006400u);
}

TEST_F(TVolumeTest, LevelsOutsideTheByteRangeAreRefusedAndChangeNothing) {
    const struct {
        bool left;
        int level;
        const char* text;
    } cases[] = {
        {true, -1, "Range error of the left channel [0 to 255]."},
        {true, 256, "Range error of the left channel [0 to 255]."},
        {false, -1, "Range error of the right channel [0 to 255]."},
        {false, 256, "Range error of the right channel [0 to 255]."},
    };
    for (const auto& c : cases) {
        WaveOutVolume::set(0x12345678);
        TVolume volume;
        try {
            c.left ? volume.setLeftVolume(c.level) : volume.setRightVolume(c.level);
            ADD_FAILURE() << "no error for " << c.level;
        } catch (const kb::Error& e) {
            // The message names the channel and the allowed range 0 to 255.
            EXPECT_STREQ(e.what(), c.text);
        }
        EXPECT_EQ(WaveOutVolume::get(), 0x12345678u);
    }
}

} // namespace
