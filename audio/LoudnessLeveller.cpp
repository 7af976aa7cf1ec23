/*
 * Measures a mono clip's integrated loudness and peak with libebur128 and derives one gain that
 * brings it toward the target without pushing the peak past the ceiling. measure() reads the gated
 * loudness and then the sample peak by a plain scan. Only when the gained sample peak comes within
 * kMaxOvershootDb of the ceiling does it run a second, true-peak pass and recompute the gain from
 * it. apply() turns the gain from decibels into one factor and scales every sample by it.
 */
#include "audio/LoudnessLeveller.h"

#include "audio/AudioError.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <memory>

#include <ebur128.h>

namespace kb {

namespace {

constexpr double kDbPerDecade = 20.0;

struct Close {
    // ebur128_destroy takes the address of the state pointer, so the deleter hands it the address
    // of its own copy.
    void operator()(ebur128_state* state) const { ebur128_destroy(&state); }
};

// The integrated loudness (EBUR128_MODE_I) or the true peak, linear (EBUR128_MODE_TRUE_PEAK).
double measured(const std::vector<float>& samples, int rateHz, int mode) {
    // The state has one channel at the clip's rate, and the mode picks what it measures, so each
    // call is a separate pass over every sample.
    std::unique_ptr<ebur128_state, Close> state(ebur128_init(1, unsigned(rateHz), mode));
    if (!state)
        throw AudioError(AudioError::Kind::LoudnessNotMeasured, "cannot measure loudness: out of memory");
    if (ebur128_add_frames_float(state.get(), samples.data(), samples.size()) != EBUR128_SUCCESS)
        throw AudioError(AudioError::Kind::LoudnessNotMeasured, "cannot measure loudness");
    double value = 0;
    if (mode == EBUR128_MODE_I)
        ebur128_loudness_global(state.get(), &value);
    else
        ebur128_true_peak(state.get(), 0, &value);
    return value;
}

} // namespace

LoudnessLeveller::Level LoudnessLeveller::measure(const std::vector<float>& samples, int rateHz) {
    constexpr double kNone = -std::numeric_limits<double>::infinity();
    // An empty clip or a non-positive rate returns both levels at -inf and a gain of 0, which
    // apply() skips.
    Level level{kNone, kNone, 0.0};
    if (samples.empty() || rateHz <= 0)
        return level;
    level.loudnessLufs = measured(samples, rateHz, EBUR128_MODE_I);
    double samplePeak = 0;
    for (const float sample : samples)
        samplePeak = std::max(samplePeak, double(std::abs(sample)));
    level.peakDbfs = samplePeak > 0 ? kDbPerDecade * std::log10(samplePeak) : kNone;
    // -inf (nothing above the absolute gate) fails this too.
    if (!(level.loudnessLufs >= kQuietestLevelledLufs))
        return level;
    // The gain is the smaller of the lift to the target and the room under the ceiling. At -30
    // LUFS with a sample peak of -8 dBFS, the lift is 10 dB but the room is only 7 dB, so the gain
    // is 7. A clip louder than -20 gets a negative gain.
    level.gainDb = std::min(kTargetLufs - level.loudnessLufs, kPeakCeilingDbtp - level.peakDbfs);
    // The true peak costs five times the loudness: it is only looked for where it could matter.
    if (level.peakDbfs + level.gainDb + kMaxOvershootDb > kPeakCeilingDbtp) {
        const double truePeak = measured(samples, rateHz, EBUR128_MODE_TRUE_PEAK);
        level.peakDbfs = truePeak > 0 ? kDbPerDecade * std::log10(truePeak) : kNone;
        // The gain is recomputed with the true peak in place of the sample peak.
        level.gainDb = std::min(kTargetLufs - level.loudnessLufs, kPeakCeilingDbtp - level.peakDbfs);
    }
    return level;
}

void LoudnessLeveller::apply(std::vector<float>& samples, double gainDb) {
    // A zero gain, which is what measure() returns for clips it leaves alone, skips the pass.
    if (gainDb == 0.0)
        return;
    // For example, +6 dB gives a factor of about 1.995.
    const auto factor = float(std::pow(10.0, gainDb / kDbPerDecade));
    for (float& sample : samples)
        sample *= factor;
}

} // namespace kb
