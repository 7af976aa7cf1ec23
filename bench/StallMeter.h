#pragma once

#include <QElapsedTimer>
#include <QTimer>

#include <cstddef>
#include <string>
#include <utility>
#include <vector>

namespace kb::bench {

struct FreshRun;

// How long the window's thread stalls: a 5 ms timer's lateness, sampled from start() to stop().
// Percentiles over 5 ms ticks hide a rare long freeze (one 115 ms tick among thousands leaves
// the p99 low), so the longest stall and the time lost to stalls over 50 ms count as well. That
// time is taken in the worst minute of the span: a rate per minute of a span shorter than a
// minute would make one 55 ms hitch in a 0.3 s start ten seconds a minute.
class StallMeter {
public:
    static constexpr int kSampleIntervalMs = 5;
    static constexpr double kP99GoalMs = 50;
    // A stall the learner notices; the time lost to these is counted in the worst minute.
    static constexpr double kLongStallMs = 50;
    static constexpr double kLongestGoalMs = 100;
    static constexpr double kLongStallGoalMsInAnyMinute = 500;

    // What one measured span comes to; also what a bench passes between processes.
    struct Figures {
        double p50Ms = 0;
        double p99Ms = 0;
        double longestMs = 0;
        // Time in stalls over kLongStallMs within the minute of the span that has the most; all
        // of them when the span is shorter.
        double longStallMsWorstMinute = 0;
        double spanSeconds = 0;
        std::size_t samples = 0;

        bool meetsGoal() const;
        // Passed from a fresh process to the bench: printed there, read back here.
        void print() const;
        static Figures of(const FreshRun& run);
        // "p50 / p99 / max 0.1 / 1.9 / 1.9 ms; stalls > 50 ms: 0 ms in the worst minute, longest
        // 1.9 ms (N samples over S s)".
        std::string summary() const;
    };

    StallMeter();
    void start();
    // Stops sampling; a stall still going on now counts up to this moment.
    void stop();

    const std::vector<double>& latenessMs() const { return m_latenessMs; }
    double percentileMs(double p) const;
    Figures figures() const;
    // Seconds from start() to the end of the longest stall.
    double longestEndSeconds() const { return m_longestEndSeconds; }
    std::string summary() const { return figures().summary(); }
    bool meetsGoal() const { return figures().meetsGoal(); }
    // The goal column of a stall row.
    static std::string goal();

private:
    void sample(qint64 nowNs);

    QTimer m_sampler;
    QElapsedTimer m_clock;
    qint64 m_lastNs = -1;
    qint64 m_stopNs = 0;
    double m_longestMs = 0;
    // Each stall over kLongStallMs: when it ended, in seconds from start(), and its length.
    std::vector<std::pair<double, double>> m_longStalls;
    double m_longestEndSeconds = 0;
    std::vector<double> m_latenessMs;
};

} // namespace kb::bench
