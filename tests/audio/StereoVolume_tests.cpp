/*
 * Checks StereoVolume against the process-wide OutputVolume word, whose low 16 bits hold the left
 * channel and high 16 bits the right. Each test sets the word, builds a StereoVolume, then reads
 * levels or writes them and inspects the word. A level is the high byte of its channel's half, and
 * muting zeroes the output while a remembered word carries the levels.
 */
#include "audio/StereoVolume.h"

#include "audio/OutputVolume.h"
#include "common/Error.h"

#include <gtest/gtest.h>

namespace {

using kb::OutputVolume;
using kb::StereoVolume;

// The volume word is process-wide; every test starts from a known word and leaves full volume.
class StereoVolumeTest : public ::testing::Test {
protected:
    // TearDown runs after each test even when an expectation failed, so the next test never starts
    // muted or at a lowered level.
    void TearDown() override { OutputVolume::set(OutputVolume::fullVolume); }
};

TEST_F(StereoVolumeTest, ReadsTheHighByteOfEachChannel) {
    OutputVolume::set(OutputVolume::fullVolume);
    StereoVolume volume;
    EXPECT_EQ(volume.leftLevel(), 255);
    EXPECT_EQ(volume.rightLevel(), 255);

    // Read afresh on every call while not muted: a change by anyone else shows.
    OutputVolume::set(0x12345678);
    // 0x12345678 splits into the left half 0x5678 and the right half 0x1234, so the levels are
    // 0x56 and 0x12.
    EXPECT_EQ(volume.leftLevel(), 0x56);
    EXPECT_EQ(volume.rightLevel(), 0x12);
}

TEST_F(StereoVolumeTest, WritingAChannelDropsItsLowByteAndKeepsTheOther) {
    const struct {
        bool left;
        int level;
        std::uint32_t expected;
    } cases[] = {
        {true, 0x80, 0x12348000},  {true, 0, 0x12340000},  {true, 255, 0x1234FF00},
        {false, 0x40, 0x40005678}, {false, 0, 0x00005678}, {false, 255, 0xFF005678},
    };
    for (const auto& c : cases) {
        OutputVolume::set(0x12345678);
        StereoVolume volume;
        // Setting left to 0x80 makes the left half 0x8000: the old low byte 0x78 is cleared, not
        // kept, and the right half 0x1234 stays.
        c.left ? volume.setLeftLevel(c.level) : volume.setRightLevel(c.level);
        EXPECT_EQ(OutputVolume::get(), c.expected) << (c.left ? "left " : "right ") << c.level;
    }
}

TEST_F(StereoVolumeTest, MuteSilencesAndUnmuteRestoresTheRememberedWord) {
    OutputVolume::set(0xAABBCCDD);
    StereoVolume volume;
    volume.setMuted(true);
    EXPECT_TRUE(volume.isMuted());
    EXPECT_EQ(OutputVolume::get(), 0u);
    // Muted: levels come from the remembered word, not from the silent output.
    EXPECT_EQ(volume.leftLevel(), 0xCC);
    EXPECT_EQ(volume.rightLevel(), 0xAA);

    volume.setMuted(false);
    EXPECT_FALSE(volume.isMuted());
    EXPECT_EQ(OutputVolume::get(), 0xAABBCCDDu);
}

TEST_F(StereoVolumeTest, SliderMovesWhileMutedAreHeardOnlyAfterUnmute) {
    OutputVolume::set(OutputVolume::fullVolume);
    StereoVolume volume;
    volume.setMuted(true);
    volume.setLeftLevel(100);
    volume.setRightLevel(100);
    EXPECT_EQ(OutputVolume::get(), 0u);
    EXPECT_EQ(volume.leftLevel(), 100);

    volume.setMuted(false);
    // 100 is 0x64, so each half of the remembered word became 0x6400 while the output stayed 0;
    // unmute writes that word out.
    EXPECT_EQ(OutputVolume::get(), 0x64006400u);
}

TEST_F(StereoVolumeTest, LevelsOutsideTheByteRangeAreRefusedAndChangeNothing) {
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
        OutputVolume::set(0x12345678);
        StereoVolume volume;
        try {
            c.left ? volume.setLeftLevel(c.level) : volume.setRightLevel(c.level);
            // Reached only if the setter returned instead of throwing.
            ADD_FAILURE() << "no error for " << c.level;
        } catch (const kb::Error& e) {
            EXPECT_STREQ(e.what(), c.text);
        }
        EXPECT_EQ(OutputVolume::get(), 0x12345678u);
    }
}

} // namespace
