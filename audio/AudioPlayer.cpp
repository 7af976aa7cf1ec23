#include "audio/AudioPlayer.h"

#include "audio/AudioError.h"
#include "audio/GStreamerInit.h"
#include "audio/OutputVolume.h"
#include "common/LogLine.h"

#include <algorithm>
#include <cstdio>
#include <memory>
#include <string>
#include <utility>

#include <gst/gst.h>

#include <QtCore/QFileInfo>

namespace kb {

namespace {

// Audio only: a file with a picture or video track must not try to open a video window.
constexpr guint playFlagAudio = 1u << 1;
// Separate left and right gains: the panorama lowers one side, the volume sets the louder one.
constexpr char gainsDescription[] =
    "audioconvert ! audiopanorama name=panorama method=simple ! volume name=gain";
// Slower or faster speech at its own pitch: scaletempo stretches the stream to the segment's rate.
// The converters let it take whatever the decoder gives and hand on whatever the gains take.
constexpr char tempoDescription[] = "audioconvert ! scaletempo ! audioconvert";

qint64 toMs(gint64 ns) {
    return ns / GST_MSECOND;
}

// A floating bin; the caller sinks or hands it on.
GstElement* makeBin(const std::string& description) {
    GError* error = nullptr;
    GstElement* bin = gst_parse_bin_from_description(description.c_str(), TRUE, &error);
    if (!bin) {
        const AudioError failure = AudioError::notBuilt(error, description);
        if (error)
            g_error_free(error);
        throw failure;
    }
    if (error) // a recoverable parse warning, e.g. an unknown property
        g_error_free(error);
    return bin;
}

void checkRate(double rate) {
    // Written so that NaN fails the test too.
    if (!(rate >= AudioPlayer::minRate && rate <= AudioPlayer::maxRate)) {
        char text[96];
        std::snprintf(text, sizeof text, "Playback rate %g is outside %g to %g", rate, AudioPlayer::minRate,
                      AudioPlayer::maxRate);
        throw AudioError::outOfRange(AudioError::Kind::RateOutOfRange, rate, text);
    }
}

} // namespace

AudioPlayer::AudioPlayer(const std::string& sinkDescription, QObject* parent)
    : QObject(parent)
    , m_sinkDescription(sinkDescription) {
    m_positionTimer.setInterval(positionIntervalMs);
    connect(&m_positionTimer, &QTimer::timeout, this, [this] {
        if (m_durationMs < 0)
            updateDuration(); // some streams learn their length only while playing
        emit positionChanged(positionMs());
    });
    m_openTimer.setSingleShot(true);
    m_openTimer.setInterval(openTimeoutMs);
    connect(&m_openTimer, &QTimer::timeout, this, [this] {
        logLine("audio file " + m_uri + " was not ready after " + std::to_string(openTimeoutMs) + " ms");
        failOpen();
    });
}

AudioPlayer::~AudioPlayer() {
    if (!m_playbin)
        return; // never opened a file
    // Stopping the pipeline joins its threads; a flushing bus posts nothing more to this player.
    gst_element_set_state(m_playbin, GST_STATE_NULL);
    GstBus* bus = gst_element_get_bus(m_playbin);
    gst_bus_set_flushing(bus, TRUE);
    gst_bus_set_sync_handler(bus, nullptr, nullptr, nullptr);
    gst_object_unref(bus);
    releaseOutput();
    gst_object_unref(m_playbin);
}

// GStreamer starts and the pipeline is made with the first file: a window shows sooner, and
// smaller, when it does not pay for them before any audio is asked for.
void AudioPlayer::makePipeline() {
    if (m_playbin)
        return;
    initGStreamer();
    m_playbin = gst_element_factory_make("playbin", nullptr);
    if (!m_playbin)
        throw AudioError(AudioError::Kind::ElementMissing, "GStreamer element playbin is missing", {},
                         "playbin");
    gst_object_ref_sink(m_playbin);
    g_object_set(m_playbin, "flags", playFlagAudio, nullptr);
    g_signal_connect(m_playbin, "element-setup",
                     G_CALLBACK(+[](GstElement*, GstElement* added, gpointer self) {
                         if (isUriDecodeBin(added))
                             limitDecoders(added, static_cast<AudioPlayer*>(self)->m_origin);
                     }),
                     this);
    try {
        buildOutput(m_sinkDescription);
    } catch (...) {
        gst_object_unref(m_playbin);
        m_playbin = nullptr;
        throw;
    }

    // The bus is read through a sync handler that hands each message on as a queued call, not
    // through a GLib watch: it works whichever event dispatcher Qt runs and in whichever thread owns
    // the player, and it can stamp each message with what was true when it was posted (which file,
    // which seek), which a watch that runs later no longer knows.
    GstBus* bus = gst_element_get_bus(m_playbin);
    gst_bus_set_sync_handler(
        bus,
        [](GstBus*, GstMessage* message, gpointer self) {
            static_cast<AudioPlayer*>(self)->relayMessage(message);
            return GST_BUS_DROP;
        },
        this, nullptr);
    gst_object_unref(bus);
}

// The gains sit right in front of the sink rather than in playbin's audio filter: the filter runs
// about a second ahead of what is heard (playbin queues after it), and a volume change must be
// heard at once. The filter slot holds what belongs to the stream itself: the tempo change.
void AudioPlayer::buildOutput(const std::string& sinkDescription) {
    GstElement* output = makeBin(std::string(gainsDescription) + " ! " + sinkDescription);
    releaseOutput();
    m_output = GST_ELEMENT(gst_object_ref_sink(output));
    m_panorama = gst_bin_get_by_name(GST_BIN(m_output), "panorama");
    m_gain = gst_bin_get_by_name(GST_BIN(m_output), "gain");

    GstPad* pad = gst_element_get_static_pad(m_panorama, "sink");
    // The gains follow the volume word from the streaming thread, one buffer at a time, so a
    // change is heard while playing without the window having to tell every player.
    gst_pad_add_probe(
        pad, GST_PAD_PROBE_TYPE_BUFFER,
        [](GstPad*, GstPadProbeInfo*, gpointer self) {
            static_cast<AudioPlayer*>(self)->followVolumeWord();
            return GST_PAD_PROBE_OK;
        },
        this, nullptr);
    // A flushing seek's flush carries the seek's sequence number down to here; the ASYNC_DONE that
    // follows it says that seek has landed. (ASYNC_DONE has its own number, and two quick seeks may
    // end in a single one, so neither counting nor the message itself can tell.)
    gst_pad_add_probe(
        pad, GST_PAD_PROBE_TYPE_EVENT_FLUSH,
        [](GstPad*, GstPadProbeInfo* info, gpointer self) {
            GstEvent* event = GST_PAD_PROBE_INFO_EVENT(info);
            if (GST_EVENT_TYPE(event) == GST_EVENT_FLUSH_STOP)
                static_cast<AudioPlayer*>(self)->m_flushedSeqnum = gst_event_get_seqnum(event);
            return GST_PAD_PROBE_OK;
        },
        this, nullptr);
    gst_object_unref(pad);
    applyVolume(OutputVolume::get());
    g_object_set(m_playbin, "audio-sink", m_output, nullptr);
}

void AudioPlayer::releaseOutput() {
    if (!m_output)
        return;
    gst_object_unref(m_panorama);
    gst_object_unref(m_gain);
    gst_object_unref(m_output);
    m_panorama = m_gain = m_output = nullptr;
}

// Runs on whichever thread posts: keeps only what the player acts on and queues it to the
// player's thread, stamped with the file and the last flush as they are now.
void AudioPlayer::relayMessage(GstMessage* message) {
    const bool fromPlaybin = GST_MESSAGE_SRC(message) == GST_OBJECT(m_playbin);
    switch (GST_MESSAGE_TYPE(message)) {
    case GST_MESSAGE_ERROR:
    case GST_MESSAGE_DURATION_CHANGED:
        break;
    case GST_MESSAGE_EOS:
    case GST_MESSAGE_ASYNC_DONE:
        if (fromPlaybin)
            break;
        return;
    default:
        return;
    }
    const quint32 generation = m_generation;
    const quint32 flushedSeqnum = m_flushedSeqnum;
    // Shared so that a call dropped with the player still lets go of the message.
    std::shared_ptr<GstMessage> held(gst_message_ref(message), [](GstMessage* m) { gst_message_unref(m); });
    QMetaObject::invokeMethod(
        this,
        [this, held, generation, flushedSeqnum] { handleMessage(held.get(), generation, flushedSeqnum); },
        Qt::QueuedConnection);
}

void AudioPlayer::handleMessage(GstMessage* message, quint32 generation, quint32 flushedSeqnum) {
    if (generation != m_generation || m_state == State::Closed)
        return; // left behind by a file closed since
    switch (GST_MESSAGE_TYPE(message)) {
    case GST_MESSAGE_ASYNC_DONE:
        if (m_state == State::Opening) {
            becomeReady();
        } else if (m_seekTargetMs && flushedSeqnum == m_seekSeqnum) {
            const qint64 landedMs = *std::exchange(m_seekTargetMs, std::nullopt);
            m_lastPositionMs = landedMs;
            emit positionChanged(landedMs);
        }
        break;
    case GST_MESSAGE_EOS:
        // An end posted before a seek that is still on its way belongs to the stretch left behind.
        if (m_state != State::Opening && !m_seekTargetMs && !m_endReached)
            reachEnd();
        break;
    case GST_MESSAGE_ERROR:
        handleError(message);
        break;
    case GST_MESSAGE_DURATION_CHANGED:
        if (m_state != State::Opening)
            updateDuration();
        break;
    default:
        break;
    }
}

void AudioPlayer::handleError(GstMessage* message) {
    const AudioError failure = AudioError::fromGStreamer(message, m_fileName.toStdString());
    logLine(failure.what());
    if (m_state == State::Opening) {
        const bool fromOutput = gst_object_has_as_ancestor(GST_MESSAGE_SRC(message), GST_OBJECT(m_output));
        if (fromOutput && !m_usingSilentSink) {
            logLine("audio output unavailable, playing silently");
            gst_element_set_state(m_playbin, GST_STATE_NULL);
            ++m_generation; // what the failed output still had to say is moot
            m_usingSilentSink = true;
            try {
                buildOutput(silentSink);
                startPreroll();
            } catch (const AudioError& e) { // never across the event loop
                logLine(e.what());
                failOpen();
            }
            return;
        }
        failOpen();
        return;
    }
    // Errors while playing are not the learner's to fix: the player stops and says so once.
    ++m_generation; // the rest of this failure's messages add nothing
    m_seekTargetMs.reset();
    setPipelineState(GST_STATE_PAUSED);
    setState(State::Stopped);
    emit error(failure);
}

void AudioPlayer::open(const QString& path, AudioOrigin origin) {
    close();
    m_origin = origin;
    ++m_generation;
    m_fileName = QFileInfo(path).fileName();
    m_openTimer.start();
    GError* error = nullptr;
    gchar* uri = gst_filename_to_uri(path.toUtf8().constData(), &error);
    if (uri) {
        m_uri = uri;
        g_free(uri);
        try {
            makePipeline();
            startPreroll();
        } catch (const AudioError& e) { // a missing GStreamer plugin: reported like any unplayable file
            logLine(e.what());
            failOpenLater();
        }
    } else {
        logLine("audio file " + path.toStdString() + ": " + (error && error->message ? error->message : ""));
        failOpenLater();
    }
    if (error)
        g_error_free(error);
    setState(State::Opening);
}

// Prerolls m_uri: the pipeline goes to PAUSED, and its ASYNC_DONE (or an error) arrives later.
void AudioPlayer::startPreroll() {
    // A fresh tempo stage for every file: scaletempo crashes when the stream it was set up for
    // changes format under it (a mono file after a stereo one), and playbin is at rest here.
    g_object_set(m_playbin, "audio-filter", makeBin(tempoDescription), nullptr);
    g_object_set(m_playbin, "uri", m_uri.c_str(), nullptr);
    if (gst_element_set_state(m_playbin, GST_STATE_PAUSED) == GST_STATE_CHANGE_FAILURE)
        failOpenLater(); // after the error GStreamer has posted by now, which says more
}

void AudioPlayer::failOpenLater() {
    const quint32 generation = m_generation;
    QMetaObject::invokeMethod(
        this,
        [this, generation] {
            if (generation == m_generation && m_state == State::Opening)
                failOpen();
        },
        Qt::QueuedConnection);
}

void AudioPlayer::failOpen() {
    if (m_playbin)
        gst_element_set_state(m_playbin, GST_STATE_NULL);
    resetFile();
    setState(State::Closed);
    emit error(AudioError(AudioError::Kind::FileNotOpened, "audio file " + m_uri + " cannot be played",
                          m_fileName.toStdString()));
}

void AudioPlayer::becomeReady() {
    m_openTimer.stop();
    m_lastPositionMs = 0;
    gint64 durationNs = -1;
    m_durationMs = gst_element_query_duration(m_playbin, GST_FORMAT_TIME, &durationNs) && durationNs >= 0
                       ? toMs(durationNs)
                       : -1;
    // Stopped before anyone hears of it, so that whatever a listener does meets a ready player.
    m_state = State::Stopped;
    const std::optional<qint64> startMs = std::exchange(m_seekTargetMs, std::nullopt);
    if (startMs && m_durationMs >= 0 && *startMs >= m_durationMs)
        m_endReached = true;
    else if (startMs || m_rate != normalRate) // a seek without the rate would play at normal speed
        startSeek(startMs.value_or(0));
    const bool playNow = std::exchange(m_playWhenReady, false);

    const quint32 generation = m_generation;
    if (m_durationMs >= 0)
        emit durationChanged(m_durationMs);
    if (generation != m_generation)
        return; // a listener opened or closed meanwhile
    if (m_state == State::Stopped)
        emit stateChanged(m_state); // otherwise a listener already moved it on and said so
    if (generation != m_generation)
        return;
    emit positionChanged(positionMs());
    if (generation == m_generation && playNow)
        play();
}

void AudioPlayer::close() {
    if (m_state == State::Closed)
        return;
    gst_element_set_state(m_playbin, GST_STATE_NULL);
    resetFile();
    setState(State::Closed);
}

void AudioPlayer::resetFile() {
    ++m_generation;
    m_openTimer.stop();
    m_durationMs = -1;
    m_lastPositionMs = 0;
    m_endReached = false;
    m_playWhenReady = false;
    m_seekTargetMs.reset();
}

void AudioPlayer::updateDuration() {
    gint64 durationNs = -1;
    if (!gst_element_query_duration(m_playbin, GST_FORMAT_TIME, &durationNs) || durationNs < 0)
        return;
    const qint64 durationMs = toMs(durationNs);
    if (durationMs != m_durationMs) {
        m_durationMs = durationMs;
        emit durationChanged(durationMs);
    }
}

qint64 AudioPlayer::positionMs() const {
    if (m_state == State::Closed)
        return 0;
    if (m_endReached && m_durationMs >= 0)
        return m_durationMs;
    if (m_seekTargetMs)
        return *m_seekTargetMs;
    if (m_state == State::Opening)
        return 0;
    gint64 positionNs = -1;
    if (gst_element_query_position(m_playbin, GST_FORMAT_TIME, &positionNs) && positionNs >= 0)
        m_lastPositionMs = toMs(positionNs);
    // The tempo stage may hold the last few milliseconds back; the position never reads past the end.
    if (m_durationMs >= 0)
        m_lastPositionMs = std::min(m_lastPositionMs, m_durationMs);
    return m_lastPositionMs;
}

void AudioPlayer::seek(qint64 positionMs) {
    if (m_state == State::Closed)
        return;
    ++m_seekCount;
    positionMs = std::max<qint64>(positionMs, 0);
    if (m_state == State::Opening) {
        m_seekTargetMs = positionMs; // becomeReady() goes there
        return;
    }
    if (m_durationMs >= 0 && positionMs >= m_durationMs) {
        // Parked at the end without running into the end of stream; play() starts over from 0.
        m_seekTargetMs.reset();
        const bool wasPlaying = m_state == State::Playing;
        setPipelineState(GST_STATE_PAUSED);
        m_endReached = true;
        setState(State::Stopped);
        emit positionChanged(m_durationMs);
        if (wasPlaying)
            emit endOfStream();
        return;
    }
    m_endReached = false;
    startSeek(positionMs);
}

// Every seek carries the rate: a seek without one would fall back to the normal speed. The
// pipeline keeps its state, so a playing player plays on from the target.
void AudioPlayer::startSeek(qint64 positionMs) {
    GstEvent* event = gst_event_new_seek(
        m_rate, GST_FORMAT_TIME, static_cast<GstSeekFlags>(GST_SEEK_FLAG_FLUSH | GST_SEEK_FLAG_ACCURATE),
        GST_SEEK_TYPE_SET, positionMs * GST_MSECOND, GST_SEEK_TYPE_NONE, GST_CLOCK_TIME_NONE);
    // Taken before sending: the seek may land before gst_element_send_event returns.
    m_seekSeqnum = gst_event_get_seqnum(event);
    m_seekTargetMs = positionMs;
    if (!gst_element_send_event(m_playbin, event)) {
        logLine("audio seek to " + std::to_string(positionMs) + " ms refused");
        m_seekTargetMs.reset();
    }
}

void AudioPlayer::reachEnd() {
    m_endReached = true;
    setPipelineState(GST_STATE_PAUSED); // stand still, so that a later seek does not play by itself
    setState(State::Stopped);
    emit positionChanged(positionMs());
    emit endOfStream();
}

void AudioPlayer::play() {
    switch (m_state) {
    case State::Closed:
        emit error(AudioError(AudioError::Kind::NothingOpen, "play without an open audio file"));
        return;
    case State::Opening:
        m_playWhenReady = true;
        return;
    case State::Playing:
        return;
    case State::Stopped:
    case State::Paused:
        break;
    }
    if (m_endReached) {
        m_endReached = false;
        startSeek(0);
    }
    setPipelineState(GST_STATE_PLAYING);
    setState(State::Playing);
}

void AudioPlayer::pause() {
    if (m_state == State::Opening)
        m_playWhenReady = false;
    if (m_state != State::Playing)
        return;
    setPipelineState(GST_STATE_PAUSED);
    setState(State::Paused);
}

void AudioPlayer::stop() {
    if (m_state == State::Opening)
        m_playWhenReady = false;
    if (m_state != State::Playing && m_state != State::Paused)
        return;
    setPipelineState(GST_STATE_PAUSED);
    setState(State::Stopped);
}

bool AudioPlayer::atEnd() const {
    return m_state != State::Closed && m_endReached;
}

void AudioPlayer::seekAtRate(qint64 positionMs, double rate) {
    checkRate(rate);
    m_rate = rate; // every seek carries the rate
    seek(positionMs);
}

void AudioPlayer::setRate(double rate) {
    checkRate(rate);
    if (rate == m_rate)
        return; // the window may set the same speed again with every file; no need to re-seek
    m_rate = rate;
    // Opening: becomeReady() applies it. At the end: play() starts over with a seek that carries it.
    if (m_state == State::Closed || m_state == State::Opening || m_endReached)
        return;
    // A flushing seek to where the player stands, at the new rate, in whatever state it is in. The
    // flush drops the little audio already queued at the old speed, so the change is heard at once.
    // (An instant-rate-change seek is accepted by this GStreamer but leaves the speed as it was.)
    startSeek(positionMs());
}

void AudioPlayer::setState(State state) {
    if (state == State::Playing)
        m_positionTimer.start();
    else
        m_positionTimer.stop();
    if (state == m_state)
        return;
    m_state = state;
    emit stateChanged(state);
}

void AudioPlayer::setPipelineState(int state) {
    gst_element_set_state(m_playbin, static_cast<GstState>(state));
}

void AudioPlayer::followVolumeWord() {
    const std::uint32_t word = OutputVolume::get();
    if (m_appliedVolume.exchange(word) != word)
        applyVolume(word);
}

void AudioPlayer::applyVolume(std::uint32_t word) {
    m_appliedVolume = word;
    const double left = OutputVolume::leftGain(word);
    const double right = OutputVolume::rightGain(word);
    // The louder channel sets the overall volume; the panorama lowers the other one to its own
    // gain ("simple" panning only attenuates the side it turns away from).
    const double overall = std::max(left, right);
    double panorama = 0.0;
    if (overall > 0.0)
        panorama = left >= right ? -(1.0 - right / left) : 1.0 - left / right;
    g_object_set(m_panorama, "panorama", static_cast<gfloat>(panorama), nullptr);
    g_object_set(m_gain, "volume", overall, nullptr);
}

} // namespace kb
