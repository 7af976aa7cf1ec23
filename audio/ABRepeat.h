#pragma once

#include <cstdint>

#include <QtCore/QObject>
#include <QtCore/QTimer>

namespace kb {

class MediaDevice;

// Keeps a stretch from A to B repeating. The window's one-second tick is far too coarse for
// that: learners would hear up to a second past B. This watches the playing position every few
// milliseconds and jumps back to A as soon as B is reached.
//
// It only acts while the device plays: a paused or stopped device is never started. Runs on the
// thread that owns it (the window's), through that thread's event loop. The device must outlive
// the armed repeat; disarm before closing or destroying it.
class ABRepeat : public QObject {
    Q_OBJECT
public:
    static constexpr int checkIntervalMs = 10;

    explicit ABRepeat(QObject* parent = nullptr);

    // Starts repeating [aMs, bMs) on `device`. An empty or reversed stretch (bMs <= aMs) or no
    // device arms nothing and returns false; a repeat already running is ended either way.
    bool arm(MediaDevice* device, std::int64_t aMs, std::int64_t bMs);
    void disarm();

    bool isArmed() const { return device_ != nullptr; }
    std::int64_t aMs() const { return aMs_; }
    std::int64_t bMs() const { return bMs_; }
    // Jumps back to A since the repeat was armed.
    int passCount() const { return passCount_; }

signals:
    // Playback went back to A; the window moves the timeline's thumb there.
    void jumpedBack(qint64 aMs);

private:
    void check();
    void reachedB();

    MediaDevice* device_ = nullptr;
    std::int64_t aMs_ = 0;
    std::int64_t bMs_ = 0;
    int passCount_ = 0;
    // Whether the device played at the previous check: a B at the very end is reached by running
    // into the end of the medium, after which the device no longer plays.
    bool wasPlaying_ = false;
    QTimer pollTimer_;
    // Fires right at B when B is closer than one poll interval, to keep the overshoot small.
    QTimer atBTimer_;
};

} // namespace kb
