#pragma once

#include <cstdint>
#include <vector>

namespace kb {

// Puts a word's start, as the recogniser gives it after a silence, on the first sound: the
// recogniser's frames are 10 ms, and it lets a word take in a little of the quiet before it or
// begin after a soft first consonant. The first sound is where the loudness, rising to the
// word's first peak, leaves the floor of the quiet before it.
class OnsetFinder {
public:
    static constexpr int kFrameMs = 5;
    // The first sound is looked for this far either side of the recogniser's start.
    static constexpr std::int64_t kReachMs = 150;

    // roughMs: the recogniser's start; notBeforeMs: the end of the word before. Returns roughMs
    // when no clear rise is found near it.
    static std::int64_t find(const std::vector<std::int16_t>& samples, int rateHz, std::int64_t roughMs,
                             std::int64_t notBeforeMs);
};

} // namespace kb
