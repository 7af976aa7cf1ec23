/*
 * Counts listening time from the player's reports and writes it to the practice record in whole
 * seconds. Each state or position report first calls count, which adds the clamped time since the
 * previous report while m_playing is set, and only then updates the state. flush moves the whole
 * seconds of m_unsavedMs into the record and keeps the remainder. It is called every 30 seconds
 * while playing, at once when the player closes, by the idle timer 30 seconds after any other
 * stop, and when the clock is destroyed.
 */
#include "ui/ListeningClock.h"

#include "ui/PracticeRecord.h"

#include <algorithm>
#include <memory>

#include <QElapsedTimer>

namespace kb {

ListeningClock::ListeningClock(PracticeRecord& record, Milliseconds nowMs, Today today, QObject* parent)
    : QObject(parent)
    , m_record(record)
    , m_nowMs(std::move(nowMs))
    , m_today(std::move(today)) {
    // The default clock keeps its timer in a shared_ptr, so every copy of the lambda keeps it
    // alive.
    if (!m_nowMs) {
        auto monotonic = std::make_shared<QElapsedTimer>();
        monotonic->start();
        m_nowMs = [monotonic] { return monotonic->elapsed(); };
    }
    if (!m_today)
        m_today = [] { return QDate::currentDate(); };
    // The first periodic flush while playing comes one interval after construction.
    m_lastFlushMs = m_nowMs();
    m_idleFlush.setSingleShot(true);
    m_idleFlush.setInterval(kFlushIntervalMs);
    connect(&m_idleFlush, &QTimer::timeout, this, &ListeningClock::flush);
}

ListeningClock::~ListeningClock() {
    // Whatever was counted reaches the record, so the record must still exist when the clock goes.
    flush();
}

void ListeningClock::follow(const AudioPlayer& player) {
    connect(&player, &AudioPlayer::stateChanged, this, &ListeningClock::playerStateChanged);
    connect(&player, &AudioPlayer::positionChanged, this, &ListeningClock::playerPositionChanged);
    // The player's current state is taken at once, so a player that is already playing counts from
    // now.
    playerStateChanged(player.state());
}

void ListeningClock::playerStateChanged(AudioPlayer::State state) {
    // Counted before m_playing changes, so the time up to this report is judged by the old state:
    // playing from 10000 ms and paused at 11500 ms adds 1500.
    count();
    m_playing = state == AudioPlayer::State::Playing;
    if (m_playing) {
        m_idleFlush.stop();
    } else if (state == AudioPlayer::State::Closed) {
        flush();
    } else if (m_unsavedMs > 0 && !m_idleFlush.isActive()) {
        // Not at once: a repeat's hold stops the player after every pass.
        m_idleFlush.start();
    }
}

void ListeningClock::playerPositionChanged() {
    count();
    // While playing, the position reports drive the periodic flush.
    if (m_playing && m_nowMs() - m_lastFlushMs >= kFlushIntervalMs)
        flush();
}

void ListeningClock::count() {
    const qint64 now = m_nowMs();
    // A gap of 5000 ms adds 2000, and a negative gap adds nothing.
    if (m_playing)
        m_unsavedMs += std::clamp<qint64>(now - m_lastReportMs, 0, kMaxTickMs);
    m_lastReportMs = now;
}

void ListeningClock::flush() {
    count();
    m_lastFlushMs = m_nowMs();
    // Only whole seconds go to the record: 2500 ms adds 2 seconds and keeps 500 ms for the next
    // flush.
    const qint64 seconds = m_unsavedMs / kMsPerSecond;
    if (seconds <= 0)
        return;
    m_unsavedMs -= seconds * kMsPerSecond;
    m_record.addListening(m_today(), seconds);
}

} // namespace kb
