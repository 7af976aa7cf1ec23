/*
 * Measures how late a 5 ms precise timer fires on the thread that runs the meter. Each tick's
 * delay beyond the interval is one lateness sample, and stalls over the long-stall threshold are
 * also kept with their end time. start() resets everything and begins sampling, stop() closes the
 * span, and figures() derives percentiles and the worst one-minute sum of long stalls. Figures can
 * be printed as named figures in one process and read back from a FreshRun in another.
 */
#include "bench/StallMeter.h"

#include "bench/BenchSupport.h"

#include <algorithm>

namespace kb::bench {

namespace {
constexpr double kNsPerMs = 1e6;
constexpr double kNsPerSecond = 1e9;
constexpr double kSecondsPerMinute = 60;
} // namespace

bool StallMeter::Figures::meetsGoal() const {
    return samples > 0 && p99Ms <= kP99GoalMs && longestMs <= kLongestGoalMs &&
           longStallMsWorstMinute <= kLongStallGoalMsInAnyMinute;
}

std::string StallMeter::Figures::summary() const {
    if (samples == 0)
        return "no samples";
    return "p50 / p99 / max " + fixed(p50Ms, 1) + " / " + fixed(p99Ms, 1) + " / " + fixed(longestMs, 1) +
           " ms; stalls > " + fixed(kLongStallMs, 0) + " ms: " + fixed(longStallMsWorstMinute, 0) +
           " ms in the worst minute, longest " + fixed(longestMs, 1) + " ms (" + std::to_string(samples) +
           " samples over " + fixed(spanSeconds, 1) + " s)";
}

std::string StallMeter::goal() {
    return "p99 ≤ " + fixed(kP99GoalMs, 0) + " ms, longest ≤ " + fixed(kLongestGoalMs, 0) + " ms, stalls > " +
           fixed(kLongStallMs, 0) + " ms ≤ " + fixed(kLongStallGoalMsInAnyMinute, 0) + " ms in any minute";
}

StallMeter::StallMeter() {
    // A coarse timer may fire several milliseconds off on its own, which would swamp a 5 ms
    // interval.
    m_sampler.setTimerType(Qt::PreciseTimer);
    QObject::connect(&m_sampler, &QTimer::timeout, [this] { sample(m_clock.nsecsElapsed()); });
}

void StallMeter::sample(qint64 nowNs) {
    if (m_lastNs >= 0) {
        // A tick 12 ms after the last one gives 12 − 5 = 7 ms; a tick that comes early clamps to 0
        // rather than going negative.
        const double latenessMs = std::max(0.0, double(nowNs - m_lastNs) / kNsPerMs - kSampleIntervalMs);
        m_latenessMs.push_back(latenessMs);
        if (latenessMs > kLongStallMs)
            m_longStalls.emplace_back(double(nowNs) / kNsPerSecond, latenessMs);
        // The >= lets a later stall of equal length move the end time forward.
        if (latenessMs >= m_longestMs) {
            m_longestMs = latenessMs;
            m_longestEndSeconds = double(nowNs) / kNsPerSecond;
        }
    }
    m_lastNs = nowNs;
}

void StallMeter::start() {
    m_latenessMs.clear();
    m_longStalls.clear();
    m_longestMs = 0;
    m_longestEndSeconds = 0;
    m_clock.start();
    m_sampler.start(kSampleIntervalMs);
    // The first tick is due one interval from now: work started right after this is sampled too.
    m_lastNs = 0;
}

void StallMeter::stop() {
    m_sampler.stop();
    // The span is measured from start(), so spanSeconds is the whole sampled time.
    m_stopNs = m_clock.nsecsElapsed();
    // A tick that was due and did not come: the thread was busy up to now.
    if (m_lastNs >= 0 && double(m_stopNs - m_lastNs) / kNsPerMs > kSampleIntervalMs)
        sample(m_stopNs);
}

double StallMeter::percentileMs(double p) const {
    return percentile(m_latenessMs, p);
}

StallMeter::Figures StallMeter::figures() const {
    Figures f;
    f.samples = m_latenessMs.size();
    f.spanSeconds = double(m_stopNs) / kNsPerSecond;
    // With no samples every figure stays 0, and meetsGoal() is false because it requires samples >
    // 0.
    if (f.samples == 0)
        return f;
    f.p50Ms = percentileMs(50);
    f.p99Ms = percentileMs(99);
    // The 100th percentile of the samples is the single longest lateness.
    f.longestMs = percentileMs(100);
    // The minutes that end with a long stall are the ones that can hold the most.
    double inWindowMs = 0;
    // Index of the oldest stall still inside the sliding one-minute window ending at the current
    // stall.
    std::size_t first = 0;
    for (const auto& [endSeconds, ms] : m_longStalls) {
        inWindowMs += ms;
        // This drops stalls that ended 60 s or more before this one. For stalls ending at 10 s and
        // 70 s, at 70 s the first is removed. The loop always stops at the current stall, because
        // its own end lies inside the window.
        while (m_longStalls[first].first <= endSeconds - kSecondsPerMinute)
            inWindowMs -= m_longStalls[first++].second;
        f.longStallMsWorstMinute = std::max(f.longStallMsWorstMinute, inWindowMs);
    }
    return f;
}

void StallMeter::Figures::print() const {
    printFigure("stall_p50_ms", p50Ms);
    printFigure("stall_p99_ms", p99Ms);
    printFigure("stall_longest_ms", longestMs);
    printFigure("stall_long_ms_worst_minute", longStallMsWorstMinute);
    printFigure("stall_span_seconds", spanSeconds);
    printFigure("stall_samples", double(samples));
}

StallMeter::Figures StallMeter::Figures::of(const FreshRun& run) {
    Figures f;
    f.p50Ms = run.figure("stall_p50_ms");
    f.p99Ms = run.figure("stall_p99_ms");
    f.longestMs = run.figure("stall_longest_ms");
    f.longStallMsWorstMinute = run.figure("stall_long_ms_worst_minute");
    f.spanSeconds = run.figure("stall_span_seconds");
    // Figures travel as doubles, so the count is cast back.
    f.samples = std::size_t(run.figure("stall_samples"));
    return f;
}

} // namespace kb::bench
