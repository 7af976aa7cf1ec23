#pragma once

#include "audio/SegmentRunner.h"

#include <cstdint>

#include <QtCore/QObject>

namespace kb {

class AudioPlayer;

// Keeps a stretch from A to B repeating: the learner's A-B repeat, a segment run with a pass
// limit (unlimited by default), the player's own rate and a hold before each jump back.
// The segment runner does the watching; this keeps the window's terms and settings, which may
// change while the stretch repeats.
//
// A pass is one play-through of the stretch that reaches B. Passes are counted from arm(): the
// window arms when B is marked and plays from A at once, so that play-through is the first pass
// (the one during which the learner marked the stretch is not counted). With a pass limit N the
// repeat jumps back N-1 times; at the N-th arrival at B it disarms itself, lets playback go on
// past B and emits finished(). Before each jump back it can hold for a while in silence, so the
// learner can repeat the stretch aloud.
//
// It only starts a player it stopped itself for a hold: a player paused or stopped by anyone
// else is never started. Disarm before closing the player; a destroyed player leaves the repeat
// idle.
//
// Its runner is the practice's one runner: sentence runs (shadowing, dictation) use it too, so
// that two watchers never fight over the player. Only a run started by arm() counts as the
// repeat, and only its signals come out here.
class ABRepeat : public QObject {
    Q_OBJECT
public:
    static constexpr int checkIntervalMs = SegmentRunner::checkIntervalMs;
    static constexpr int unlimitedPasses = SegmentRunner::unlimitedPasses;

    explicit ABRepeat(QObject* parent = nullptr);

    // Starts repeating [aMs, bMs) on `player`. An empty or reversed stretch (bMs <= aMs) or no
    // player arms nothing and returns false; a repeat already running (or holding) is ended
    // either way. The pass count starts again from 0; the pass limit and hold stay as set.
    bool arm(AudioPlayer* player, std::int64_t aMs, std::int64_t bMs);
    // Ends the repeat without touching the player: a hold in progress is dropped, so a player
    // stopped for it stays stopped at B.
    void disarm();

    // Passes before the repeat ends by itself; unlimitedPasses (the default) never ends it.
    // Negative counts as unlimited. Takes effect at the next arrival at B, also while armed.
    void setPassLimit(int passes);
    int passLimit() const { return m_passLimit; }
    // Silence at B before each jump back to A, in wall-clock milliseconds (0, the default: jump
    // at once). Not held after the last pass of a limited repeat. Takes effect at the next hold.
    void setHoldMs(int holdMs);
    int holdMs() const { return m_holdMs; }

    // Ends a running hold without playing on: the player is put at A standing still and
    // jumpedBack is emitted, while the repeat stays armed for when playback resumes. The window
    // calls it when the user pauses (a hold already stopped the player, so its own pause does
    // nothing there); returns whether a hold was running.
    bool cancelHold();

    bool isArmed() const { return m_armed && m_runner.isActive(); }
    bool isHolding() const { return isArmed() && m_runner.isHolding(); }
    std::int64_t aMs() const { return m_runner.startMs(); }
    std::int64_t bMs() const { return m_runner.endMs(); }
    // Arrivals at B since the repeat was armed.
    int passCount() const { return m_runner.passCount(); }
    // The runner underneath, for its state and signals (paused, holding), and for sentence runs:
    // one started there ends the repeat.
    const SegmentRunner& runner() const { return m_runner; }
    SegmentRunner& runner() { return m_runner; }

signals:
    // B was reached and the player stopped there for `holdMs` before going back to A.
    void holding(int holdMs);
    // Playback went back to A; the window moves the timeline's thumb there.
    void jumpedBack(qint64 aMs);
    // The last pass of a limited repeat reached B: the repeat disarmed itself and playback goes
    // on. The window clears its stretch as its Clear button does.
    void finished();

private:
    SegmentRunner m_runner;
    // The run under way is the repeat's, not a sentence run.
    bool m_armed = false;
    bool m_arming = false;
    int m_passLimit = unlimitedPasses;
    int m_holdMs = 0;
};

} // namespace kb
