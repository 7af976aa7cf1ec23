#include "audio/ABRepeat.h"

#include <algorithm>

namespace kb {

ABRepeat::ABRepeat(QObject* parent)
    : QObject(parent) {
    connect(&m_runner, &SegmentRunner::holding, this, &ABRepeat::holding);
    connect(&m_runner, &SegmentRunner::jumpedBack, this, &ABRepeat::jumpedBack);
    connect(&m_runner, &SegmentRunner::finished, this, &ABRepeat::finished);
}

bool ABRepeat::arm(AudioPlayer* player, std::int64_t aMs, std::int64_t bMs) {
    SegmentRunner::Plan plan;
    plan.startMs = aMs;
    plan.endMs = bMs;
    plan.passes = m_passLimit;
    plan.repeatHold = SegmentRunner::HoldTime::fixed(m_holdMs);
    // After the last pass the learner hears on, as after Clear.
    plan.endAction = SegmentRunner::EndAction::GoOn;
    return m_runner.watch(player, plan);
}

void ABRepeat::disarm() {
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
    if (!m_runner.isHolding())
        return false;
    m_runner.pause();
    return true;
}

} // namespace kb
