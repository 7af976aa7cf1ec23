#pragma once

#include <cstdint>

namespace kb {

// The output volume as the window's sliders see it: a level of 0 to 255 per channel, kept in the
// high byte of each channel's half of the volume word, and a mute that silences the output while
// remembering the word to restore.
class StereoVolume {
public:
    static constexpr int maxLevel = 255;

    StereoVolume();

    // Reading a level while not muted also takes the current output word as the one to remember.
    int leftLevel();
    void setLeftLevel(int level);
    int rightLevel();
    void setRightLevel(int level);

    bool isMuted() const { return m_muted; }
    void setMuted(bool muted);

private:
    // Keeps the other channel's half of the word and puts this channel's level bits in.
    void setChannel(std::uint32_t keptHalf, std::uint32_t levelBits);

    std::uint32_t m_word = 0;
    bool m_muted = false;
};

} // namespace kb
