#include "audio/GstMediaDevice.h"

#include "audio/WaveOutVolume.h"
#include "common/Error.h"

#include <algorithm>
#include <chrono>
#include <mutex>

#include <gst/gst.h>

#include <QtCore/QDebug>

namespace kb {

namespace {

constexpr char noDeviceText[] = "No MCI device open";
constexpr char unknownErrorText[] = "Unknown error code";
// Audio only: a file with a picture or video track must not try to open a video window.
constexpr guint playFlagAudio = 1u << 1;
// Separate left and right gains: the panorama lowers one side, the volume sets the louder one.
constexpr char gainsDescription[] =
    "audioconvert ! audiopanorama name=panorama method=simple ! volume name=gain";
// Slower or faster speech at its own pitch: scaletempo stretches the stream to the segment's rate.
// The converters let it take whatever the decoder gives and hand on whatever the gains take.
constexpr char tempoDescription[] = "audioconvert ! scaletempo ! audioconvert";

constexpr std::chrono::milliseconds failureGrace{100};

void initGStreamer() {
    static std::once_flag once;
    std::call_once(once, [] { gst_init(nullptr, nullptr); });
}

std::int64_t toMs(gint64 ns) {
    return ns / GST_MSECOND;
}

// The error's own text is what the user sees; GStreamer's debug detail goes to the log.
std::string takeErrorText(GstMessage* message) {
    GError* error = nullptr;
    gchar* debug = nullptr;
    gst_message_parse_error(message, &error, &debug);
    std::string text = error && error->message ? error->message : "";
    qWarning("media error: %s (%s)", text.c_str(), debug ? debug : "");
    if (error)
        g_error_free(error);
    g_free(debug);
    return text;
}

// A floating bin; the caller sinks or hands it on.
GstElement* makeBin(const std::string& description) {
    GError* error = nullptr;
    GstElement* bin = gst_parse_bin_from_description(description.c_str(), TRUE, &error);
    if (!bin) {
        const std::string text = error && error->message ? error->message : unknownErrorText;
        if (error)
            g_error_free(error);
        throw Error(text);
    }
    if (error) // a recoverable parse warning, e.g. an unknown property
        g_error_free(error);
    return bin;
}

} // namespace

GstMediaDevice::GstMediaDevice(const std::string& sinkDescription) {
    initGStreamer();
    playbin_ = gst_element_factory_make("playbin", nullptr);
    if (!playbin_)
        throw Error("GStreamer element playbin is missing");
    gst_object_ref_sink(playbin_);
    bus_ = gst_element_get_bus(playbin_);
    g_object_set(playbin_, "flags", playFlagAudio, nullptr);
    try {
        buildOutput(sinkDescription);
    } catch (...) {
        gst_object_unref(bus_);
        gst_object_unref(playbin_);
        throw;
    }
}

GstMediaDevice::~GstMediaDevice() {
    gst_element_set_state(playbin_, GST_STATE_NULL);
    releaseOutput();
    gst_object_unref(bus_);
    gst_object_unref(playbin_);
}

// The gains sit right in front of the sink rather than in playbin's audio filter: the filter runs
// about a second ahead of what is heard (playbin queues after it), and a volume change must be
// heard at once. The filter slot holds what belongs to the stream itself: the tempo change.
void GstMediaDevice::buildOutput(const std::string& sinkDescription) {
    GstElement* output = makeBin(std::string(gainsDescription) + " ! " + sinkDescription);
    releaseOutput();
    output_ = GST_ELEMENT(gst_object_ref_sink(output));
    panorama_ = gst_bin_get_by_name(GST_BIN(output_), "panorama");
    gain_ = gst_bin_get_by_name(GST_BIN(output_), "gain");

    // The gains follow the volume word from the streaming thread, one buffer at a time, so a
    // change is heard while playing without the window having to tell every device.
    GstPad* pad = gst_element_get_static_pad(panorama_, "sink");
    gst_pad_add_probe(
        pad, GST_PAD_PROBE_TYPE_BUFFER,
        [](GstPad*, GstPadProbeInfo*, gpointer self) {
            static_cast<GstMediaDevice*>(self)->followVolumeWord();
            return GST_PAD_PROBE_OK;
        },
        this, nullptr);
    gst_object_unref(pad);
    applyVolume(WaveOutVolume::get());
    g_object_set(playbin_, "audio-sink", output_, nullptr);
}

void GstMediaDevice::releaseOutput() {
    if (!output_)
        return;
    gst_object_unref(panorama_);
    gst_object_unref(gain_);
    gst_object_unref(output_);
    panorama_ = gain_ = output_ = nullptr;
}

void GstMediaDevice::open(const std::string& path) {
    close();
    GError* error = nullptr;
    gchar* uri = gst_filename_to_uri(path.c_str(), &error);
    if (!uri) {
        const std::string text = error && error->message ? error->message : unknownErrorText;
        if (error)
            g_error_free(error);
        throw Error(text);
    }
    const std::string uriText = uri;
    g_free(uri);

    PrerollResult result = prerollFile(uriText);
    if (!result.ok && result.sinkFailed && !usingSilentSink_) {
        qWarning("audio output unavailable, playing silently");
        gst_element_set_state(playbin_, GST_STATE_NULL);
        buildOutput(silentSink);
        usingSilentSink_ = true;
        result = prerollFile(uriText);
    }
    if (!result.ok) {
        gst_element_set_state(playbin_, GST_STATE_NULL);
        throw Error(result.errorText.empty() ? unknownErrorText : result.errorText);
    }
    mode_ = Mode::Stopped;
    endReached_ = false;
    lengthMs_ = -1;
    lastPositionMs_ = 0;
    // A new file starts at the normal rate; the learner's chosen speed carries over.
    if (rate() != normalRate)
        seekStill(0);
}

GstMediaDevice::PrerollResult GstMediaDevice::prerollFile(const std::string& uri) {
    gst_bus_set_flushing(bus_, TRUE); // drop whatever the previous file left behind
    gst_bus_set_flushing(bus_, FALSE);
    // A fresh tempo stage for every file: scaletempo crashes when the stream it was set up for
    // changes format under it (a mono file after a stereo one), and playbin is at rest here.
    g_object_set(playbin_, "audio-filter", makeBin(tempoDescription), nullptr);
    g_object_set(playbin_, "uri", uri.c_str(), nullptr);

    PrerollResult result;
    const bool failedAtOnce = gst_element_set_state(playbin_, GST_STATE_PAUSED) == GST_STATE_CHANGE_FAILURE;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(openTimeoutMs);
    for (;;) {
        const auto left = deadline - std::chrono::steady_clock::now();
        if (left <= std::chrono::nanoseconds::zero())
            return result;
        const auto types = static_cast<GstMessageType>(GST_MESSAGE_ASYNC_DONE | GST_MESSAGE_ERROR);
        // After an immediate failure the error is already posted; do not sit out the whole bound.
        const auto wait = failedAtOnce ? std::min<std::chrono::nanoseconds>(left, failureGrace) : left;
        GstMessage* message = gst_bus_timed_pop_filtered(bus_, GstClockTime(wait.count()), types);
        if (!message)
            return result;
        if (GST_MESSAGE_TYPE(message) == GST_MESSAGE_ERROR) {
            GstObject* source = GST_MESSAGE_SRC(message);
            result.sinkFailed = gst_object_has_as_ancestor(source, GST_OBJECT(output_));
            result.errorText = takeErrorText(message);
            gst_message_unref(message);
            return result;
        }
        gst_message_unref(message);
        if (!failedAtOnce) {
            result.ok = true;
            return result;
        }
    }
}

void GstMediaDevice::close() {
    if (mode_ == Mode::Closed)
        return;
    gst_element_set_state(playbin_, GST_STATE_NULL);
    mode_ = Mode::Closed;
    endReached_ = false;
    lengthMs_ = -1;
    lastPositionMs_ = 0;
}

void GstMediaDevice::requireOpen() const {
    if (mode_ == Mode::Closed)
        throw Error(noDeviceText);
}

void GstMediaDevice::pollBus() {
    if (mode_ == Mode::Closed)
        return;
    while (GstMessage* message = gst_bus_pop(bus_)) {
        handleMessage(message);
        gst_message_unref(message);
    }
}

void GstMediaDevice::handleMessage(GstMessage* message) {
    switch (GST_MESSAGE_TYPE(message)) {
    case GST_MESSAGE_EOS:
        stopAtEnd();
        break;
    case GST_MESSAGE_ERROR:
        // Errors while playing are not the user's to handle: the device just stops.
        takeErrorText(message);
        mode_ = Mode::Stopped;
        setPipelineState(GST_STATE_PAUSED);
        break;
    case GST_MESSAGE_DURATION_CHANGED:
        lengthMs_ = -1;
        break;
    default:
        break;
    }
}

// Stand still at the end, so that a later seek does not start playing by itself.
void GstMediaDevice::stopAtEnd() {
    endReached_ = true;
    mode_ = Mode::Stopped;
    setPipelineState(GST_STATE_PAUSED);
}

void GstMediaDevice::setPipelineState(int state) {
    gst_element_set_state(playbin_, static_cast<GstState>(state));
}

std::int64_t GstMediaDevice::lengthMs() {
    requireOpen();
    pollBus();
    if (lengthMs_ < 0) {
        gint64 durationNs = 0;
        if (!gst_element_query_duration(playbin_, GST_FORMAT_TIME, &durationNs) || durationNs < 0)
            return 0; // not known yet (some streams learn it while playing); ask again later
        lengthMs_ = toMs(durationNs);
    }
    return lengthMs_;
}

std::int64_t GstMediaDevice::positionMs() {
    if (mode_ == Mode::Closed)
        return 0;
    pollBus();
    const std::int64_t length = lengthMs();
    // At the end the position is the length, so the window's end test by equality holds.
    if (endReached_)
        return length;
    gint64 positionNs = 0;
    if (gst_element_query_position(playbin_, GST_FORMAT_TIME, &positionNs) && positionNs >= 0)
        lastPositionMs_ = toMs(positionNs);
    if (length > 0 && lastPositionMs_ >= length) {
        // The last sample is being heard; the end of stream may trail behind (the tempo stage
        // holds a little audio back), but whoever sees the end must also see the device stopped.
        if (mode_ == Mode::Playing)
            stopAtEnd();
        return length;
    }
    return lastPositionMs_;
}

void GstMediaDevice::setPositionMs(std::int64_t positionMs) {
    if (mode_ == Mode::Closed)
        return;
    pollBus();
    const std::int64_t length = lengthMs();
    positionMs = std::max<std::int64_t>(positionMs, 0);
    if (length > 0 && positionMs >= length) {
        // Parked at the end without running into the end of stream; play() starts over from 0.
        setPipelineState(GST_STATE_PAUSED);
        mode_ = Mode::Stopped;
        endReached_ = true;
        return;
    }
    seekStill(positionMs);
}

void GstMediaDevice::seekStill(std::int64_t positionMs) {
    setPipelineState(GST_STATE_PAUSED);
    mode_ = Mode::Stopped;
    endReached_ = false;
    seekAtRate(positionMs);
}

// Every seek carries the rate: a seek without one would fall back to the normal speed.
void GstMediaDevice::seekAtRate(std::int64_t positionMs) {
    const auto flags = static_cast<GstSeekFlags>(GST_SEEK_FLAG_FLUSH | GST_SEEK_FLAG_ACCURATE);
    if (gst_element_seek(playbin_, rate(), GST_FORMAT_TIME, flags, GST_SEEK_TYPE_SET,
                         positionMs * GST_MSECOND, GST_SEEK_TYPE_NONE, GST_CLOCK_TIME_NONE))
        lastPositionMs_ = positionMs;
    waitUntilSettled();
}

// A flushing seek to where the device stands, at the new rate, in whatever state it is in: a
// playing device plays on at the new speed, a still one stays still. The flush drops the little
// audio already queued at the old speed, so the change is heard at once. (An instant-rate-change
// seek is accepted by this GStreamer but leaves the speed as it was.)
void GstMediaDevice::applyRate() {
    if (mode_ == Mode::Closed)
        return; // open() applies it
    pollBus();
    if (endReached_)
        return; // play() starts over from 0 with a seek that carries the rate
    seekAtRate(positionMs());
}

void GstMediaDevice::waitUntilSettled() {
    gst_element_get_state(playbin_, nullptr, nullptr, GstClockTime(seekTimeoutMs) * GST_MSECOND);
}

void GstMediaDevice::play() {
    requireOpen();
    pollBus();
    if (atEnd())
        seekStill(0);
    setPipelineState(GST_STATE_PLAYING);
    mode_ = Mode::Playing;
}

void GstMediaDevice::pause() {
    requireOpen();
    pollBus();
    if (mode_ == Mode::Playing) {
        setPipelineState(GST_STATE_PAUSED);
        mode_ = Mode::Paused;
    } else if (mode_ == Mode::Paused) {
        setPipelineState(GST_STATE_PLAYING);
        mode_ = Mode::Playing;
    }
}

void GstMediaDevice::resume() {
    requireOpen();
    pollBus();
    if (mode_ == Mode::Paused) {
        setPipelineState(GST_STATE_PLAYING);
        mode_ = Mode::Playing;
    } else {
        play();
    }
}

void GstMediaDevice::stop() {
    requireOpen();
    pollBus();
    if (mode_ == Mode::Playing || mode_ == Mode::Paused)
        setPipelineState(GST_STATE_PAUSED);
    mode_ = Mode::Stopped;
}

bool GstMediaDevice::isPlaying() {
    pollBus();
    return mode_ == Mode::Playing;
}

bool GstMediaDevice::atEnd() {
    if (mode_ == Mode::Closed)
        return false;
    pollBus();
    if (endReached_)
        return true;
    const std::int64_t length = lengthMs();
    return length > 0 && positionMs() >= length;
}

void GstMediaDevice::followVolumeWord() {
    const std::uint32_t word = WaveOutVolume::get();
    if (appliedVolume_.exchange(word) != word)
        applyVolume(word);
}

void GstMediaDevice::applyVolume(std::uint32_t word) {
    appliedVolume_ = word;
    const double left = WaveOutVolume::leftGain(word);
    const double right = WaveOutVolume::rightGain(word);
    // The louder channel sets the overall volume; the panorama lowers the other one to its own
    // gain ("simple" panning only attenuates the side it turns away from).
    const double overall = std::max(left, right);
    double panorama = 0.0;
    if (overall > 0.0)
        panorama = left >= right ? -(1.0 - right / left) : 1.0 - left / right;
    g_object_set(panorama_, "panorama", static_cast<gfloat>(panorama), nullptr);
    g_object_set(gain_, "volume", overall, nullptr);
}

} // namespace kb
