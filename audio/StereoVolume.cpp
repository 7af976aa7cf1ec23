/*
 * Reads and sets per-channel levels as bytes of the 32-bit output volume word: left in bits 8-15,
 * right in bits 24-31. Unless muted, each call first refreshes the remembered word from the
 * output, so changes made while muted alter only the word that unmuting restores.
 */
#include "audio/StereoVolume.h"

#include "audio/OutputVolume.h"
#include "audio/AudioError.h"

namespace kb {

namespace {
// Example: word 0x80004000 gives left (0x4000 >> 8) & 0xFF = 64 and right 0x80 = 128.
constexpr int leftLevelShift = 8;
constexpr int rightLevelShift = 24;
constexpr std::uint32_t leftHalf = 0x0000FFFFu;
constexpr std::uint32_t rightHalf = 0xFFFF0000u;
constexpr std::uint32_t levelMask = 0xFFu;

void checkLevel(int level, const char* message) {
    // Throws before anything changes, so a bad level leaves word and output as they were.
    if (level < 0 || level > StereoVolume::maxLevel)
        throw AudioError::outOfRange(AudioError::Kind::LevelOutOfRange, level, message);
}
} // namespace

StereoVolume::StereoVolume()
    : m_word(OutputVolume::get()) {}

int StereoVolume::leftLevel() {
    // While muted the output word is 0; the level the user expects back is the remembered one.
    if (!m_muted)
        m_word = OutputVolume::get();
    return static_cast<int>((m_word >> leftLevelShift) & levelMask);
}

int StereoVolume::rightLevel() {
    if (!m_muted)
        m_word = OutputVolume::get();
    return static_cast<int>((m_word >> rightLevelShift) & levelMask);
}

void StereoVolume::setLeftLevel(int level) {
    checkLevel(level, "Range error of the left channel [0 to 255].");
    // Keeps the right half; level 64 becomes 0x4000, clearing the left half's low byte.
    setChannel(rightHalf, static_cast<std::uint32_t>(level) << leftLevelShift);
}

void StereoVolume::setRightLevel(int level) {
    checkLevel(level, "Range error of the right channel [0 to 255].");
    setChannel(leftHalf, static_cast<std::uint32_t>(level) << rightLevelShift);
}

void StereoVolume::setChannel(std::uint32_t keptHalf, std::uint32_t levelBits) {
    // While muted only the remembered word changes; the output stays silent.
    if (!m_muted)
        m_word = OutputVolume::get();
    m_word = (m_word & keptHalf) | levelBits;
    if (!m_muted)
        OutputVolume::set(m_word);
}

void StereoVolume::setMuted(bool muted) {
    m_muted = muted;
    // Unmuting writes the remembered word, applying levels set while muted.
    OutputVolume::set(muted ? 0u : m_word);
}

} // namespace kb
