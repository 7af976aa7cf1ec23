#pragma once

#include <QElapsedTimer>
#include <QTimer>

#include <string>
#include <vector>

namespace kb::bench {

// How long the thread it lives on stalls: the lateness of a 5 ms timer, sampled while it runs.
class StallMeter {
public:
    static constexpr int kSampleIntervalMs = 5;

    StallMeter();
    void start();
    void stop();
    const std::vector<double>& latenessMs() const { return m_latenessMs; }
    // "p50 / p99 / max ms (n samples)"
    std::string summary() const;

private:
    QTimer m_sampler;
    QElapsedTimer m_clock;
    qint64 m_lastNs = -1;
    std::vector<double> m_latenessMs;
};

} // namespace kb::bench
