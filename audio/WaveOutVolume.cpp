/*
 * One process-wide volume word held in an atomic with relaxed order, as no other data depends on
 * it; the gain helpers turn a channel's bits under channelMask into a share of that mask.
 */
#include "audio/WaveOutVolume.h"

#include <atomic>

namespace kb {

namespace {
std::atomic<std::uint32_t> volumeWord{WaveOutVolume::fullVolume};
} // namespace

std::uint32_t WaveOutVolume::get() {
    return volumeWord.load(std::memory_order_relaxed);
}

void WaveOutVolume::set(std::uint32_t word) {
    volumeWord.store(word, std::memory_order_relaxed);
}

double WaveOutVolume::leftGain(std::uint32_t word) {
    return static_cast<double>(word & channelMask) / channelMask;
}

double WaveOutVolume::rightGain(std::uint32_t word) {
    return static_cast<double>((word >> rightShift) & channelMask) / channelMask;
}

} // namespace kb
