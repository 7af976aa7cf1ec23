#pragma once

#include <cstdint>

namespace kb {

// The process-wide output volume word every player follows: left channel gain in bits 0 to 15,
// right channel in bits 16 to 31, each 0 (silent) to 0xFFFF (full). Safe to use from any thread;
// playing players pick up a change with the next block of audio they process.
class OutputVolume {
public:
    static constexpr std::uint32_t fullVolume = 0xFFFFFFFFu;
    static constexpr std::uint32_t channelMask = 0xFFFFu;
    static constexpr int rightShift = 16;

    static std::uint32_t get();
    static void set(std::uint32_t word);

    // Linear gains 0.0 to 1.0 of the two channels of a word.
    static double leftGain(std::uint32_t word);
    static double rightGain(std::uint32_t word);
};

} // namespace kb
