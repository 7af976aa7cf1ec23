#include "audio/SentenceFinder.h"

#include <algorithm>
#include <cmath>

namespace kb {

namespace {

// Below this nothing is heard at all: a file of it has no sentence.
constexpr double kSilenceDb = -60.0;
// Frames are clamped here, so digital silence is a number.
constexpr double kBottomDb = -120.0;
// Speech must stand this far above the floor before pauses mean anything; a recording with
// less contrast (steady noise, one long tone) is one sentence.
constexpr double kMinContrastDb = 6.0;
constexpr double kFloorPercentile = 0.10;
constexpr double kSpeechPercentile = 0.90;
// The level is averaged (as power) over this much around each frame, so the flicker of noise
// and the gaps between a word's sounds do not count.
constexpr int kSmoothMs = 100;
// The noise floor is the low percentile of the smoothed level this far either side of a frame,
// worked out every kFloorStepMs: long enough to take in a pause, short enough to follow noise
// that comes and goes.
constexpr int kFloorWindowMs = 3000;
constexpr int kFloorStepMs = 100;
constexpr double kHistogramBinDb = 0.5;
// Hysteresis, as shares of the way from the floor to speech (each at least the dB beside it):
// speech is where the level is clearly above the floor (high); its edges reach out to where it is
// near the floor again (low). High sits well up, since music and other voices swell in a pause
// almost as loud as the speech over them.
constexpr double kHighShare = 0.6;
constexpr double kHighMinDb = 6.0;
constexpr double kLowShare = 0.2;
constexpr double kLowMinDb = 3.0;
// How far the edges reach out from the clear part: speech rises quickly and fades slowly. So far
// and no farther, so a swell of noise just before or after a sentence does not fill the pause.
constexpr int kMaxRiseMs = 150;
constexpr int kMaxFallMs = 300;
// Shorter clear bursts are clicks and beats, not words.
constexpr int kMinClearMs = 30;
// The first sound is found on the raw frames, through dips this short (a stop's closure).
constexpr int kMaxDipMs = 30;
// A floor closer to speech than this makes no sense (a near-silent file); farther is no help.
constexpr double kMaxContrastDb = 60.0;

double toDb(double power) {
    return std::max(kBottomDb, 10.0 * std::log10(std::max(power, 1e-30)));
}

double percentile(std::vector<double> values, double share) {
    const auto at = values.begin() + std::ptrdiff_t(share * double(values.size() - 1));
    std::nth_element(values.begin(), at, values.end());
    return *at;
}

// The level in dB, each frame averaged with its neighbours.
std::vector<double> smoothed(const std::vector<float>& envelope, std::size_t halfWidth) {
    std::vector<double> power(envelope.size());
    std::transform(envelope.begin(), envelope.end(), power.begin(),
                   [](float v) { return double(v) * double(v); });
    std::vector<double> out(envelope.size());
    double sum = 0;
    std::size_t first = 0; // the window is [first, end)
    std::size_t end = 0;
    for (std::size_t i = 0; i < power.size(); ++i) {
        for (; end < power.size() && end <= i + halfWidth; ++end)
            sum += power[end];
        for (; first + halfWidth < i; ++first)
            sum -= power[first];
        out[i] = toDb(std::max(sum, 0.0) / double(end - first));
    }
    return out;
}

// The kFloorPercentile of db over the window around each frame, through a histogram that slides
// along: a fixed cost per frame, so an hour of audio takes milliseconds.
std::vector<double> trackedFloor(const std::vector<double>& db, int frameMs) {
    const auto bins = std::size_t(-kBottomDb / kHistogramBinDb) + 1;
    const auto binOf = [&](double value) {
        return std::min(bins - 1, std::size_t(std::max(0.0, (value - kBottomDb) / kHistogramBinDb)));
    };
    const auto halfWidth = std::size_t(kFloorWindowMs / frameMs);
    const auto step = std::size_t(std::max(1, kFloorStepMs / frameMs));
    std::vector<std::size_t> counts(bins, 0);
    std::size_t counted = 0;
    std::size_t first = 0;
    std::size_t end = 0;
    std::vector<double> floor(db.size());
    for (std::size_t at = 0; at < db.size(); at += step) {
        for (; end < db.size() && end <= at + halfWidth; ++end, ++counted)
            ++counts[binOf(db[end])];
        for (; first + halfWidth < at; ++first, --counted)
            --counts[binOf(db[first])];
        const auto wanted = std::size_t(kFloorPercentile * double(counted));
        std::size_t bin = 0;
        for (std::size_t below = 0; bin + 1 < bins && below + counts[bin] <= wanted; ++bin)
            below += counts[bin];
        std::fill(floor.begin() + std::ptrdiff_t(at),
                  floor.begin() + std::ptrdiff_t(std::min(db.size(), at + step)),
                  kBottomDb + (double(bin) + 0.5) * kHistogramBinDb);
    }
    return floor;
}

struct Span {
    std::size_t first = 0; // first loud frame
    std::size_t end = 0;   // one past the last loud frame
};

} // namespace

std::vector<Sentence> SentenceFinder::find(const std::vector<float>& envelope, int frameMs) {
    if (envelope.empty())
        return {};
    std::vector<double> raw(envelope.size());
    std::transform(envelope.begin(), envelope.end(), raw.begin(),
                   [](float v) { return toDb(double(v) * double(v)); });
    const std::vector<double> level = smoothed(envelope, std::size_t(kSmoothMs / 2 / frameMs));
    const double speech = percentile(level, kSpeechPercentile);
    const auto totalMs = std::int64_t(envelope.size()) * frameMs;
    if (speech < kSilenceDb)
        return {};
    if (speech - percentile(level, kFloorPercentile) < kMinContrastDb)
        return {{0, totalMs}};
    std::vector<double> floor = trackedFloor(level, frameMs);
    std::vector<double> low(level.size());
    std::vector<double> high(level.size());
    for (std::size_t i = 0; i < level.size(); ++i) {
        const double contrast = std::clamp(speech - floor[i], 0.0, kMaxContrastDb);
        const double bottom = speech - contrast;
        low[i] = bottom + std::max(kLowMinDb, kLowShare * contrast);
        high[i] = bottom + std::max(kHighMinDb, kHighShare * contrast);
    }

    // Speech is where the level is clearly above the floor (above high), widened to where it
    // rose from and fell back to near the floor (low) -- but only so far, so a swell of music or
    // noise beside a sentence does not fill the pause. The edges are then moved to the raw
    // frames, which the smoothing blurs. A burst too short to be a word is no speech.
    const auto rise = std::size_t(kMaxRiseMs / frameMs);
    const auto fall = std::size_t(kMaxFallMs / frameMs);
    const auto minClear = std::size_t(kMinClearMs / frameMs);
    const auto dip = std::size_t(std::max(1, kMaxDipMs / frameMs));
    std::vector<Span> found;
    for (std::size_t i = 0; i < level.size();) {
        if (level[i] <= high[i]) {
            ++i;
            continue;
        }
        std::size_t clearEnd = i;
        while (clearEnd < level.size() && level[clearEnd] > high[clearEnd])
            ++clearEnd;
        const std::size_t previousEnd = found.empty() ? 0 : found.back().end;
        const std::size_t firstAllowed = std::max(previousEnd, i > rise ? i - rise : 0);
        const std::size_t endAllowed = std::min(level.size(), clearEnd + fall);
        // From a raw frame of the clear stretch out to the last raw frame above low, over dips
        // shorter than a stop's closure.
        std::size_t first = i;
        while (first + 1 < clearEnd && raw[first] <= low[first])
            ++first;
        for (bool further = true; further;) {
            further = false;
            for (std::size_t back = 1; back <= dip && first >= firstAllowed + back; ++back)
                if (raw[first - back] > low[first - back]) {
                    first -= back;
                    further = true;
                    break;
                }
        }
        // The end is generous: a sentence's last sounds fade, and a pause found inside one costs
        // the learner more than a pause a little short.
        std::size_t end = clearEnd;
        while (end < endAllowed && level[end] > low[end])
            ++end;
        while (end > first + 1 && raw[end - 1] <= low[end - 1])
            --end;
        if (clearEnd - i >= minClear)
            found.push_back({first, end});
        i = clearEnd;
    }
    // Gaps shorter than a pause are closed.
    const auto minPauseFrames = std::size_t(kMinPauseMs / frameMs);
    std::vector<Span> spans;
    for (const Span& span : found) {
        if (!spans.empty() && span.first < spans.back().end + minPauseFrames)
            spans.back().end = std::max(spans.back().end, span.end);
        else
            spans.push_back(span);
    }
    // A sentence too short to practise joins the neighbour it is closer to: a word cut off by
    // a long breath ("kilos, ... please.") belongs with what it ends.
    const auto minSentenceFrames = std::size_t(kMinSentenceMs / frameMs);
    for (std::size_t i = 0; i < spans.size() && spans.size() > 1;) {
        if (spans[i].end - spans[i].first >= minSentenceFrames) {
            ++i;
            continue;
        }
        const bool hasNext = i + 1 < spans.size();
        const bool toPrevious =
            i > 0 && (!hasNext || spans[i].first - spans[i - 1].end <= spans[i + 1].first - spans[i].end);
        if (toPrevious) {
            spans[i - 1].end = spans[i].end;
            spans.erase(spans.begin() + std::ptrdiff_t(i));
            --i; // the joined one may now be long enough, or still too short
        } else {
            spans[i + 1].first = spans[i].first;
            spans.erase(spans.begin() + std::ptrdiff_t(i));
        }
    }

    std::vector<Sentence> sentences;
    for (std::size_t i = 0; i < spans.size(); ++i) {
        const std::int64_t onsetMs = std::int64_t(spans[i].first) * frameMs;
        const std::int64_t lastMs = std::int64_t(spans[i].end) * frameMs;
        const std::int64_t previousEnd = sentences.empty() ? 0 : sentences.back().endMs;
        const std::int64_t start = std::max(previousEnd, onsetMs - kLeadMs);
        const std::int64_t end = i + 1 < spans.size()
                                     ? (lastMs + std::int64_t(spans[i + 1].first) * frameMs) / 2
                                     : std::min(totalMs, lastMs + kMinPauseMs / 2);
        sentences.push_back({start, end});
    }
    return sentences;
}

} // namespace kb
