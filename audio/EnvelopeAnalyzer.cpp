#include "audio/EnvelopeAnalyzer.h"

#include "common/Error.h"

#include <cmath>
#include <mutex>

#include <gst/app/gstappsink.h>
#include <gst/gst.h>

#include <QCryptographicHash>
#include <QDataStream>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QUrl>

namespace kb {

namespace {

constexpr int kSamplesPerFrame = EnvelopeAnalyzer::kRateHz * EnvelopeAnalyzer::kFrameMs / 1000;
constexpr GstClockTime kPullTimeout = 100 * GST_MSECOND;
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

// The first error the pipeline reported, or "".
std::string busError(GstElement* pipeline) {
    std::unique_ptr<GstBus, Unref> bus(gst_element_get_bus(pipeline));
    GstMessage* message = gst_bus_pop_filtered(bus.get(), GST_MESSAGE_ERROR);
    if (!message)
        return {};
    GError* error = nullptr;
    gst_message_parse_error(message, &error, nullptr);
    std::string text = error && error->message ? error->message : "decoding failed";
    if (error)
        g_error_free(error);
    gst_message_unref(message);
    return text;
}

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

void EnvelopeAnalyzer::analyze(const QString& path) {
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
    m_worker = std::jthread([this, path, cached](std::stop_token stop) {
        int lastPercent = -1;
        try {
            const std::vector<float> found = decode(path, stop, [&](double share) {
                const int percent = int(share * kPercent);
                if (percent != lastPercent) {
                    lastPercent = percent;
                    QMetaObject::invokeMethod(
                        this, [this, path, percent] { emit progress(path, percent); }, Qt::QueuedConnection);
                }
            });
            if (stop.stop_requested())
                return;
            const QVector<float> envelope(found.begin(), found.end());
            // A cache that cannot be written costs a second analysis, nothing more.
            QDir().mkpath(QFileInfo(cached).absolutePath());
            QSaveFile file(cached);
            if (file.open(QIODevice::WriteOnly)) {
                QDataStream out(&file);
                out << kCacheMagic << envelope;
                file.commit();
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

std::vector<float> EnvelopeAnalyzer::decode(const QString& path, std::stop_token stop,
                                            const std::function<void(double)>& progress) {
    initGStreamer();
    const std::string description = "uridecodebin name=source ! audioconvert ! audioresample ! "
                                    "audio/x-raw,format=F32LE,channels=1,rate=" +
                                    std::to_string(kRateHz) + " ! appsink name=sink sync=false";
    GError* error = nullptr;
    Element pipeline(gst_parse_launch(description.c_str(), &error));
    if (error) {
        const std::string text = error->message ? error->message : "GStreamer cannot build the decoder";
        g_error_free(error);
        throw Error(text);
    }
    Element source(gst_bin_get_by_name(GST_BIN(pipeline.get()), "source"));
    g_object_set(source.get(), "uri",
                 QUrl::fromLocalFile(QFileInfo(path).absoluteFilePath()).toEncoded().constData(), nullptr);
    Element sinkElement(gst_bin_get_by_name(GST_BIN(pipeline.get()), "sink"));
    auto* sink = GST_APP_SINK(sinkElement.get());

    gst_element_set_state(pipeline.get(), GST_STATE_PLAYING);
    std::vector<float> envelope;
    double sumOfSquares = 0.0;
    int inFrame = 0;
    gint64 durationNs = -1;
    std::uint64_t samples = 0;
    while (!stop.stop_requested()) {
        GstSample* sample = gst_app_sink_try_pull_sample(sink, kPullTimeout);
        if (!sample) {
            if (gst_app_sink_is_eos(sink))
                break;
            if (const std::string failure = busError(pipeline.get()); !failure.empty()) {
                gst_element_set_state(pipeline.get(), GST_STATE_NULL);
                throw Error(failure);
            }
            continue;
        }
        GstBuffer* buffer = gst_sample_get_buffer(sample);
        GstMapInfo map;
        if (buffer && gst_buffer_map(buffer, &map, GST_MAP_READ)) {
            const auto* values = reinterpret_cast<const float*>(map.data);
            const std::size_t count = map.size / sizeof(float);
            for (std::size_t i = 0; i < count; ++i) {
                sumOfSquares += double(values[i]) * values[i];
                if (++inFrame == kSamplesPerFrame) {
                    envelope.push_back(float(std::sqrt(sumOfSquares / kSamplesPerFrame)));
                    sumOfSquares = 0.0;
                    inFrame = 0;
                }
            }
            samples += count;
            gst_buffer_unmap(buffer, &map);
        }
        gst_sample_unref(sample);
        if (progress) {
            if (durationNs <= 0)
                gst_element_query_duration(pipeline.get(), GST_FORMAT_TIME, &durationNs);
            if (durationNs > 0)
                progress(std::min(1.0, double(samples) * GST_SECOND / kRateHz / double(durationNs)));
        }
    }
    gst_element_set_state(pipeline.get(), GST_STATE_NULL);
    if (inFrame > 0)
        envelope.push_back(float(std::sqrt(sumOfSquares / inFrame)));
    return envelope;
}

} // namespace kb
