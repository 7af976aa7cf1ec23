#include "audio/EnvelopeAnalyzer.h"

#include "audio/FileDecoder.h"
#include "common/Error.h"
#include "content/AtomicFileWriter.h"

#include <cmath>
#include <string_view>

#include <gst/gst.h>

#include <QCryptographicHash>
#include <QDataStream>
#include <QDateTime>
#include <QFile>
#include <QFileInfo>

namespace kb {

namespace {

// The rate assumed when a decoder does not say.
constexpr int kAssumedRateHz = 44100;
constexpr double kInt16FullScale = 32768.0;
constexpr quint32 kCacheMagic = 0x4B424531; // "KBE1"
constexpr int kPercent = 100;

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
    std::vector<float> envelope;
    double sumOfSquares = 0.0;
    std::uint64_t inFrame = 0;  // values (samples × channels) in the current frame
    std::uint64_t frameEnd = 0; // the sample at which the current frame ends
    std::uint64_t samples = 0;
    int rateHz = 0;
    int channels = 1;
    bool floats = true;

    std::uint64_t frameEndAfter(std::size_t frames) const {
        return std::uint64_t(frames + 1) * std::uint64_t(rateHz) * EnvelopeAnalyzer::kFrameMs / 1000;
    }
    // Adds count values (samples × channels); each squared value is divided by squareScale, so
    // 16-bit samples are summed as whole numbers, exactly and fast, and scaled once per frame.
    template <typename Value, typename Sum>
    void add(const Value* values, std::size_t count, double squareScale) {
        const auto width = std::size_t(channels);
        const std::size_t total = count / width;
        std::uint64_t at = samples;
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

    void take(GstSample* sample) {
        if (rateHz == 0)
            readCaps(sample);
        GstBuffer* buffer = gst_sample_get_buffer(sample);
        GstMapInfo map;
        if (buffer && gst_buffer_map(buffer, &map, GST_MAP_READ)) {
            if (floats)
                add<float, double>(reinterpret_cast<const float*>(map.data), map.size / sizeof(float), 1.0);
            else
                add<std::int16_t, std::int64_t>(reinterpret_cast<const std::int16_t*>(map.data),
                                                map.size / sizeof(std::int16_t),
                                                kInt16FullScale * kInt16FullScale);
            gst_buffer_unmap(buffer, &map);
        }
    }
};

} // namespace

std::vector<float> EnvelopeAnalyzer::decode(const QString& path, std::stop_token stop,
                                            const std::function<void(double)>& progress, AudioOrigin origin) {
    EnvelopeBuilder builder;
    decodeFile(
        path, "audioconvert ! audio/x-raw,format={S16LE,F32LE},layout=interleaved", stop, origin,
        [&builder](GstSample* sample) { builder.take(sample); }, progress);
    builder.finish();
    return std::move(builder.envelope);
}

} // namespace kb
