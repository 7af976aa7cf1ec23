#pragma once

#include <cstdint>
#include <string>

namespace kb {

// The player the window drives: one audio file at a time, positions and lengths in milliseconds.
// All calls come from one thread (the window's); none of them runs an event loop.
//
// Mode model: a device is closed, stopped, playing or paused. Seeking and stopping leave it
// stopped; reaching the end of the medium leaves it stopped at the end.
//
// The playback rate belongs to the device, not to a file: a learner who slows down keeps that
// speed for every file of the run. Positions and lengths stay in media time at any rate.
class MediaDevice {
public:
    static constexpr double normalRate = 1.0;
    static constexpr double minRate = 0.25;
    static constexpr double maxRate = 4.0;

    virtual ~MediaDevice() = default;

    // Playback speed as a factor of normal speed, minRate to maxRate; the pitch stays the same.
    // Anything else (zero, negative, not a number) throws kb::Error and keeps the current rate.
    // It may be set at any time, with or without a file open, and is kept across open(), seeks,
    // play, pause and stop: while playing it is heard at once; otherwise it applies from the
    // next play and never starts playback by itself. Setting the rate it has does nothing.
    void setRate(double rate);
    double rate() const { return rate_; }

    // Closes any open file first, then opens `path` (UTF-8) and waits until it is ready to play,
    // positioned at 0 and standing still. Throws kb::Error with the media system's text
    // ("Unknown error code" when it gives none); no file is open after a failure.
    virtual void open(const std::string& path) = 0;
    virtual void close() = 0;
    virtual bool isOpen() const = 0;

    // Throws "No MCI device open" when no file is open.
    virtual std::int64_t lengthMs() = 0;

    // With no file open the position reads 0 and a seek is ignored: the window's tick may still
    // run after a failed open and must not raise a box every second for it.
    virtual std::int64_t positionMs() = 0;
    // Seeks and leaves the device standing still until the next play.
    virtual void setPositionMs(std::int64_t positionMs) = 0;

    // The next five throw "No MCI device open" when no file is open.
    // Plays from the current position, or from 0 when the position is at or past the end.
    virtual void play() = 0;
    // Pauses when playing, resumes when paused, nothing otherwise.
    virtual void pause() = 0;
    // Resumes when paused, otherwise plays.
    virtual void resume() = 0;
    // Stops where it is; the file stays open.
    virtual void stop() = 0;
    virtual bool isPlaying() = 0;

    // The end of the medium has been reached, or the position is at or past the length.
    // False when no file is open.
    virtual bool atEnd() = 0;

protected:
    // Called by setRate() after the new rate() is stored; a device that plays puts it into effect.
    virtual void applyRate() {}

private:
    double rate_ = normalRate;
};

} // namespace kb
