/*
 * Runs a GStreamer pipeline whose appsink streaming thread copies each decoded buffer into the
 * requested ranges by its timestamp, while the caller's thread pulls finished ranges through next.
 * The two threads meet in Shared under one mutex and condition variable. The streaming thread
 * fills and finishes ranges and asks for seeks over long gaps; next performs those seeks, hands
 * out pieces and polls the bus for errors. The pipeline is built in the constructor but only
 * prerolled and played on the first next; the destructor's state change to NULL releases a
 * streaming thread blocked in take.
 */
#include "audio/RangeDecoder.h"

#include "audio/AudioError.h"
#include "audio/GStreamerInit.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <numeric>
#include <string>

#include <gst/app/gstappsink.h>
#include <gst/gst.h>

#include <QFileInfo>
#include <QUrl>

namespace kb {

namespace {

// How often waits look at the bus for errors.
constexpr GstClockTime kPollInterval = 50 * GST_MSECOND;
constexpr std::int64_t kMsPerSecond = 1000;

// Deleter so elements and the bus held in unique_ptr are unreffed when their owner goes.
struct Unref {
    void operator()(gpointer object) const { gst_object_unref(object); }
};
using Element = std::unique_ptr<GstElement, Unref>;

} // namespace

// State of both threads; its address is the data the sink callbacks are given.
struct RangeDecoder::Shared {
    std::string path; // for what a failure names
    int rateHz = 0;
    std::vector<Range> ranges;
    // Lets place open ranges in start order with one cursor, though ranges may come in any order
    // and may overlap.
    std::vector<std::size_t> byStart; // indices into ranges, by their start
    // Read by the decoder's threads: it outlives the pipeline.
    std::atomic<AudioOrigin> origin;
    Element pipeline;
    std::unique_ptr<GstBus, Unref> bus;
    bool started = false;

    // The rest is shared with the sink's streaming thread, under mutex.
    std::mutex mutex;
    std::condition_variable_any changed;
    std::size_t opened = 0; // ranges[byStart[0 .. opened)] have been opened
    // A range being filled; samples is sized to the whole range up front and trimmed to filled
    // when it finishes.
    struct Open {
        std::size_t index = 0;
        std::vector<float> samples;
        std::size_t filled = 0; // one past the last sample written
    };
    std::vector<Open> open;
    std::deque<Piece> waiting;
    std::size_t finished = 0; // moved to waiting
    std::size_t handedOut = 0;
    // Cleared once a seek fails, after which gaps are decoded instead of jumped.
    bool seekable = true;
    std::optional<std::int64_t> seekWanted; // a sample
    // True while next runs a seek with the mutex released, so take stops waiting and lets the
    // flush through.
    bool seeking = false;
    // Set by the destructor; take then returns FLUSHING instead of waiting.
    bool closing = false;
    // Where the next buffer goes when it has no timestamp.
    std::int64_t nextSample = 0;

    Shared(std::string file, int rate, std::vector<Range> wanted, AudioOrigin from)
        : path(std::move(file))
        , rateHz(rate)
        , ranges(std::move(wanted))
        , byStart(ranges.size())
        , origin(from) {
        std::iota(byStart.begin(), byStart.end(), std::size_t(0));
        std::stable_sort(byStart.begin(), byStart.end(), [this](std::size_t a, std::size_t b) {
            return ranges[a].startSample < ranges[b].startSample;
        });
    }

    std::int64_t samplesIn(std::int64_t ms) const { return ms * rateHz / kMsPerSecond; }

    void finish(Open& range) {
        range.samples.resize(range.filled);
        waiting.push_back({range.index, std::move(range.samples)});
        ++finished;
    }

    // Copies samples [first, first + count) into the ranges they fall in; under mutex.
    void place(std::int64_t first, const float* samples, std::int64_t count) {
        const std::int64_t end = first + count;
        // Opens, in start order, every range that starts before this buffer ends, allocating its
        // full length.
        for (; opened < byStart.size() && ranges[byStart[opened]].startSample < end; ++opened) {
            const Range& range = ranges[byStart[opened]];
            open.push_back(
                {byStart[opened], std::vector<float>(std::size_t(range.endSample - range.startSample)), 0});
        }
        for (auto it = open.begin(); it != open.end();) {
            const Range& range = ranges[it->index];
            const std::int64_t from = std::max(first, range.startSample);
            const std::int64_t to = std::min(end, range.endSample);
            // Copies the overlap: e.g. a buffer at 1000..2000 and a range at 1500..3000 write
            // buffer samples 500..999 to range samples 0..499.
            if (from < to) {
                std::copy(samples + (from - first), samples + (to - first),
                          it->samples.begin() + (from - range.startSample));
                // max, so a buffer landing earlier after a seek does not shrink what is already
                // filled.
                it->filled = std::max(it->filled, std::size_t(to - range.startSample));
            }
            // A range ends once any buffer reaches its end, even where a seek skipped part of it;
            // unwritten samples stay zero.
            if (end >= range.endSample) {
                finish(*it);
                it = open.erase(it);
            } else {
                ++it;
            }
        }
        // Nothing under way and a long gap to the next: jump over it.
        if (seekable && open.empty() && opened < byStart.size() && !seekWanted && !seeking) {
            const std::int64_t next = ranges[byStart[opened]].startSample;
            // E.g. at 16000 Hz, a next range 160000 or more samples past this buffer's end asks
            // for a seek, which next performs.
            if (next - end >= samplesIn(kSeekOverMs))
                seekWanted = next;
        }
    }

    GstFlowReturn take(GstSample* sample) {
        GstBuffer* buffer = gst_sample_get_buffer(sample);
        GstMapInfo map;
        // An unmappable buffer is dropped and nextSample stays put, so the next unstamped buffer
        // lands where this one would have.
        if (!buffer || !gst_buffer_map(buffer, &map, GST_MAP_READ))
            return GST_FLOW_OK;
        const auto count = std::int64_t(map.size / sizeof(float));
        std::optional<std::int64_t> stamped;
        if (GST_BUFFER_PTS_IS_VALID(buffer)) {
            const GstSegment* segment = gst_sample_get_segment(sample);
            // Converts the buffer time to stream time, so positions stay in file time after a
            // seek, then to a rounded sample index.
            const guint64 time =
                segment ? gst_segment_to_stream_time(segment, GST_FORMAT_TIME, GST_BUFFER_PTS(buffer))
                        : GST_BUFFER_PTS(buffer);
            if (GST_CLOCK_TIME_IS_VALID(time))
                stamped = std::int64_t(gst_util_uint64_scale_round(time, guint64(rateHz), GST_SECOND));
        }
        std::unique_lock lock(mutex);
        const std::int64_t first = stamped.value_or(nextSample);
        nextSample = first + count;
        place(first, reinterpret_cast<const float*>(map.data), count);
        gst_buffer_unmap(buffer, &map);
        changed.notify_all();
        // Returning EOS once every range is finished ends the streaming, so the rest of the file
        // is not decoded.
        if (finished == ranges.size())
            return GST_FLOW_EOS;
        // Waits while kMaxWaiting ranges wait, and while a seek is wanted, so the gap is not decoded
        // meanwhile; but never once the seek is under way, since it flushes this thread.
        changed.wait(lock,
                     [this] { return closing || seeking || (!seekWanted && waiting.size() < kMaxWaiting); });
        return closing ? GST_FLOW_FLUSHING : GST_FLOW_OK;
    }

    // The end of the audio: every range not finished yet ends with what it has.
    void end() {
        const std::lock_guard lock(mutex);
        for (Open& range : open)
            finish(range);
        open.clear();
        // Ranges never opened are handed out empty: the audio ended before them.
        for (; opened < byStart.size(); ++opened)
            waiting.push_back({byStart[opened], {}});
        finished = ranges.size();
        seekWanted.reset();
        changed.notify_all();
    }

    static GstFlowReturn onNewSample(GstAppSink* sink, gpointer data) {
        GstSample* sample = gst_app_sink_pull_sample(sink);
        if (!sample)
            return GST_FLOW_EOS;
        const GstFlowReturn result = static_cast<Shared*>(data)->take(sample);
        gst_sample_unref(sample);
        return result;
    }
    static void onEos(GstAppSink*, gpointer data) { static_cast<Shared*>(data)->end(); }

    void throwOnError() {
        // Takes the first error on the bus without waiting and rethrows it as AudioError on the
        // caller's thread.
        if (GstMessage* message = gst_bus_pop_filtered(bus.get(), GST_MESSAGE_ERROR)) {
            const AudioError failure = AudioError::fromGStreamer(message, path);
            gst_message_unref(message);
            throw failure;
        }
    }

    // Called without mutex held, since the seek flushes the streaming thread.
    bool seekTo(std::int64_t sample) {
        // Starts kSeekEarlyMs before the target: e.g. target 200000 at 16000 Hz seeks to 198400,
        // and place drops the samples before the range.
        const std::int64_t early = std::max<std::int64_t>(0, sample - samplesIn(kSeekEarlyMs));
        {
            const std::lock_guard lock(mutex);
            // Set before the seek, so unstamped buffers after the flush are placed from the seek
            // point.
            nextSample = early;
        }
        return gst_element_seek(pipeline.get(), 1.0, GST_FORMAT_TIME,
                                GstSeekFlags(GST_SEEK_FLAG_FLUSH | GST_SEEK_FLAG_ACCURATE), GST_SEEK_TYPE_SET,
                                gint64(gst_util_uint64_scale(guint64(early), GST_SECOND, guint64(rateHz))),
                                GST_SEEK_TYPE_NONE, GST_CLOCK_TIME_NONE);
    }

    // Prerolls, so the pipeline can seek, jumps to the first range when it starts late, and
    // plays. False when a stop came first.
    bool start(std::stop_token stop) {
        // Preroll: waits in kPollInterval steps for ASYNC_DONE, checking the stop token between
        // steps, and throws a bus error as AudioError.
        gst_element_set_state(pipeline.get(), GST_STATE_PAUSED);
        for (;;) {
            if (stop.stop_requested())
                return false;
            GstMessage* message = gst_bus_timed_pop_filtered(
                bus.get(), kPollInterval, GstMessageType(GST_MESSAGE_ASYNC_DONE | GST_MESSAGE_ERROR));
            if (!message)
                continue;
            if (GST_MESSAGE_TYPE(message) == GST_MESSAGE_ERROR) {
                const AudioError failure = AudioError::fromGStreamer(message, path);
                gst_message_unref(message);
                throw failure;
            }
            gst_message_unref(message);
            break;
        }
        // A first range at least kSeekOverMs in is jumped to; a failed seek leaves seekable false,
        // so later gaps are decoded.
        if (const std::int64_t first = ranges[byStart.front()].startSample; first >= samplesIn(kSeekOverMs))
            seekable = seekTo(first);
        gst_element_set_state(pipeline.get(), GST_STATE_PLAYING);
        return true;
    }
};

RangeDecoder::RangeDecoder(const QString& path, int rateHz, std::vector<Range> ranges, AudioOrigin origin)
    : m_shared(std::make_unique<Shared>(path.toStdString(), rateHz, std::move(ranges), origin)) {
    initGStreamer();
    Shared& shared = *m_shared;
    // With no ranges no pipeline is built; next then returns empty and the destructor does
    // nothing.
    if (shared.ranges.empty())
        return;
    // The caps fix F32LE mono at rateHz, so each buffer is a plain float array of samples at that
    // rate.
    const std::string description = "uridecodebin name=source ! audioconvert ! audioresample ! "
                                    "audio/x-raw,format=F32LE,layout=interleaved,channels=1,rate=" +
                                    std::to_string(rateHz) +
                                    " ! appsink name=sink sync=false enable-last-sample=false";
    GError* error = nullptr;
    shared.pipeline.reset(gst_parse_launch(description.c_str(), &error));
    if (error) {
        const AudioError failure = AudioError::notBuilt(error, description);
        g_error_free(error);
        throw failure;
    }
    Element source(gst_bin_get_by_name(GST_BIN(shared.pipeline.get()), "source"));
    limitDecoders(source.get(), shared.origin);
    g_object_set(source.get(), "uri",
                 QUrl::fromLocalFile(QFileInfo(path).absoluteFilePath()).toEncoded().constData(), nullptr);
    Element sink(gst_bin_get_by_name(GST_BIN(shared.pipeline.get()), "sink"));
    // The samples are placed on the sink's own thread as they come: handing every buffer over
    // to the caller's thread would cost more than the decoding.
    GstAppSinkCallbacks callbacks{};
    callbacks.new_sample = &Shared::onNewSample;
    callbacks.eos = &Shared::onEos;
    gst_app_sink_set_callbacks(GST_APP_SINK(sink.get()), &callbacks, &shared, nullptr);
    shared.bus.reset(gst_element_get_bus(shared.pipeline.get()));
}

RangeDecoder::~RangeDecoder() {
    Shared& shared = *m_shared;
    if (!shared.pipeline)
        return;
    {
        const std::lock_guard lock(shared.mutex);
        // closing is set under the mutex and then notified, so a take blocked on a full queue or a
        // wanted seek wakes and returns FLUSHING before the state change waits for it.
        shared.closing = true;
    }
    shared.changed.notify_all();
    // Joins the streaming threads: nothing touches shared after this.
    gst_element_set_state(shared.pipeline.get(), GST_STATE_NULL);
}

std::optional<RangeDecoder::Piece> RangeDecoder::next(std::stop_token stop) {
    Shared& shared = *m_shared;
    if (shared.ranges.empty())
        return std::nullopt;
    if (!shared.started) {
        if (!shared.start(stop))
            return std::nullopt;
        shared.started = true;
    }
    std::unique_lock lock(shared.mutex);
    for (;;) {
        if (stop.stop_requested())
            return std::nullopt;
        if (const std::optional<std::int64_t> target = std::exchange(shared.seekWanted, std::nullopt)) {
            // seeking lets take return, so the flushing seek does not block on it; the mutex is
            // released for the seek's duration.
            shared.seeking = true;
            shared.changed.notify_all();
            lock.unlock();
            const bool landed = shared.seekTo(*target);
            lock.lock();
            shared.seeking = false;
            shared.seekable = landed;
            shared.changed.notify_all();
            continue;
        }
        if (!shared.waiting.empty()) {
            Piece piece = std::move(shared.waiting.front());
            shared.waiting.pop_front();
            ++shared.handedOut;
            shared.changed.notify_all();
            return piece;
        }
        // Ends only when every range has been handed out, empty ones included.
        if (shared.handedOut == shared.ranges.size())
            return std::nullopt;
        lock.unlock();
        shared.throwOnError();
        lock.lock();
        // Wakes on a piece, a seek request or a stop, or after kPollInterval to check the bus
        // again.
        shared.changed.wait_for(lock, stop, std::chrono::nanoseconds(kPollInterval),
                                [&shared] { return !shared.waiting.empty() || shared.seekWanted; });
    }
}

} // namespace kb
