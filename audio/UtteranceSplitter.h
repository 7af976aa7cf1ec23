#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <vector>

namespace kb {

// A stretch of samples the recogniser decodes as one utterance.
struct Utterance {
    std::size_t firstSample = 0; // where it starts in the file
    std::vector<std::int16_t> samples;
    std::size_t endSample() const { return firstSample + samples.size(); }
};

// Cuts 16 kHz speech into utterances at its pauses, as the decoder hands the samples over, by a
// plain loudness check: the recogniser decodes each on its own (its cepstral mean taken over the
// whole utterance), and skipping the quiet between them saves its time. The threshold sits
// between the recording's noise floor and its speech level (percentiles of its 10 ms frames),
// low enough to keep soft sounds. Speech running on longer than kMaxUtteranceMs is cut at its
// quietest moment past kMinUtteranceMs.
//
// The levels are those of the first kHeadMs until that much is in, so a recording no longer
// than that is cut exactly as if it were known whole; from then on they are those of all the
// frames so far (to a tenth of a decibel). Memory: kHeadMs of samples at the start, then the
// utterance under way, whatever the recording's length.
class UtteranceSplitter {
public:
    static constexpr int kFrameMs = 10;
    static constexpr int kMinPauseMs = 250;
    // Kept around every stretch of speech, so its soft first and last sounds are in it.
    static constexpr int kMarginMs = 200;
    static constexpr int kMinUtteranceMs = 8000;
    static constexpr int kMaxUtteranceMs = 20000;
    static constexpr int kHeadMs = 300000;

    using Sink = std::function<void(Utterance utterance)>;

    // Utterances go to sink, in order, as soon as they are known; samples before firstSample
    // are passed over.
    UtteranceSplitter(int rateHz, Sink sink, std::size_t firstSample = 0);

    // The recording's next samples, from its start.
    void add(const std::int16_t* samples, std::size_t count);
    // The recording has ended: what is left goes to the sink.
    void finish();
    // Samples added so far.
    std::size_t samplesAdded() const { return m_added; }

private:
    enum class Mode { Undecided, Threshold, AllQuiet, AllLoud };

    void measureFrame(double sumOfSquares, std::size_t count);
    void decide(double floorDb, double speechDb);
    void judgePending();
    void judge(std::size_t frame, double levelDb);
    void cutWhileLonger(std::size_t toFrame);
    void close(std::size_t toFrame);
    void handOn(std::size_t fromFrame, std::size_t toFrame);
    void forgetBefore(std::size_t frame);
    double levelAt(std::size_t frame) const { return m_levels[frame - m_levelsFrom]; }
    double percentile(double share) const;

    int m_rateHz = 0;
    std::size_t m_frameSamples = 0;
    Sink m_sink;
    std::size_t m_firstSample = 0;
    std::size_t m_added = 0;
    bool m_finished = false;

    // Samples [m_keptFrom, m_keptFrom + m_kept.size()) of the file, and the levels of frames
    // [m_levelsFrom, ...): what the utterance under way, or the next one, may still need.
    std::deque<std::int16_t> m_kept;
    std::size_t m_keptFrom = 0;
    std::deque<double> m_levels;
    std::size_t m_levelsFrom = 0;
    double m_partialSum = 0;
    std::size_t m_partialCount = 0;
    std::size_t m_frames = 0; // measured
    std::size_t m_judged = 0; // told loud or quiet

    std::vector<std::uint32_t> m_histogram;
    std::size_t m_histogramCount = 0;
    Mode m_mode = Mode::Undecided;
    double m_thresholdDb = 0;

    // The stretch of speech under way: its loud frames end at m_stretchEnd, its utterance
    // starts at m_from; m_previousEnd, where the loud frames of the one before ended.
    bool m_open = false;
    std::size_t m_stretchEnd = 0;
    std::size_t m_from = 0;
    std::size_t m_previousEnd = 0;
};

} // namespace kb
