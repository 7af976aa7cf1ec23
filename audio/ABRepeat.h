#pragma once

#include <cstdint>

#include <QtCore/QObject>
#include <QtCore/QPointer>
#include <QtCore/QTimer>

namespace kb {

class AudioPlayer;

// Keeps a stretch from A to B repeating. The window's one-second tick is far too coarse for
// that: learners would hear up to a second past B. This watches the playing position every few
// milliseconds and jumps back to A as soon as B is reached, at whatever rate the player plays.
//
// A pass is one play-through of the stretch that reaches B. Passes are counted from arm(): the
// window arms when B is marked and plays from A at once, so that play-through is the first pass
// (the one during which the learner marked the stretch is not counted). With a pass limit N the
// repeat jumps back N-1 times; at the N-th arrival at B it disarms itself, lets playback go on
// past B and emits finished(). Before each jump back it can hold for a while in silence, so the
// learner can repeat the stretch aloud.
//
// It only starts a player it stopped itself for a hold: a player paused or stopped by anyone
// else is never started. Runs on the thread that owns it (the window's), through that thread's
// event loop. Disarm before closing the player; a destroyed player leaves the repeat idle.
//
// Seeks land asynchronously, but the player reads a seek's target as its position while the seek
// is on its way, so the check right after a jump back already sees A and never jumps twice.
class ABRepeat : public QObject {
    Q_OBJECT
public:
    static constexpr int checkIntervalMs = 10;
    static constexpr int unlimitedPasses = 0;
    // How far the position may drift during a hold and still count as left alone.
    static constexpr std::int64_t holdSlackMs = 20;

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
    int passLimit() const { return passLimit_; }
    // Silence at B before each jump back to A, in wall-clock milliseconds (0, the default: jump
    // at once). Not held after the last pass of a limited repeat. Takes effect at the next hold.
    void setHoldMs(int holdMs);
    int holdMs() const { return holdMs_; }

    // Ends a running hold without playing on: the player is put at A standing still and
    // jumpedBack is emitted, while the repeat stays armed for when playback resumes. The window
    // calls it when the user pauses (a hold already stopped the player, so its own pause does
    // nothing there); returns whether a hold was running.
    bool cancelHold();

    bool isArmed() const { return player_ != nullptr; }
    bool isHolding() const { return holdTimer_.isActive(); }
    std::int64_t aMs() const { return aMs_; }
    std::int64_t bMs() const { return bMs_; }
    // Arrivals at B since the repeat was armed.
    int passCount() const { return passCount_; }

signals:
    // B was reached and the player stopped there for `holdMs` before going back to A.
    void holding(int holdMs);
    // Playback went back to A; the window moves the timeline's thumb there.
    void jumpedBack(qint64 aMs);
    // The last pass of a limited repeat reached B: the repeat disarmed itself and playback goes
    // on. The window clears its stretch as its Clear button does.
    void finished();

private:
    void check();
    void reachedB();
    void endHold();
    void jumpBack();

    QPointer<AudioPlayer> player_;
    std::int64_t aMs_ = 0;
    std::int64_t bMs_ = 0;
    int passCount_ = 0;
    int passLimit_ = unlimitedPasses;
    int holdMs_ = 0;
    // Where the player was stopped for the hold, to tell whether the window moved it meanwhile.
    std::int64_t heldAtMs_ = 0;
    // Whether the player played at the previous check: a B at the very end is reached by running
    // into the end of the medium (the tempo stage may end the stream a little short of B), after
    // which the player no longer plays.
    bool wasPlaying_ = false;
    QTimer pollTimer_;
    // Fires right at B when B is closer than one poll interval, to keep the overshoot small.
    QTimer atBTimer_;
    QTimer holdTimer_;
};

} // namespace kb
