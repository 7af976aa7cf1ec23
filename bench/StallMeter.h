#pragma once

#include <QElapsedTimer>
#include <QTimer>

#include <string>
#include <vector>

namespace kb::bench {

// How long the window's thread stalls: a 5 ms timer's lateness, sampled from start() to stop().
class StallMeter {
public:
    static constexpr int kSampleIntervalMs = 5;
    static constexpr double kP99GoalMs = 50;

    StallMeter();
    void start();
    void stop();

    const std::vector<double>& latenessMs() const { return m_latenessMs; }
    double percentileMs(double p) const;
    // "p50 / p99 / max ms (N samples)".
    std::string summary() const;
    bool meetsGoal() const { return !m_latenessMs.empty() && percentileMs(99) <= kP99GoalMs; }

private:
    QTimer m_sampler;
    QElapsedTimer m_clock;
    qint64 m_lastNs = -1;
    std::vector<double> m_latenessMs;
};

} // namespace kb::bench
