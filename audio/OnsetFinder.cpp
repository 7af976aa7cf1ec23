#include "audio/OnsetFinder.h"

#include <algorithm>
#include <cmath>

namespace kb {

namespace {

// How far back the floor is measured, and how far on the peak.
constexpr std::int64_t kFloorSpanMs = 300;
constexpr std::int64_t kPeakSpanMs = 250;
// Less rise than this over the floor is no clear start (noise as loud as the word).
constexpr double kMinRiseDb = 8.0;
// The start is where the loudness is this share of the way from the floor to the peak, and at
// least kMinStepDb over the floor.
constexpr double kRiseShare = 0.2;
constexpr double kMinStepDb = 5.0;
// Dips this short inside a word (a stop's closure) do not end the walk back.
constexpr int kMaxDipFrames = 3;
constexpr double kFloorPercentile = 0.3;
constexpr std::size_t kSmoothFrames = 3;

} // namespace

std::int64_t OnsetFinder::find(const std::vector<std::int16_t>& samples, int rateHz, std::int64_t roughMs,
                               std::int64_t notBeforeMs) {
    const std::int64_t frameSamples = std::int64_t(rateHz) * kFrameMs / 1000;
    const std::int64_t totalFrames = std::int64_t(samples.size()) / std::max<std::int64_t>(1, frameSamples);
    auto frameOf = [&](std::int64_t ms) { return std::clamp<std::int64_t>(ms / kFrameMs, 0, totalFrames); };
    const std::int64_t lowest = frameOf(std::max(notBeforeMs, roughMs - kFloorSpanMs));
    const std::int64_t highest = frameOf(roughMs + kPeakSpanMs);
    const std::int64_t rough = frameOf(roughMs);
    if (highest - lowest < 4 || rough >= highest)
        return roughMs;
    std::vector<double> power(std::size_t(highest - lowest));
    for (std::int64_t f = lowest; f < highest; ++f) {
        double sum = 0;
        for (std::int64_t i = f * frameSamples; i < (f + 1) * frameSamples; ++i)
            sum += double(samples[std::size_t(i)]) * double(samples[std::size_t(i)]);
        power[std::size_t(f - lowest)] = sum / double(frameSamples);
    }
    // Smoothed over a few frames, so noise flickering over the threshold is not taken for a start.
    std::vector<double> levelDb(power.size());
    for (std::size_t f = 0; f < power.size(); ++f) {
        double sum = 0;
        std::size_t count = 0;
        for (std::size_t k = f >= kSmoothFrames / 2 ? f - kSmoothFrames / 2 : 0;
             k < std::min(power.size(), f + kSmoothFrames / 2 + 1); ++k, ++count)
            sum += power[k];
        levelDb[f] = 10.0 * std::log10(std::max(sum / double(count), 1e-3));
    }
    const auto at = [&](std::int64_t frame) { return levelDb[std::size_t(frame - lowest)]; };
    // The floor from the quiet before the recogniser's start (or, with none, the quietest frames).
    const std::int64_t floorEnd = std::max(rough, lowest + 4);
    std::vector<double> quiet(levelDb.begin(), levelDb.begin() + (floorEnd - lowest));
    const auto floorAt = quiet.begin() + std::ptrdiff_t(kFloorPercentile * double(quiet.size() - 1));
    std::nth_element(quiet.begin(), floorAt, quiet.end());
    const double floorDb = *floorAt;
    std::int64_t peak = rough;
    for (std::int64_t f = rough; f < highest; ++f) {
        if (at(f) > at(peak))
            peak = f;
    }
    const double riseDb = at(peak) - floorDb;
    if (riseDb < kMinRiseDb)
        return roughMs;
    const double thresholdDb = floorDb + std::max(kMinStepDb, kRiseShare * riseDb);
    // Back from the peak while the sound lasts.
    std::int64_t onset = peak;
    int dip = 0;
    for (std::int64_t f = peak; f >= lowest; --f) {
        if (at(f) > thresholdDb) {
            onset = f;
            dip = 0;
        } else if (++dip > kMaxDipFrames) {
            break;
        }
    }
    const std::int64_t onsetMs = onset * kFrameMs;
    if (std::abs(onsetMs - roughMs) > kReachMs || onsetMs < notBeforeMs)
        return roughMs;
    return onsetMs;
}

} // namespace kb
