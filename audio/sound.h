#pragma once

#include <cstdint>

namespace kb {

// The wave-out volume as the window sees it: a level of 0 to 255 per channel, kept in the high
// byte of each channel's half of the volume word, and a mute that silences the output while
// remembering the word to restore.
class TVolume {
public:
    TVolume();

    int LeftVolume();
    void setLeftVolume(int level);
    int RightVolume();
    void setRightVolume(int level);

    bool Mute() const { return FIsMute; }
    void setMute(bool mute);

private:
    // Keeps the other channel's half of the word and puts this channel's level bits in.
    void setChannel(std::uint32_t keptHalf, std::uint32_t levelBits);

    std::uint32_t FVolume = 0;
    bool FIsMute = false;
};

} // namespace kb
