/*
 * Keeps the volume word in one relaxed atomic and splits it into channel gains by mask and shift.
 */
#include "audio/OutputVolume.h"

#include <atomic>

namespace kb {

namespace {
std::atomic<std::uint32_t> volumeWord{OutputVolume::fullVolume};
} // namespace

std::uint32_t OutputVolume::get() {
    return volumeWord.load(std::memory_order_relaxed);
}

void OutputVolume::set(std::uint32_t word) {
    volumeWord.store(word, std::memory_order_relaxed);
}

double OutputVolume::leftGain(std::uint32_t word) {
    return static_cast<double>(word & channelMask) / channelMask;
}

double OutputVolume::rightGain(std::uint32_t word) {
    // E.g. 0x8000FFFF gives a right gain of 0x8000 / 0xFFFF, just over 0.5.
    return static_cast<double>((word >> rightShift) & channelMask) / channelMask;
}

} // namespace kb
