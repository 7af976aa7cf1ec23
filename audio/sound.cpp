/*
 * TVolume keeps FVolume, a copy of the shared volume word, and a mute flag. Getters and setters
 * refresh the copy from WaveOutVolume unless muted, change one channel's byte, then write the word
 * back; setMute writes 0 or the remembered word.
 */
#include "audio/sound.h"

#include "audio/WaveOutVolume.h"
#include "common/Error.h"

namespace kb {

namespace {
constexpr int maxLevel = 255;
// Each level is the high byte of its channel's half, bits 8–15 and 24–31; left 200 becomes 200 <<
// 8.
constexpr int leftLevelShift = 8;
constexpr int rightLevelShift = 24;
constexpr std::uint32_t leftHalf = 0x0000FFFFu;
constexpr std::uint32_t rightHalf = 0xFFFF0000u;
constexpr std::uint32_t levelMask = 0xFFu;

void checkLevel(int level, const char* message) {
    if (level < 0 || level > maxLevel)
        throw Error(message);
}
} // namespace

TVolume::TVolume()
    : FVolume(WaveOutVolume::get()) {}

int TVolume::LeftVolume() {
    // While muted the output word is 0; the level the user expects back is the remembered one.
    if (!FIsMute)
        FVolume = WaveOutVolume::get();
    return static_cast<int>((FVolume >> leftLevelShift) & levelMask);
}

int TVolume::RightVolume() {
    if (!FIsMute)
        FVolume = WaveOutVolume::get();
    return static_cast<int>((FVolume >> rightLevelShift) & levelMask);
}

void TVolume::setLeftVolume(int level) {
    checkLevel(level, "Range error of the left channel [0 to 255].");
    // The left half is replaced whole, so its low byte becomes 0.
    setChannel(rightHalf, static_cast<std::uint32_t>(level) << leftLevelShift);
}

void TVolume::setRightVolume(int level) {
    checkLevel(level, "Range error of the right channel [0 to 255].");
    setChannel(leftHalf, static_cast<std::uint32_t>(level) << rightLevelShift);
}

void TVolume::setChannel(std::uint32_t keptHalf, std::uint32_t levelBits) {
    // While muted only the remembered word changes; the output stays silent.
    if (!FIsMute)
        FVolume = WaveOutVolume::get();
    FVolume = (FVolume & keptHalf) | levelBits;
    if (!FIsMute)
        WaveOutVolume::set(FVolume);
}

void TVolume::setMute(bool mute) {
    FIsMute = mute;
    // Unmuting writes FVolume, which holds any levels set while muted.
    WaveOutVolume::set(mute ? 0u : FVolume);
}

} // namespace kb
