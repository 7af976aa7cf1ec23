/*
 * Builds a pipeline from uridecodebin through the caller's conversion into an appsink, then polls
 * the bus from the calling thread until end of stream, an error or a stop. SinkState is shared by
 * the two sides: the sink callback hands each sample to onSample and records how far decoding has
 * got in decodedNs, which the poll loop reads to report progress against the queried duration. A
 * failure is only thrown after the pipeline has been set to NULL.
 */
#include "audio/FileDecoder.h"

#include "audio/AudioError.h"
#include "audio/GStreamerInit.h"

#include <algorithm>
#include <atomic>
#include <memory>
#include <optional>
#include <string>

#include <gst/app/gstappsink.h>
#include <gst/gst.h>

#include <QFileInfo>
#include <QUrl>

namespace kb {

namespace {

// How often the decoding is checked for a stop and its progress.
constexpr GstClockTime kPollInterval = 100 * GST_MSECOND;

// Deleter for the pipeline, its named elements and the bus, so each reference is dropped on every
// exit, including a throw.
struct Unref {
    void operator()(gpointer object) const { gst_object_unref(object); }
};
using Element = std::unique_ptr<GstElement, Unref>;

struct SinkState {
    const std::function<void(GstSample*)>* onSample = nullptr;
    std::stop_token stop;
    std::atomic<gint64> decodedNs{0};

    // Runs on the sink's streaming thread; data is the SinkState registered below.
    static GstFlowReturn onNewSample(GstAppSink* sink, gpointer data) {
        auto& self = *static_cast<SinkState*>(data);
        GstSample* sample = gst_app_sink_pull_sample(sink);
        if (!sample)
            return GST_FLOW_EOS;
        (*self.onSample)(sample);
        if (GstBuffer* buffer = gst_sample_get_buffer(sample); buffer && GST_BUFFER_PTS_IS_VALID(buffer)) {
            const GstClockTime duration =
                GST_BUFFER_DURATION_IS_VALID(buffer) ? GST_BUFFER_DURATION(buffer) : 0;
            // The end of this buffer, e.g. a PTS of 2 s with a 20 ms duration gives 2.02 s; a
            // missing duration counts as 0.
            self.decodedNs = gint64(GST_BUFFER_PTS(buffer) + duration);
        }
        gst_sample_unref(sample);
        // Returning EOS tells the pipeline that no more buffers are wanted once a stop is asked
        // for.
        return self.stop.stop_requested() ? GST_FLOW_EOS : GST_FLOW_OK;
    }
};

} // namespace

void decodeFile(const QString& path, std::string_view conversion, std::stop_token stop, AudioOrigin origin,
                const std::function<void(GstSample*)>& onSample,
                const std::function<void(double)>& progress) {
    initGStreamer();
    // Read by the decoder's threads: it outlives the pipeline.
    const std::atomic<AudioOrigin> decodersFor{origin};
    const std::string description = "uridecodebin name=source ! " + std::string(conversion) +
                                    " ! appsink name=sink sync=false enable-last-sample=false";
    GError* error = nullptr;
    Element pipeline(gst_parse_launch(description.c_str(), &error));
    // Any error, even with a pipeline returned, throws; Element then unrefs that pipeline.
    if (error) {
        const AudioError failure = AudioError::notBuilt(error, description);
        g_error_free(error);
        throw failure;
    }
    Element source(gst_bin_get_by_name(GST_BIN(pipeline.get()), "source"));
    limitDecoders(source.get(), decodersFor);
    g_object_set(source.get(), "uri",
                 QUrl::fromLocalFile(QFileInfo(path).absoluteFilePath()).toEncoded().constData(), nullptr);
    Element sink(gst_bin_get_by_name(GST_BIN(pipeline.get()), "sink"));
    // The samples are handed over on the sink's own thread as they come: passing every buffer
    // to this thread would cost more than the decoding.
    SinkState state;
    state.onSample = &onSample;
    state.stop = stop;
    GstAppSinkCallbacks callbacks{};
    callbacks.new_sample = &SinkState::onNewSample;
    gst_app_sink_set_callbacks(GST_APP_SINK(sink.get()), &callbacks, &state, nullptr);

    gst_element_set_state(pipeline.get(), GST_STATE_PLAYING);
    std::unique_ptr<GstBus, Unref> bus(gst_element_get_bus(pipeline.get()));
    // Stays -1 until a query succeeds; the query is only tried once decoding has started.
    gint64 durationNs = -1;
    std::optional<AudioError> failure;
    while (!stop.stop_requested()) {
        GstMessage* message = gst_bus_timed_pop_filtered(bus.get(), kPollInterval,
                                                         GstMessageType(GST_MESSAGE_EOS | GST_MESSAGE_ERROR));
        if (message) {
            if (GST_MESSAGE_TYPE(message) == GST_MESSAGE_ERROR)
                failure = AudioError::fromGStreamer(message, path.toStdString());
            gst_message_unref(message);
            break;
        }
        if (progress && state.decodedNs > 0) {
            if (durationNs <= 0)
                gst_element_query_duration(pipeline.get(), GST_FORMAT_TIME, &durationNs);
            if (durationNs > 0)
                progress(std::min(1.0, double(state.decodedNs) / double(durationNs)));
        }
    }
    // Stopping joins the streaming threads: nothing calls onSample after this.
    gst_element_set_state(pipeline.get(), GST_STATE_NULL);
    if (failure)
        throw *failure;
    // Reports completion only when the file ended, not after a stop.
    if (progress && !stop.stop_requested())
        progress(1.0);
}

} // namespace kb
