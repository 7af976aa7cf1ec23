#include "audio/SegmentRunner.h"

#include "audio/AudioPlayer.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include <QtCore/QScopedValueRollback>

namespace kb {

int SegmentRunner::HoldTime::wallMs(std::int64_t segmentMs, double rate) const {
    if (lengthFactor > 0.0 && rate > 0.0)
        return static_cast<int>(std::lround(double(segmentMs) / rate * lengthFactor));
    return std::max(fixedMs, 0);
}

SegmentRunner::SegmentRunner(QObject* parent)
    : QObject(parent) {
    m_pollTimer.setTimerType(Qt::PreciseTimer);
    m_pollTimer.setInterval(checkIntervalMs);
    m_atEndTimer.setTimerType(Qt::PreciseTimer);
    m_atEndTimer.setSingleShot(true);
    m_holdTimer.setTimerType(Qt::PreciseTimer);
    m_holdTimer.setSingleShot(true);
    connect(&m_pollTimer, &QTimer::timeout, this, &SegmentRunner::check);
    connect(&m_atEndTimer, &QTimer::timeout, this, &SegmentRunner::check);
    connect(&m_holdTimer, &QTimer::timeout, this, &SegmentRunner::endHold);
}

bool SegmentRunner::watch(AudioPlayer* player, const Plan& plan) {
    return begin(player, plan, false);
}

bool SegmentRunner::play(AudioPlayer* player, const Plan& plan) {
    return begin(player, plan, true);
}

bool SegmentRunner::begin(AudioPlayer* player, const Plan& plan, bool fromStart) {
    stop();
    if (!player || plan.endMs <= plan.startMs)
        return false;
    const bool ratesValid = std::all_of(plan.rates.begin(), plan.rates.end(), [](double rate) {
        return rate >= AudioPlayer::minRate && rate <= AudioPlayer::maxRate;
    });
    if (!ratesValid)
        return false;
    m_player = player;
    m_plan = plan;
    m_plan.passes = std::max(plan.passes, unlimitedPasses);
    m_passCount = 0;
    m_rateBefore = player->rate();
    m_ladderRate = 0.0;
    m_playerConnection =
        connect(player, &AudioPlayer::stateChanged, this, &SegmentRunner::playerStateChanged);
    applyRate(1);
    if (fromStart) {
        player->seek(m_plan.startMs);
        drivePlay();
    }
    m_wasPlaying = player->isPlaying();
    setState(m_wasPlaying ? State::Playing : State::Paused);
    m_pollTimer.start();
    emit passStarted(1, player->rate());
    return true;
}

void SegmentRunner::stop() {
    ++m_run;
    m_pollTimer.stop();
    m_atEndTimer.stop();
    m_holdTimer.stop();
    disconnect(m_playerConnection);
    if (m_player)
        restoreRate();
    m_player = nullptr;
    m_wasPlaying = false;
    m_finishOnPlay = false;
    setState(State::Idle);
}

void SegmentRunner::setPasses(int passes) {
    m_plan.passes = std::max(passes, unlimitedPasses);
}

void SegmentRunner::setRepeatHold(HoldTime hold) {
    m_plan.repeatHold = hold;
}

bool SegmentRunner::isLastPass() const {
    return m_plan.passes != unlimitedPasses && m_passCount >= m_plan.passes;
}

void SegmentRunner::check() {
    if (!m_player) {
        stop(); // the player is gone
        return;
    }
    if (m_state != State::Playing && m_state != State::Paused)
        return;
    const bool playing = m_player->isPlaying();
    const bool ranIntoEnd = !playing && m_wasPlaying && m_player->atEnd();
    m_wasPlaying = playing;
    // The medium ending first ends the pass too: the segment goes no further.
    if (ranIntoEnd) {
        reachedEnd();
        return;
    }
    if (!playing)
        return;
    const std::int64_t toEndMs = m_plan.endMs - m_player->positionMs();
    // Positions are media time; at another rate the end comes sooner or later on the wall clock.
    const double toEndWallMs = double(toEndMs) / m_player->rate();
    if (toEndMs <= 0)
        reachedEnd();
    else if (toEndWallMs < checkIntervalMs && !m_atEndTimer.isActive())
        m_atEndTimer.start(static_cast<int>(std::lround(toEndWallMs)));
}

// The one place a pass ends: hold or jump back for the next pass, or the end action.
void SegmentRunner::reachedEnd() {
    m_atEndTimer.stop();
    ++m_passCount;
    const std::int64_t lengthMs = m_plan.endMs - m_plan.startMs;
    if (!isLastPass()) {
        const int holdMs = m_plan.repeatHold.wallMs(lengthMs, m_player->rate());
        if (holdMs > 0)
            startHold(holdMs, true);
        else
            jumpBack();
        return;
    }
    switch (m_plan.endAction) {
    case EndAction::GoOn:
        finish();
        return;
    case EndAction::Hold: {
        // As long as the last pass took: at its rate, before the learner's rate comes back.
        const int holdMs = m_plan.endHold.wallMs(lengthMs, m_player->rate());
        restoreRate();
        if (holdMs > 0)
            startHold(holdMs, false);
        else
            finish();
        return;
    }
    case EndAction::Wait:
        m_pollTimer.stop();
        drivePause();
        restoreRate();
        setState(State::Waiting);
        emit waiting();
        return;
    }
}

void SegmentRunner::startHold(int holdMs, bool beforeRepeat) {
    m_pollTimer.stop();
    // Stopped rather than paused: the window's pause toggles, and must not start the player here.
    driveStop();
    m_seeksBeforeHold = m_player->seekCount();
    m_holdBeforeRepeat = beforeRepeat;
    m_holdTimer.start(holdMs);
    setState(State::Holding);
    emit holding(holdMs);
}

void SegmentRunner::endHold() {
    if (!m_player) {
        stop();
        return;
    }
    // Someone moved the player during the hold (a seek on the timeline): theirs stands, and the
    // runner goes on watching from there.
    const bool leftAlone = !m_player->isPlaying() && m_player->seekCount() == m_seeksBeforeHold;
    if (!m_holdBeforeRepeat) {
        // At the very end of the medium play() would start over from 0: there is nothing to go on to.
        if (leftAlone && !m_player->atEnd())
            drivePlay();
        finish();
        return;
    }
    if (leftAlone) {
        jumpBack();
        return;
    }
    const quint64 run = m_run;
    applyRate(m_passCount + 1);
    m_wasPlaying = m_player->isPlaying();
    m_pollTimer.start();
    setState(m_wasPlaying ? State::Playing : State::Paused);
    announceNextPass(run, false, false);
}

void SegmentRunner::rewind() {
    m_player->seekAtRate(m_plan.startMs, ladderRate(m_passCount + 1));
}

void SegmentRunner::jumpBack() {
    const quint64 run = m_run;
    rewind();
    drivePlay();
    m_wasPlaying = true;
    m_pollTimer.start();
    setState(State::Playing);
    announceNextPass(run, false, true);
}

// Tells the owner in order; a handler that stopped the run or started another one leaves
// nothing more to tell about this one.
void SegmentRunner::announceNextPass(quint64 run, bool holdWasCancelled, bool jumped) {
    if (run != m_run || !m_player)
        return;
    const int pass = m_passCount + 1;
    const double rate = m_player->rate();
    if (holdWasCancelled) {
        emit holdCancelled();
        if (run != m_run)
            return;
    }
    if (jumped) {
        emit jumpedBack(m_plan.startMs);
        if (run != m_run)
            return;
    }
    emit passStarted(pass, rate);
}

void SegmentRunner::finish() {
    ++m_run;
    restoreRate();
    m_pollTimer.stop();
    m_atEndTimer.stop();
    m_holdTimer.stop();
    disconnect(m_playerConnection);
    m_player = nullptr;
    m_wasPlaying = false;
    m_finishOnPlay = false;
    setState(State::Idle);
    // Last: the owner may start the next segment from here.
    emit finished();
}

void SegmentRunner::pause() {
    if (!m_player) {
        stop();
        return;
    }
    if (m_state == State::Playing) {
        m_player->pause(); // playerStateChanged reads it as Paused
        return;
    }
    if (m_state != State::Holding)
        return;
    m_holdTimer.stop();
    if (!m_holdBeforeRepeat) {
        // Still at the end; playing from there later finishes the segment.
        m_finishOnPlay = true;
        setState(State::Paused);
        emit holdCancelled();
        return;
    }
    // Pausing means "stay at the start until I go on".
    const quint64 run = m_run;
    rewind();
    m_wasPlaying = false;
    m_pollTimer.start();
    setState(State::Paused);
    announceNextPass(run, true, true);
}

void SegmentRunner::resume() {
    if (!m_player) {
        stop();
        return;
    }
    if (m_state == State::Waiting || (m_state == State::Paused && m_finishOnPlay)) {
        if (!m_player->atEnd())
            drivePlay();
        finish();
        return;
    }
    if (m_state != State::Paused)
        return;
    drivePlay();
    if (m_player->isPlaying()) {
        m_wasPlaying = true;
        setState(State::Playing);
    }
}

// What anyone else does with the player shows in the state; only the runner's own hold is
// ended by it.
void SegmentRunner::playerStateChanged() {
    if (m_driving || !m_player)
        return;
    const bool playing = m_player->isPlaying();
    switch (m_state) {
    case State::Idle:
        return;
    case State::Playing:
        // Running into the end of the medium is the next check's to handle as the end.
        if (!playing && !m_player->atEnd())
            setState(State::Paused);
        return;
    case State::Paused:
        if (!playing)
            return;
        m_wasPlaying = true;
        if (m_finishOnPlay)
            finish();
        else
            setState(State::Playing);
        return;
    case State::Holding: {
        if (!playing)
            return;
        // Someone played during the hold: they go on from wherever they put the player.
        m_holdTimer.stop();
        m_wasPlaying = true;
        if (!m_holdBeforeRepeat) {
            const quint64 run = m_run;
            emit holdCancelled();
            if (run == m_run)
                finish();
            return;
        }
        const quint64 run = m_run;
        applyRate(m_passCount + 1);
        m_pollTimer.start();
        setState(State::Playing);
        announceNextPass(run, true, false);
        return;
    }
    case State::Waiting:
        // Someone went on by themselves: the wait is over.
        if (playing)
            finish();
        return;
    }
}

// The rate the pass plays at: its rung of the ladder, or the player's own without one.
double SegmentRunner::ladderRate(int pass) {
    if (m_plan.rates.empty())
        return m_player->rate();
    // The learner chose another speed during the run: that is the one to give back.
    if (m_ladderRate > 0.0 && m_player->rate() != m_ladderRate)
        m_rateBefore = m_player->rate();
    const std::size_t rung = std::min(std::size_t(std::max(pass, 1) - 1), m_plan.rates.size() - 1);
    m_ladderRate = m_plan.rates[rung];
    return m_ladderRate;
}

void SegmentRunner::applyRate(int pass) {
    if (m_player)
        m_player->setRate(ladderRate(pass));
}

void SegmentRunner::restoreRate() {
    if (m_ladderRate <= 0.0 || !m_player)
        return;
    if (m_player->rate() == m_ladderRate)
        m_player->setRate(m_rateBefore);
    m_ladderRate = 0.0;
}

void SegmentRunner::setState(State state) {
    if (state == m_state)
        return;
    m_state = state;
    emit stateChanged(state);
}

void SegmentRunner::drivePlay() {
    const QScopedValueRollback driving(m_driving, true);
    m_player->play();
}

void SegmentRunner::drivePause() {
    const QScopedValueRollback driving(m_driving, true);
    m_player->pause();
}

void SegmentRunner::driveStop() {
    const QScopedValueRollback driving(m_driving, true);
    m_player->stop();
}

} // namespace kb
