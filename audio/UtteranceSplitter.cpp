#include "audio/UtteranceSplitter.h"

#include <algorithm>
#include <cmath>

namespace kb {

namespace {

constexpr double kSilenceDb = -70.0;
constexpr double kFloorPercentile = 0.10;
constexpr double kSpeechPercentile = 0.90;
// Low: a soft consonant a little above the floor still counts as speech.
constexpr double kThresholdShare = 0.25;
constexpr double kMinContrastDb = 6.0;
// The cut in a long stretch is the quietest moment over this window.
constexpr int kQuietWindowFrames = 10;

double percentile(std::vector<double> values, double share) {
    const auto at = values.begin() + std::ptrdiff_t(share * double(values.size() - 1));
    std::nth_element(values.begin(), at, values.end());
    return *at;
}

} // namespace

std::vector<Utterance> UtteranceSplitter::split(const std::vector<std::int16_t>& samples, int rateHz,
                                                std::size_t firstSample) {
    std::vector<Utterance> out;
    if (firstSample >= samples.size() || rateHz <= 0)
        return out;
    const std::size_t frameSamples = std::size_t(rateHz) * kFrameMs / 1000;
    const std::size_t frames = (samples.size() - firstSample + frameSamples - 1) / frameSamples;
    std::vector<double> levelDb(frames);
    for (std::size_t f = 0; f < frames; ++f) {
        const std::size_t from = firstSample + f * frameSamples;
        const std::size_t to = std::min(samples.size(), from + frameSamples);
        double sum = 0;
        for (std::size_t i = from; i < to; ++i)
            sum += double(samples[i]) * double(samples[i]);
        const double rms = std::sqrt(sum / double(std::max<std::size_t>(1, to - from))) / 32768.0;
        levelDb[f] = 20.0 * std::log10(std::max(rms, 1e-9));
    }
    const double floorDb = percentile(levelDb, kFloorPercentile);
    const double speechDb = percentile(levelDb, kSpeechPercentile);
    std::vector<bool> loud(frames, true);
    if (speechDb - floorDb >= kMinContrastDb) {
        const double threshold = std::max(kSilenceDb, floorDb + kThresholdShare * (speechDb - floorDb));
        for (std::size_t f = 0; f < frames; ++f)
            loud[f] = levelDb[f] > threshold;
    } else if (speechDb < kSilenceDb) {
        return out;
    }

    // Stretches of loud frames joined across gaps shorter than a pause.
    const std::size_t minPause = kMinPauseMs / kFrameMs;
    const std::size_t margin = kMarginMs / kFrameMs;
    std::vector<std::pair<std::size_t, std::size_t>> stretches;
    for (std::size_t f = 0; f < frames;) {
        if (!loud[f]) {
            ++f;
            continue;
        }
        std::size_t end = f;
        while (end < frames && loud[end])
            ++end;
        if (!stretches.empty() && f - stretches.back().second < minPause)
            stretches.back().second = end;
        else
            stretches.emplace_back(f, end);
        f = end;
    }

    const std::size_t maxFrames = kMaxUtteranceMs / kFrameMs;
    const std::size_t minFrames = kMinUtteranceMs / kFrameMs;
    auto emit = [&](std::size_t from, std::size_t to) {
        out.push_back(
            {firstSample + from * frameSamples, std::min(samples.size(), firstSample + to * frameSamples)});
    };
    for (std::size_t s = 0; s < stretches.size(); ++s) {
        // Margins reach at most halfway into the pauses, so neighbours never overlap.
        const std::size_t previousEnd = s > 0 ? stretches[s - 1].second : 0;
        const std::size_t nextStart = s + 1 < stretches.size() ? stretches[s + 1].first : frames;
        std::size_t from = stretches[s].first - std::min(margin, (stretches[s].first - previousEnd) / 2);
        const std::size_t to =
            std::min(frames, stretches[s].second + std::min(margin, (nextStart - stretches[s].second) / 2));
        while (to - from > maxFrames) {
            // The quietest window between the shortest and the longest length allowed.
            std::size_t cut = from + maxFrames;
            double quietest = 1e9;
            for (std::size_t f = from + minFrames; f + kQuietWindowFrames <= from + maxFrames; ++f) {
                double sum = 0;
                for (std::size_t k = 0; k < kQuietWindowFrames; ++k)
                    sum += levelDb[f + k];
                if (sum < quietest) {
                    quietest = sum;
                    cut = f + kQuietWindowFrames / 2;
                }
            }
            emit(from, cut);
            from = cut;
        }
        emit(from, to);
    }
    return out;
}

} // namespace kb
