#pragma once

#include "audio/AudioPlayer.h"

#include <functional>

#include <QDate>
#include <QObject>
#include <QTimer>

namespace kb {

class PracticeRecord;

// Counts the time the learner spends listening, for the practice record: the wall time the
// player is Playing, measured between the player's own reports (its state changes and the
// position it reports a few times a second while playing). Each report adds the time since the
// one before, at most kMaxTickMs, so a minute counts once however the reports fall, a stretch
// heard again counts again (it was listened to again), and time the reports stalled (a
// suspended machine, a blocked event loop) does not count. Pauses, shadowing and repeat holds
// stop the player and so are not counted either. The time goes to the record at most every
// kFlushIntervalMs, when the player closes, on flush() and when the clock goes.
class ListeningClock : public QObject {
    Q_OBJECT
public:
    using Milliseconds = std::function<qint64()>;
    using Today = std::function<QDate()>;

    static constexpr qint64 kMaxTickMs = 2000;
    static constexpr int kFlushIntervalMs = 30000;
    static constexpr qint64 kMsPerSecond = 1000;

    // nowMs is a monotonic clock, today the date listening is counted for; tests pass their own.
    explicit ListeningClock(PracticeRecord& record, Milliseconds nowMs = {}, Today today = {},
                            QObject* parent = nullptr);
    ~ListeningClock() override;

    // Follows a player's reports until either goes.
    void follow(const AudioPlayer& player);
    void playerStateChanged(AudioPlayer::State state);
    void playerPositionChanged();
    // Adds the whole seconds counted up to now to the record.
    void flush();
    // Counted, not yet in the record.
    qint64 unsavedMs() const { return m_unsavedMs; }

private:
    void count();

    PracticeRecord& m_record;
    Milliseconds m_nowMs;
    Today m_today;
    bool m_playing = false;
    qint64 m_lastReportMs = 0;
    qint64 m_lastFlushMs = 0;
    qint64 m_unsavedMs = 0;
    // Puts what was counted into the record a while after the player stopped playing.
    QTimer m_idleFlush;
};

} // namespace kb
