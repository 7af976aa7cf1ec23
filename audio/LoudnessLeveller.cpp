#include "audio/LoudnessLeveller.h"

#include "common/Error.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <memory>

#include <ebur128.h>

namespace kb {

namespace {

constexpr double kDbPerDecade = 20.0;

struct Close {
    void operator()(ebur128_state* state) const { ebur128_destroy(&state); }
};

} // namespace

LoudnessLeveller::Level LoudnessLeveller::measure(const std::vector<float>& samples, int rateHz) {
    constexpr double kNone = -std::numeric_limits<double>::infinity();
    Level level{kNone, kNone, 0.0};
    if (samples.empty() || rateHz <= 0)
        return level;
    std::unique_ptr<ebur128_state, Close> state(
        ebur128_init(1, unsigned(rateHz), EBUR128_MODE_I | EBUR128_MODE_TRUE_PEAK));
    if (!state)
        throw Error("cannot measure loudness: out of memory");
    if (ebur128_add_frames_float(state.get(), samples.data(), samples.size()) != EBUR128_SUCCESS)
        throw Error("cannot measure loudness");
    double loudness = kNone;
    double peak = 0;
    ebur128_loudness_global(state.get(), &loudness);
    ebur128_true_peak(state.get(), 0, &peak);
    level.loudnessLufs = loudness;
    level.truePeakDbtp = peak > 0 ? kDbPerDecade * std::log10(peak) : kNone;
    // -inf (nothing above the absolute gate) fails this too.
    if (!(loudness >= kQuietestLevelledLufs))
        return level;
    level.gainDb = std::min(kTargetLufs - loudness, kPeakCeilingDbtp - level.truePeakDbtp);
    return level;
}

void LoudnessLeveller::apply(std::vector<float>& samples, double gainDb) {
    if (gainDb == 0.0)
        return;
    const auto factor = float(std::pow(10.0, gainDb / kDbPerDecade));
    for (float& sample : samples)
        sample *= factor;
}

} // namespace kb
