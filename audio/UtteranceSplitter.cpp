/*
 * Cuts a stream of 16-bit samples into utterances at its pauses. add() passes over samples before
 * firstSample, keeps the rest, and closes each run of m_frameSamples samples into a frame that
 * measureFrame turns into a dB level. Once the head is in, or at finish(), decide() picks a mode
 * and threshold from the floor and speech percentiles. judgePending() then judges every waiting
 * frame in order: judge() opens, extends and closes stretches, cutWhileLonger() splits long ones,
 * handOn() copies samples to the sink, and forgetBefore() drops what no later step reads. After
 * finish() both add() and finish() do nothing.
 */
#include "audio/UtteranceSplitter.h"

#include <algorithm>
#include <cmath>

namespace kb {

namespace {

// Lowest threshold allowed; when the contrast is too small, a speech level below it makes the
// whole recording quiet.
constexpr double kSilenceDb = -70.0;
constexpr double kFloorPercentile = 0.10;
constexpr double kSpeechPercentile = 0.90;
// Low: a soft consonant a little above the floor still counts as speech.
constexpr double kThresholdShare = 0.25;
// A smaller spread between floor and speech gives no usable threshold, so every frame is judged
// alike.
constexpr double kMinContrastDb = 6.0;
// The cut in a long stretch is the quietest moment over this window.
constexpr std::size_t kQuietWindowFrames = 10;
// Frame levels run from kLowestDb (digital silence) to 0 dB (full scale); past the head they
// are counted in bins this wide, and the threshold is looked at again every second.
constexpr double kLowestDb = -180.0;
constexpr double kBinDb = 0.1;
// Covers -180 dB to 0 dB with spare room at the top; measureFrame clamps anything outside into the
// end bins.
constexpr std::size_t kBins = std::size_t(-kLowestDb / kBinDb) + 2;
constexpr std::size_t kRefreshFrames = 1000 / UtteranceSplitter::kFrameMs;
// Dividing the RMS by this puts a full-scale signal near 0 dB.
constexpr double kFullScale = 32768.0;

// Copies the levels and selects rank floor(share * (n - 1)); for 30000 levels and share 0.10 that
// is rank 2999.
double exactPercentile(const std::deque<double>& levels, double share) {
    std::vector<double> values(levels.begin(), levels.end());
    const auto at = values.begin() + std::ptrdiff_t(share * double(values.size() - 1));
    std::nth_element(values.begin(), at, values.end());
    return *at;
}

} // namespace

// At 16000 Hz a frame is 160 samples; a rate of 0 or below gives 0, and add and finish then do
// nothing.
UtteranceSplitter::UtteranceSplitter(int rateHz, Sink sink, std::size_t firstSample)
    : m_rateHz(rateHz)
    , m_frameSamples(std::size_t(std::max(rateHz, 0)) * kFrameMs / 1000)
    , m_sink(std::move(sink))
    , m_firstSample(firstSample)
    , m_keptFrom(firstSample)
    , m_histogram(kBins) {}

void UtteranceSplitter::add(const std::int16_t* samples, std::size_t count) {
    if (m_frameSamples == 0 || m_finished)
        return;
    // How many of these samples still lie before firstSample: with firstSample 1000, 800 added and
    // count 500, skip is 200 and 300 are kept.
    const std::size_t skip = std::min(count, m_firstSample - std::min(m_firstSample, m_added));
    // Counts skipped samples too, since samplesAdded reports everything handed in.
    m_added += count;
    samples += skip;
    count -= skip;
    m_kept.insert(m_kept.end(), samples, samples + count);
    for (std::size_t i = 0; i < count; ++i) {
        m_partialSum += double(samples[i]) * double(samples[i]);
        // A frame left unfinished carries its sum and count into the next call.
        if (++m_partialCount == m_frameSamples) {
            measureFrame(m_partialSum, m_partialCount);
            m_partialSum = 0;
            m_partialCount = 0;
        }
    }
}

void UtteranceSplitter::finish() {
    if (m_frameSamples == 0 || m_finished)
        return;
    // The trailing short frame is averaged over its own count, so it is not made to sound quieter.
    if (m_partialCount > 0)
        measureFrame(m_partialSum, m_partialCount);
    m_finished = true;
    // Nothing has been judged or forgotten while undecided, so m_levels still holds every frame
    // for the exact percentiles.
    if (m_mode == Mode::Undecided && m_frames > 0) {
        decide(exactPercentile(m_levels, kFloorPercentile), exactPercentile(m_levels, kSpeechPercentile));
        judgePending();
    }
    if (m_open) {
        const std::size_t margin = kMarginMs / kFrameMs;
        // The trailing margin takes at most half the quiet left and never passes the last frame:
        // 1000 frames, stretch ending at 990, gives close(995).
        close(std::min(m_frames, m_stretchEnd + std::min(margin, (m_frames - m_stretchEnd) / 2)));
    }
    m_kept = {};
    m_levels = {};
}

void UtteranceSplitter::measureFrame(double sumOfSquares, std::size_t count) {
    const double rms = std::sqrt(sumOfSquares / double(std::max<std::size_t>(1, count))) / kFullScale;
    // The 1e-9 floor makes digital silence -180 dB, the bottom of the histogram.
    const double levelDb = 20.0 * std::log10(std::max(rms, 1e-9));
    m_levels.push_back(levelDb);
    ++m_frames;
    const auto bin = std::size_t(std::clamp((levelDb - kLowestDb) / kBinDb, 0.0, double(kBins - 1)));
    ++m_histogram[bin];
    ++m_histogramCount;
    constexpr std::size_t kHeadFrames = kHeadMs / kFrameMs;
    if (m_mode == Mode::Undecided) {
        // Frames wait unjudged until the head is complete; judgePending catches up afterwards.
        if (m_frames < kHeadFrames)
            return;
        decide(exactPercentile(m_levels, kFloorPercentile), exactPercentile(m_levels, kSpeechPercentile));
    } else if (m_frames % kRefreshFrames == 0) {
        // Every 100 frames the threshold is redone from the histogram, which counts every frame
        // ever measured while m_levels is trimmed.
        decide(percentile(kFloorPercentile), percentile(kSpeechPercentile));
    }
    judgePending();
}

void UtteranceSplitter::judgePending() {
    for (; m_judged < m_frames; ++m_judged)
        judge(m_judged, levelAt(m_judged));
}

double UtteranceSplitter::percentile(double share) const {
    // Returns the centre of the first bin whose running count passes the rank; bin 1200 gives
    // -59.95 dB.
    const auto rank = std::size_t(share * double(m_histogramCount - 1));
    std::size_t below = 0;
    for (std::size_t bin = 0; bin < m_histogram.size(); ++bin) {
        below += m_histogram[bin];
        if (below > rank)
            return kLowestDb + (double(bin) + 0.5) * kBinDb;
    }
    return 0;
}

void UtteranceSplitter::decide(double floorDb, double speechDb) {
    if (speechDb - floorDb >= kMinContrastDb) {
        m_mode = Mode::Threshold;
        // Floor -60 and speech -20 give -50 dB; floor -90 and speech -75 give -86.25, raised to
        // -70.
        m_thresholdDb = std::max(kSilenceDb, floorDb + kThresholdShare * (speechDb - floorDb));
    } else {
        m_mode = speechDb < kSilenceDb ? Mode::AllQuiet : Mode::AllLoud;
    }
}

void UtteranceSplitter::judge(std::size_t frame, double levelDb) {
    const std::size_t minPause = kMinPauseMs / kFrameMs;
    const std::size_t margin = kMarginMs / kFrameMs;
    // The threshold is exclusive; in AllLoud every frame is loud, in AllQuiet none.
    const bool loud = m_mode == Mode::AllLoud || (m_mode == Mode::Threshold && levelDb > m_thresholdDb);
    if (loud) {
        // Loud frames join the stretch under way across gaps shorter than a pause.
        if (m_open && frame - m_stretchEnd < minPause) {
            m_stretchEnd = frame + 1;
        } else {
            // Margins reach at most halfway into the pauses, so neighbours never overlap.
            if (m_open)
                close(m_stretchEnd + std::min(margin, (frame - m_stretchEnd) / 2));
            m_open = true;
            // The leading margin reaches back at most halfway to the previous stretch's loud end:
            // frame 100 after an end at 80 starts at 90.
            m_from = frame - std::min(margin, (frame - m_previousEnd) / 2);
            m_stretchEnd = frame + 1;
        }
        cutWhileLonger(m_stretchEnd);
    } else if (m_open && frame + 1 - m_stretchEnd >= std::max(minPause, 2 * margin)) {
        // Whatever comes next is a stretch of its own, and this one's margin is whole.
        close(m_stretchEnd + margin);
    }
    // With no stretch open, the last margin's frames are kept for a next stretch's leading margin.
    forgetBefore(m_open ? m_from : frame + 1 - std::min(frame + 1, margin));
}

void UtteranceSplitter::cutWhileLonger(std::size_t toFrame) {
    const std::size_t maxFrames = kMaxUtteranceMs / kFrameMs;
    const std::size_t minFrames = kMinUtteranceMs / kFrameMs;
    // Looped, since one long stretch may need several cuts.
    while (toFrame - m_from > maxFrames) {
        // The quietest window between the shortest and the longest length allowed.
        std::size_t cut = m_from + maxFrames;
        double quietest = 1e9;
        // Windows lie wholly between 800 and 2000 frames past m_from; the cut is the window's
        // middle, and strict < keeps the earliest of equal sums.
        for (std::size_t f = m_from + minFrames; f + kQuietWindowFrames <= m_from + maxFrames; ++f) {
            double sum = 0;
            for (std::size_t k = 0; k < kQuietWindowFrames; ++k)
                sum += levelAt(f + k);
            if (sum < quietest) {
                quietest = sum;
                cut = f + kQuietWindowFrames / 2;
            }
        }
        // Pieces cut for length get no margin; the stretch carries on from the cut.
        handOn(m_from, cut);
        m_from = cut;
    }
}

void UtteranceSplitter::close(std::size_t toFrame) {
    cutWhileLonger(toFrame);
    handOn(m_from, toFrame);
    // The loud end, not toFrame, bounds the next stretch's leading margin.
    m_previousEnd = m_stretchEnd;
    m_open = false;
}

void UtteranceSplitter::handOn(std::size_t fromFrame, std::size_t toFrame) {
    const std::size_t first = m_firstSample + fromFrame * m_frameSamples;
    // The end is capped at the kept samples, as the last frame may be short or toFrame past the
    // end.
    const std::size_t end = std::min(m_keptFrom + m_kept.size(), m_firstSample + toFrame * m_frameSamples);
    Utterance utterance;
    utterance.firstSample = first;
    utterance.samples.assign(m_kept.begin() + std::ptrdiff_t(first - m_keptFrom),
                             m_kept.begin() + std::ptrdiff_t(end - m_keptFrom));
    m_sink(std::move(utterance));
}

// Only moves forward; samples and levels are trimmed to the same frame.
void UtteranceSplitter::forgetBefore(std::size_t frame) {
    if (frame <= m_levelsFrom)
        return;
    m_levels.erase(m_levels.begin(), m_levels.begin() + std::ptrdiff_t(frame - m_levelsFrom));
    m_levelsFrom = frame;
    const std::size_t sample = m_firstSample + frame * m_frameSamples;
    m_kept.erase(m_kept.begin(), m_kept.begin() + std::ptrdiff_t(sample - m_keptFrom));
    m_keptFrom = sample;
}

} // namespace kb
