/*
 * Wraps the shared segment runner as the A-B repeat: arm() turns the pass limit and hold into a
 * plan for the runner, and the runner's signals are passed on only while m_armed marks the run as
 * the repeat's.
 */
#include "audio/ABRepeat.h"

#include <algorithm>
#include <utility>

namespace kb {

ABRepeat::ABRepeat(QObject* parent)
    : QObject(parent) {
    connect(&m_runner, &SegmentRunner::holding, this, [this](int holdMs) {
        if (m_armed)
            emit holding(holdMs);
    });
    connect(&m_runner, &SegmentRunner::jumpedBack, this, [this](qint64 aMs) {
        if (m_armed)
            emit jumpedBack(aMs);
    });
    connect(&m_runner, &SegmentRunner::finished, this, [this] {
        // std::exchange clears the flag and emits only if it was set, so the end of a sentence run
        // stays silent here.
        if (std::exchange(m_armed, false))
            emit finished();
    });
    // A run started by anyone else ends the repeat.
    connect(&m_runner, &SegmentRunner::passStarted, this, [this](int pass, double) {
        // A first pass starting outside arm() means another run has taken the runner.
        if (pass == 1 && !m_arming)
            m_armed = false;
    });
}

bool ABRepeat::arm(AudioPlayer* player, std::int64_t aMs, std::int64_t bMs) {
    SegmentRunner::Plan plan;
    plan.startMs = aMs;
    plan.endMs = bMs;
    plan.passes = m_passLimit;
    plan.repeatHold = SegmentRunner::HoldTime::fixed(m_holdMs);
    // After the last pass the learner hears on, as after Clear.
    plan.endAction = SegmentRunner::EndAction::GoOn;
    // Raised around watch() so that a passStarted(1) emitted from inside it is not taken as
    // another's run.
    m_arming = true;
    m_armed = m_runner.watch(player, plan);
    m_arming = false;
    return m_armed;
}

void ABRepeat::disarm() {
    if (std::exchange(m_armed, false))
        m_runner.stop();
}

void ABRepeat::setPassLimit(int passes) {
    m_passLimit = std::max(passes, unlimitedPasses);
    m_runner.setPasses(m_passLimit);
}

void ABRepeat::setHoldMs(int holdMs) {
    m_holdMs = std::max(holdMs, 0);
    m_runner.setRepeatHold(SegmentRunner::HoldTime::fixed(m_holdMs));
}

bool ABRepeat::cancelHold() {
    if (!isHolding())
        return false;
    m_runner.pause();
    return true;
}

} // namespace kb
