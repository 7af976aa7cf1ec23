#pragma once

#include <cstdint>
#include <vector>

#include <QtCore/QObject>
#include <QtCore/QPointer>
#include <QtCore/QTimer>

namespace kb {

class AudioPlayer;

// Plays one segment [startMs, endMs) of the player a number of times and then ends it one way
// or another: the one place that stops, holds and jumps back at a segment's end, for the A-B
// repeat, the sentence repeat, shadowing, dictation and training passes at stepped speeds.
//
// A pass is one play-through that reaches the end. Passes are counted from watch() or play():
// the pass under way then is the first. Each pass plays at its rung of the rate ladder (the
// last rung for every pass past the ladder); an empty ladder leaves the player's rate alone.
// Between passes it can hold in silence before jumping back to the start. After the last pass
// comes the end action: go on past the end, hold and then go on (shadowing), or stand at the
// end until resume() (dictation).
//
// The window's one-second tick is far too coarse for an end: learners would hear up to a second
// past it. The position is checked every few milliseconds, and when the end is nearer than one
// check a single-shot timer fires right at it, at whatever rate the player plays. Seeks land
// asynchronously, but the player reads a seek's target as its position while the seek is on its
// way, so the check right after a jump back already sees the start and never jumps twice.
//
// It only starts a player it stopped itself (for a hold), or when the owner asks with play() or
// resume(). A player paused or stopped by anyone else is never started again, and state() then
// reads Paused, so the window can show what really happens. Runs on the thread that owns the
// player, through that thread's event loop. Stop it before closing the player; a destroyed
// player leaves it idle.
class SegmentRunner : public QObject {
    Q_OBJECT
public:
    static constexpr int checkIntervalMs = 10;
    static constexpr int unlimitedPasses = 0;

    enum class EndAction {
        GoOn, // playback goes on past the end
        Hold, // stands still for the end hold, then goes on from the end
        Wait, // stands still at the end until resume()
    };
    Q_ENUM(EndAction)

    enum class State {
        Idle,    // no segment
        Playing, // the player plays a pass
        Paused,  // the player stands still and nobody asked the runner to play it
        Holding, // the runner stopped the player for a hold and starts it when the hold is over
        Waiting, // the last pass ended with Wait: standing at the end until resume()
    };
    Q_ENUM(State)

    // Silence in wall-clock milliseconds: a fixed time, or a factor of how long the segment
    // takes at the pass's rate (saying a sentence again takes about as long as hearing it).
    struct HoldTime {
        int fixedMs = 0;
        // Used instead of fixedMs when above 0.
        double lengthFactor = 0.0;

        static HoldTime none() { return {}; }
        static HoldTime fixed(int ms) { return {ms, 0.0}; }
        static HoldTime timesLength(double factor) { return {0, factor}; }
        int wallMs(std::int64_t segmentMs, double rate) const;
    };

    struct Plan {
        std::int64_t startMs = 0;
        std::int64_t endMs = 0;
        // unlimitedPasses (or anything below 1) repeats until stop().
        int passes = 1;
        // One rate per pass, minRate to maxRate; the last one goes on for further passes.
        std::vector<double> rates;
        // Before each jump back; never after the last pass.
        HoldTime repeatHold;
        EndAction endAction = EndAction::GoOn;
        // For EndAction::Hold.
        HoldTime endHold;
    };

    explicit SegmentRunner(QObject* parent = nullptr);

    // Takes over the player where it is and as it is, playing or not: the first pass ends when
    // the player next reaches the end. A segment that is empty or reversed, a rate outside the
    // player's range or no player starts nothing and returns false; a segment already running
    // is stopped either way.
    bool watch(AudioPlayer* player, const Plan& plan);
    // As watch(), then plays the first pass from the start.
    bool play(AudioPlayer* player, const Plan& plan);
    // Ends the segment without touching the player, except for giving back the rate the
    // ladder took: a player stopped for a hold stays stopped.
    void stop();

    // The owner's pause. During a hold it ends the hold without playing on: before a repeat the
    // player is put at the start standing still (jumpedBack, the next passStarted), after the
    // last pass it stays at the end, and the player played again from there (by resume() or
    // anyone) finishes the segment; holdCancelled is emitted and the state reads Paused.
    // Someone else playing the player during a hold ends it the same way, reading Playing.
    // While playing it pauses the player. Nothing otherwise.
    void pause();
    // The owner's go-on: from Waiting it plays on past the end and finishes; from Paused it
    // plays the player again. Nothing otherwise.
    void resume();

    // Take effect at the next end of a pass, also while running.
    void setPasses(int passes);
    void setRepeatHold(HoldTime hold);

    State state() const { return m_state; }
    bool isActive() const { return m_state != State::Idle; }
    bool isHolding() const { return m_state == State::Holding; }
    bool isWaiting() const { return m_state == State::Waiting; }
    // The last segment run, kept after it ends.
    const Plan& plan() const { return m_plan; }
    std::int64_t startMs() const { return m_plan.startMs; }
    std::int64_t endMs() const { return m_plan.endMs; }
    int passes() const { return m_plan.passes; }
    // Passes that reached the end since watch() or play().
    int passCount() const { return m_passCount; }

signals:
    void stateChanged(kb::SegmentRunner::State state);
    // A pass began: the first at watch() or play(), every further one at its jump back.
    void passStarted(int pass, double rate);
    // A pass reached the end and the player stopped there for holdMs of silence.
    void holding(int holdMs);
    // A hold ended early by the owner's pause or by someone else playing the player.
    void holdCancelled();
    // The last pass reached the end and the player stands there until resume().
    void waiting();
    // Playback went back to the start; the window moves the timeline's thumb there.
    void jumpedBack(qint64 startMs);
    // The last pass's end action is done: the runner is idle again.
    void finished();

private:
    bool begin(AudioPlayer* player, const Plan& plan, bool fromStart);
    void check();
    void reachedEnd();
    void startHold(int holdMs, bool beforeRepeat);
    void endHold();
    // Seeks to the start at the next pass's rate; the caller decides whether it plays.
    void rewind();
    void jumpBack();
    void announceNextPass(quint64 run, bool holdWasCancelled, bool jumped);
    void finish();
    double ladderRate(int pass);
    void applyRate(int pass);
    void restoreRate();
    void setState(State state);
    void playerStateChanged();
    bool isLastPass() const;
    // The player calls that the runner makes itself, told apart from everyone else's.
    void drivePlay();
    void drivePause();
    void driveStop();

    QPointer<AudioPlayer> m_player;
    Plan m_plan;
    State m_state = State::Idle;
    int m_passCount = 0;
    // The rate the ladder set for the pass and the one to give back at the end; unused with an
    // empty ladder.
    double m_ladderRate = 0.0;
    double m_rateBefore = 0.0;
    // The player's seeks when the hold began, to tell whether someone moved it meanwhile.
    quint64 m_seeksBeforeHold = 0;
    // The hold under way comes before a repeat, not after the last pass.
    bool m_holdBeforeRepeat = false;
    // Paused out of the end hold: playing again finishes the segment.
    bool m_finishOnPlay = false;
    bool m_driving = false;
    // Counts runs ended, so a step can tell that a signal's handler ended its run.
    quint64 m_run = 0;
    // Whether the player played at the previous check: an end at the very end of the medium is
    // reached by running into it (the tempo stage may end the stream a little short), after
    // which the player no longer plays.
    bool m_wasPlaying = false;
    QTimer m_pollTimer;
    // Fires right at the end when it is closer than one poll interval, to keep the overshoot small.
    QTimer m_atEndTimer;
    QTimer m_holdTimer;
    QMetaObject::Connection m_playerConnection;
};

} // namespace kb
