#include "audio/EnvelopeAnalyzer.h"

#include "common/Error.h"
#include "content/AtomicFileWriter.h"

#include <atomic>
#include <cmath>
#include <string_view>
#include <mutex>

#include <gst/app/gstappsink.h>
#include <gst/gst.h>

#include <QCryptographicHash>
#include <QDataStream>
#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <QUrl>

namespace kb {

namespace {

// The rate assumed when a decoder does not say.
constexpr int kAssumedRateHz = 44100;
constexpr double kInt16FullScale = 32768.0;
// How often the decoding is checked for a stop and its progress.
constexpr GstClockTime kPollInterval = 100 * GST_MSECOND;
constexpr quint32 kCacheMagic = 0x4B424531; // "KBE1"
constexpr int kPercent = 100;

void initGStreamer() {
    static std::once_flag once;
    std::call_once(once, [] { gst_init(nullptr, nullptr); });
}

struct Unref {
    void operator()(gpointer object) const { gst_object_unref(object); }
};
using Element = std::unique_ptr<GstElement, Unref>;

} // namespace

EnvelopeAnalyzer::EnvelopeAnalyzer(QString cacheFolder, QObject* parent)
    : QObject(parent)
    , m_cacheFolder(std::move(cacheFolder)) {}

EnvelopeAnalyzer::~EnvelopeAnalyzer() {
    cancel();
}

void EnvelopeAnalyzer::cancel() {
    if (m_worker.joinable()) {
        m_worker.request_stop();
        m_worker.join();
    }
}

QString EnvelopeAnalyzer::cacheFile(const QString& path) const {
    const QFileInfo info(path);
    const QString key = QStringLiteral("%1|%2|%3")
                            .arg(info.absoluteFilePath())
                            .arg(info.size())
                            .arg(info.lastModified().toMSecsSinceEpoch());
    return m_cacheFolder + QStringLiteral("envelopes/") +
           QString::fromLatin1(QCryptographicHash::hash(key.toUtf8(), QCryptographicHash::Sha1).toHex()) +
           QStringLiteral(".env");
}

void EnvelopeAnalyzer::analyze(const QString& path, AudioOrigin origin) {
    cancel();
    const QString cached = cacheFile(path);
    {
        QFile file(cached);
        if (file.open(QIODevice::ReadOnly)) {
            QDataStream in(&file);
            quint32 magic = 0;
            QVector<float> envelope;
            in >> magic >> envelope;
            if (in.status() == QDataStream::Ok && magic == kCacheMagic) {
                emit finished(path, envelope);
                return;
            }
        }
    }
    m_worker = std::jthread([this, path, cached, origin](std::stop_token stop) {
        int lastPercent = -1;
        try {
            const std::vector<float> found = decode(
                path, stop,
                [&](double share) {
                    const int percent = int(share * kPercent);
                    if (percent != lastPercent) {
                        lastPercent = percent;
                        QMetaObject::invokeMethod(
                            this, [this, path, percent] { emit progress(path, percent); },
                            Qt::QueuedConnection);
                    }
                },
                origin);
            if (stop.stop_requested())
                return;
            const QVector<float> envelope(found.begin(), found.end());
            QByteArray bytes;
            QDataStream out(&bytes, QIODevice::WriteOnly);
            out << kCacheMagic << envelope;
            try {
                writeFileAtomically({m_cacheFolder.toStdString(), cached.toStdString()},
                                    std::string_view(bytes.constData(), std::size_t(bytes.size())));
            } catch (const Error&) {
                // A cache that cannot be written costs a second analysis, nothing more.
            }
            QMetaObject::invokeMethod(
                this, [this, path, envelope] { emit finished(path, envelope); }, Qt::QueuedConnection);
        } catch (const std::exception& e) {
            const QString text = QString::fromUtf8(e.what());
            QMetaObject::invokeMethod(
                this, [this, path, text] { emit failed(path, text); }, Qt::QueuedConnection);
        }
    });
}

namespace {

// What the sink's streaming thread adds up while the file decodes. The samples stay as the
// decoder gives them, in rate, channels and format (16-bit or float): converting them would cost
// more than the whole envelope, and frame edges fall on the nearest sample at any rate. A frame's
// value is the RMS over all its channels' samples.
struct EnvelopeBuilder {
    std::stop_token stop;
    std::vector<float> envelope;
    double sumOfSquares = 0.0;
    std::uint64_t inFrame = 0;  // values (samples × channels) in the current frame
    std::uint64_t frameEnd = 0; // the sample at which the current frame ends
    std::atomic<std::uint64_t> samples{0};
    std::atomic<int> rateHz{0};
    int channels = 1;
    bool floats = true;

    std::uint64_t frameEndAfter(std::size_t frames) const {
        return std::uint64_t(frames + 1) * std::uint64_t(rateHz.load()) * EnvelopeAnalyzer::kFrameMs / 1000;
    }
    // Adds count values (samples × channels); each squared value is divided by squareScale, so
    // 16-bit samples are summed as whole numbers, exactly and fast, and scaled once per frame.
    template <typename Value, typename Sum>
    void add(const Value* values, std::size_t count, double squareScale) {
        const auto width = std::size_t(channels);
        const std::size_t total = count / width;
        std::uint64_t at = samples.load();
        for (std::size_t done = 0; done < total;) {
            const auto take = std::size_t(std::min<std::uint64_t>(total - done, frameEnd - at));
            Sum sum = 0;
            for (const Value* v = values + done * width; v != values + (done + take) * width; ++v)
                sum += Sum(*v) * Sum(*v);
            sumOfSquares += double(sum) / squareScale;
            inFrame += take * width;
            done += take;
            at += take;
            if (at == frameEnd) {
                envelope.push_back(float(std::sqrt(sumOfSquares / double(inFrame))));
                sumOfSquares = 0.0;
                inFrame = 0;
                frameEnd = frameEndAfter(envelope.size());
            }
        }
        samples = at;
    }
    void finish() {
        if (inFrame > 0)
            envelope.push_back(float(std::sqrt(sumOfSquares / double(inFrame))));
    }
    void readCaps(GstSample* sample) {
        int rate = 0;
        if (GstCaps* caps = gst_sample_get_caps(sample)) {
            const GstStructure* format = gst_caps_get_structure(caps, 0);
            gst_structure_get_int(format, "rate", &rate);
            gst_structure_get_int(format, "channels", &channels);
            const char* name = gst_structure_get_string(format, "format");
            floats = !name || std::string_view(name) != "S16LE";
        }
        channels = std::max(channels, 1);
        rateHz = rate > 0 ? rate : kAssumedRateHz;
        frameEnd = frameEndAfter(0);
    }

    static GstFlowReturn onSample(GstAppSink* sink, gpointer data) {
        auto& self = *static_cast<EnvelopeBuilder*>(data);
        GstSample* sample = gst_app_sink_pull_sample(sink);
        if (!sample)
            return GST_FLOW_EOS;
        if (self.rateHz == 0)
            self.readCaps(sample);
        GstBuffer* buffer = gst_sample_get_buffer(sample);
        GstMapInfo map;
        if (buffer && gst_buffer_map(buffer, &map, GST_MAP_READ)) {
            if (self.floats)
                self.add<float, double>(reinterpret_cast<const float*>(map.data), map.size / sizeof(float),
                                        1.0);
            else
                self.add<std::int16_t, std::int64_t>(reinterpret_cast<const std::int16_t*>(map.data),
                                                     map.size / sizeof(std::int16_t),
                                                     kInt16FullScale * kInt16FullScale);
            gst_buffer_unmap(buffer, &map);
        }
        gst_sample_unref(sample);
        return self.stop.stop_requested() ? GST_FLOW_EOS : GST_FLOW_OK;
    }
};

} // namespace

std::vector<float> EnvelopeAnalyzer::decode(const QString& path, std::stop_token stop,
                                            const std::function<void(double)>& progress, AudioOrigin origin) {
    initGStreamer();
    // Read by the decoder's threads: it outlives the pipeline.
    const std::atomic<AudioOrigin> decodersFor{origin};
    GError* error = nullptr;
    Element pipeline(gst_parse_launch("uridecodebin name=source ! audioconvert ! "
                                      "audio/x-raw,format={S16LE,F32LE},layout=interleaved ! "
                                      "appsink name=sink sync=false enable-last-sample=false",
                                      &error));
    if (error) {
        const std::string text = error->message ? error->message : "GStreamer cannot build the decoder";
        g_error_free(error);
        throw Error(text);
    }
    Element source(gst_bin_get_by_name(GST_BIN(pipeline.get()), "source"));
    limitDecoders(source.get(), decodersFor);
    g_object_set(source.get(), "uri",
                 QUrl::fromLocalFile(QFileInfo(path).absoluteFilePath()).toEncoded().constData(), nullptr);
    Element sinkElement(gst_bin_get_by_name(GST_BIN(pipeline.get()), "sink"));
    // The envelope is added up on the sink's own thread as the samples come: handing every
    // buffer over to this thread would cost more than the decoding.
    EnvelopeBuilder builder;
    builder.stop = stop;
    GstAppSinkCallbacks callbacks{};
    callbacks.new_sample = &EnvelopeBuilder::onSample;
    gst_app_sink_set_callbacks(GST_APP_SINK(sinkElement.get()), &callbacks, &builder, nullptr);

    gst_element_set_state(pipeline.get(), GST_STATE_PLAYING);
    std::unique_ptr<GstBus, Unref> bus(gst_element_get_bus(pipeline.get()));
    gint64 durationNs = -1;
    std::string failure;
    while (!stop.stop_requested()) {
        GstMessage* message = gst_bus_timed_pop_filtered(bus.get(), kPollInterval,
                                                         GstMessageType(GST_MESSAGE_EOS | GST_MESSAGE_ERROR));
        if (message) {
            if (GST_MESSAGE_TYPE(message) == GST_MESSAGE_ERROR) {
                GError* e = nullptr;
                gst_message_parse_error(message, &e, nullptr);
                failure = e && e->message ? e->message : "decoding failed";
                if (e)
                    g_error_free(e);
            }
            gst_message_unref(message);
            break;
        }
        if (progress && builder.rateHz > 0) {
            if (durationNs <= 0)
                gst_element_query_duration(pipeline.get(), GST_FORMAT_TIME, &durationNs);
            if (durationNs > 0)
                progress(std::min(1.0, double(builder.samples) * GST_SECOND / builder.rateHz /
                                           double(durationNs)));
        }
    }
    // Stopping joins the streaming threads: nothing touches the builder after this.
    gst_element_set_state(pipeline.get(), GST_STATE_NULL);
    if (!failure.empty())
        throw Error(failure);
    if (progress && !stop.stop_requested())
        progress(1.0);
    builder.finish();
    return std::move(builder.envelope);
}

} // namespace kb
