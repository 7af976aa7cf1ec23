#include "bench/StallMeter.h"

#include "bench/BenchSupport.h"

#include <algorithm>

namespace kb::bench {

StallMeter::StallMeter() {
    m_sampler.setTimerType(Qt::PreciseTimer);
    QObject::connect(&m_sampler, &QTimer::timeout, [this] {
        const qint64 now = m_clock.nsecsElapsed();
        if (m_lastNs >= 0)
            m_latenessMs.push_back(
                std::max(0.0, static_cast<double>(now - m_lastNs) / 1e6 - kSampleIntervalMs));
        m_lastNs = now;
    });
}

void StallMeter::start() {
    m_lastNs = -1;
    m_clock.start();
    m_sampler.start(kSampleIntervalMs);
}

void StallMeter::stop() {
    m_sampler.stop();
}

std::string StallMeter::summary() const {
    if (m_latenessMs.empty())
        return "no samples";
    return fixed(percentile(m_latenessMs, 50), 1) + " / " + fixed(percentile(m_latenessMs, 99), 1) + " / " +
           fixed(percentile(m_latenessMs, 100), 1) + " ms (" + std::to_string(m_latenessMs.size()) +
           " samples)";
}

} // namespace kb::bench
