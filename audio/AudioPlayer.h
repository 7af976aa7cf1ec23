#pragma once

#include "audio/AudioError.h"
#include "audio/AudioOrigin.h"

#include <atomic>
#include <cstdint>
#include <optional>
#include <string>

#include <QtCore/QObject>
#include <QtCore/QString>
#include <QtCore/QTimer>

typedef struct _GstElement GstElement;
typedef struct _GstMessage GstMessage;

namespace kb {

// The player the window drives: one audio file at a time over a GStreamer playbin, positions and
// durations in milliseconds of media time. Nothing here waits for GStreamer: open() and seek()
// return at once and the outcome arrives as signals, through the event loop of the thread that
// owns the player (the window's).
//
// The audio goes through left and right gains that follow the process-wide OutputVolume word, then
// into a sink given as a gst-launch style description. playbin's audio-filter slot holds
// scaletempo, so another rate changes the speed, not the pitch. The rate belongs to the player,
// not to a file: a learner who slows down keeps that speed for every file of the run.
//
// States: Closed -> Opening -> Stopped, then Playing, Paused and Stopped as the window asks.
// Reaching the end of the medium leaves the player Stopped at the end.
class AudioPlayer : public QObject {
    Q_OBJECT
public:
    enum class State { Closed, Opening, Stopped, Playing, Paused };
    Q_ENUM(State)

    static constexpr const char* defaultSink = "autoaudiosink";
    // Used when the chosen sink cannot open (no sound card, no sound server): playback then keeps
    // its pace without making a sound, so the timeline and the repeat still work.
    static constexpr const char* silentSink = "fakesink sync=true";
    static constexpr double normalRate = 1.0;
    static constexpr double minRate = 0.25;
    static constexpr double maxRate = 4.0;
    // How often positionChanged reports the position while playing, for the display.
    static constexpr int positionIntervalMs = 200;
    // A file that has not got ready to play by then counts as unreadable.
    static constexpr int openTimeoutMs = 10000;

    explicit AudioPlayer(const std::string& sinkDescription = defaultSink, QObject* parent = nullptr);
    ~AudioPlayer() override;
    AudioPlayer(const AudioPlayer&) = delete;
    AudioPlayer& operator=(const AudioPlayer&) = delete;

    // Closes any open file, then starts opening `path` and returns in state Opening. Once the file
    // is ready: durationChanged, then state Stopped at 0. A file that cannot be played: error(),
    // then state Closed. A file from the server plays only through the decoders of the formats
    // the program lists.
    void open(const QString& path, AudioOrigin origin = AudioOrigin::Learner);
    void close();

    State state() const { return m_state; }
    bool isOpen() const { return m_state != State::Closed; }
    bool isPlaying() const { return m_state == State::Playing; }
    // -1 until known.
    qint64 durationMs() const { return m_durationMs; }
    // 0 when closed. While a seek is on its way this reads its target, so a caller that seeks and
    // reads back sees where it asked to be; at the end it reads the duration.
    qint64 positionMs() const;
    // A flushing seek that keeps the state: playing goes on playing from there, still stays still.
    // At or past the end it parks at the end (a playing player then ends as at the end of the
    // medium). Ignored when closed; while opening it is where the file starts once ready.
    void seek(qint64 positionMs);
    // Counts the seeks asked for, so that someone who left the player alone for a while can tell
    // whether it was moved meanwhile (a position read would drift while a pause settles).
    quint64 seekCount() const { return m_seekCount; }

    // Plays from the current position, or from 0 at the end; resumes when paused. While opening it
    // plays once ready. With no file open it reports an error.
    void play();
    // Playing -> Paused; nothing otherwise (while opening it cancels a play asked for).
    void pause();
    // Stands still where it is, in state Stopped; the file stays open.
    void stop();
    // The end of the medium was reached, or the player was parked there. False when closed.
    bool atEnd() const;

    // Playback speed as a factor of normal speed, minRate to maxRate; the pitch stays the same.
    // Anything else (zero, negative, not a number) throws AudioError and keeps the current rate.
    // It may be set at any time and is kept across files, seeks, play, pause and stop: while
    // playing it is heard at once; otherwise it applies from the next play and starts nothing.
    void setRate(double rate);
    // Both at once, with one seek: the same as setRate then seek, without flushing twice.
    void seekAtRate(qint64 positionMs, double rate);
    double rate() const { return m_rate; }

signals:
    void stateChanged(kb::AudioPlayer::State state);
    void durationChanged(qint64 durationMs);
    // For the display: while playing about every positionIntervalMs, after a seek lands, once the
    // file is ready and at the end.
    void positionChanged(qint64 positionMs);
    // The end of the medium was reached; the player stands Stopped at the end.
    void endOfStream();
    // What failed, for the window to word; GStreamer's own detail goes to the log.
    void error(const kb::AudioError& failure);

private:
    void makePipeline();
    void buildOutput(const std::string& sinkDescription);
    void releaseOutput();
    void startPreroll();
    void relayMessage(GstMessage* message);
    void handleMessage(GstMessage* message, quint32 generation, quint32 flushedSeqnum);
    void handleError(GstMessage* message);
    void becomeReady();
    void failOpen();
    void failOpenLater();
    void reachEnd();
    void startSeek(qint64 positionMs);
    void updateDuration();
    void resetFile();
    void setState(State state);
    void setPipelineState(int state);
    void applyVolume(std::uint32_t word);
    void followVolumeWord();

    std::string m_sinkDescription;
    GstElement* m_playbin = nullptr; // made on the first open
    GstElement* m_output = nullptr;  // gains followed by the sink
    GstElement* m_panorama = nullptr;
    GstElement* m_gain = nullptr;
    bool m_usingSilentSink = false;

    State m_state = State::Closed;
    double m_rate = normalRate;
    QString m_fileName;
    std::string m_uri;
    qint64 m_durationMs = -1;
    mutable qint64 m_lastPositionMs = 0;
    bool m_endReached = false;
    bool m_playWhenReady = false;
    // Where a seek on its way goes, and the sequence number its flush carries through the pipeline.
    std::optional<qint64> m_seekTargetMs;
    quint32 m_seekSeqnum = 0;
    quint64 m_seekCount = 0;

    // Counts opened files (and failures), so messages a file left behind are told apart from the
    // current ones. Read by GStreamer's threads when they post.
    std::atomic<quint32> m_generation{0};
    // Read where playbin sets up the decoding of a new file, which may be a streaming thread.
    std::atomic<AudioOrigin> m_origin{AudioOrigin::Learner};
    // The sequence number of the last flush that reached the output, written by the streaming
    // thread: an ASYNC_DONE posted after it belongs to that seek.
    std::atomic<quint32> m_flushedSeqnum{0};
    // The word the gains were last set from; touched by the streaming thread.
    std::atomic<std::uint32_t> m_appliedVolume{0};

    QTimer m_positionTimer;
    QTimer m_openTimer;
};

} // namespace kb
