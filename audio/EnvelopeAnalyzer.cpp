#include "audio/EnvelopeAnalyzer.h"

#include "audio/FileDecoder.h"
#include "common/Error.h"
#include "content/AtomicFileWriter.h"

#include <algorithm>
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
// Bumped whenever what a cache holds changes, so an older one is analysed anew, not misread:
// "KBE2" added the speech band.
constexpr quint32 kCacheMagic = 0x4B424532; // "KBE2"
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
            QVector<float> loudness;
            QVector<float> speech;
            in >> magic;
            if (magic == kCacheMagic) {
                in >> loudness >> speech;
                if (in.status() == QDataStream::Ok && loudness.size() == speech.size()) {
                    emit finished(path, loudness, speech);
                    return;
                }
            }
        }
    }
    m_worker = std::jthread([this, path, cached, origin](std::stop_token stop) {
        int lastPercent = -1;
        try {
            const Envelope found = decode(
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
            const QVector<float> loudness(found.loudness.begin(), found.loudness.end());
            const QVector<float> speech(found.speech.begin(), found.speech.end());
            QByteArray bytes;
            QDataStream out(&bytes, QIODevice::WriteOnly);
            out << kCacheMagic << loudness << speech;
            try {
                writeFileAtomically({m_cacheFolder.toStdString(), cached.toStdString()},
                                    std::string_view(bytes.constData(), std::size_t(bytes.size())));
            } catch (const Error&) {
                // A cache that cannot be written costs a second analysis, nothing more.
            }
            QMetaObject::invokeMethod(
                this, [this, path, loudness, speech] { emit finished(path, loudness, speech); },
                Qt::QueuedConnection);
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
// loudness is the RMS over all its channels' samples.
//
// Its speech value is the RMS of the band voices fill, found with sums alone, since a filter run
// on every sample would cost a fifth of the decoding: the channels and runs of consecutive samples
// are summed down to about twice kSpeechHighHz (a box filter, which takes hiss away), and from
// every kSpeechLowHz period of that the straight line through it is taken out (which takes hum
// and rumble away; a 50 Hz hum keeps less than a 300th of its power, a 250 Hz tone two thirds).
struct EnvelopeBuilder {
    Envelope envelope;
    double sumOfSquares = 0.0;
    std::uint64_t inFrame = 0;  // values (samples × channels) in the current frame
    std::uint64_t frameEnd = 0; // the sample at which the current frame ends
    std::uint64_t samples = 0;
    int rateHz = 0;
    int channels = 1;
    bool floats = true;

    std::size_t groupValues = 1; // values (samples × channels) summed into one of the speech band
    std::size_t inGroup = 0;
    double group = 0.0;
    double groupScale = 1.0; // from a group's sum to its mean at full scale 1
    int blockGroups = 1;     // groups in one kSpeechLowHz period
    int inBlock = 0;
    double blockSum = 0.0;
    double blockSumOfSquares = 0.0;
    double blockMoment = 0.0; // Σ index × group
    double speechSumOfSquares = 0.0;
    std::uint64_t speechGroups = 0;

    std::uint64_t frameEndAfter(std::size_t frames) const {
        return std::uint64_t(frames + 1) * std::uint64_t(rateHz) * EnvelopeAnalyzer::kFrameMs / 1000;
    }
    void endFrame() {
        envelope.loudness.push_back(float(std::sqrt(sumOfSquares / double(inFrame))));
        // A frame in which no period ended (only the last can be one) is like the one before.
        const float previous = envelope.speech.empty() ? 0.0f : envelope.speech.back();
        envelope.speech.push_back(
            speechGroups > 0 ? float(std::sqrt(speechSumOfSquares / double(speechGroups)) * groupScale)
                             : previous);
        sumOfSquares = 0.0;
        inFrame = 0;
        speechSumOfSquares = 0.0;
        speechGroups = 0;
    }
    void addGroup(double sum) {
        blockSum += sum;
        blockSumOfSquares += sum * sum;
        blockMoment += double(inBlock) * sum;
        if (++inBlock < blockGroups)
            return;
        // What is left after the least-squares line (with the index centred) is taken out.
        const double n = blockGroups;
        const double centredMoment = 2.0 * blockMoment - (n - 1.0) * blockSum;
        const double centredIndexSquares = n * (n * n - 1.0) / 3.0;
        const double rest = blockSumOfSquares - blockSum * blockSum / n -
                            (blockGroups > 1 ? centredMoment * centredMoment / centredIndexSquares : 0.0);
        speechSumOfSquares += std::max(rest, 0.0);
        speechGroups += std::uint64_t(blockGroups);
        blockSum = blockSumOfSquares = blockMoment = 0.0;
        inBlock = 0;
    }
    template <typename Value, typename Sum> void addSpeech(const Value* v, const Value* const last) {
        while (v != last) {
            if (inGroup == 0) {
                for (; std::size_t(last - v) >= groupValues; v += groupValues) {
                    Sum sum = 0;
                    for (std::size_t i = 0; i < groupValues; ++i)
                        sum += Sum(v[i]);
                    addGroup(double(sum));
                }
            }
            for (; v != last && inGroup < groupValues; ++v, ++inGroup)
                group += double(*v);
            if (inGroup == groupValues) {
                addGroup(group);
                group = 0.0;
                inGroup = 0;
            }
        }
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
            const Value* const first = values + done * width;
            const Value* const last = values + (done + take) * width;
            Sum sum = 0;
            for (const Value* v = first; v != last; ++v)
                sum += Sum(*v) * Sum(*v);
            sumOfSquares += double(sum) / squareScale;
            addSpeech<Value, Sum>(first, last);
            inFrame += take * width;
            done += take;
            at += take;
            if (at == frameEnd) {
                endFrame();
                frameEnd = frameEndAfter(envelope.loudness.size());
            }
        }
        samples = at;
    }
    void finish() {
        if (inFrame > 0)
            endFrame();
    }
    void setFormat(int rate, int channelCount, bool isFloat) {
        channels = std::max(channelCount, 1);
        floats = isFloat;
        rateHz = rate > 0 ? rate : kAssumedRateHz;
        frameEnd = frameEndAfter(0);
        const int groupSamples =
            std::max(1, int(std::lround(rateHz / (2.0 * EnvelopeAnalyzer::kSpeechHighHz))));
        groupValues = std::size_t(groupSamples) * std::size_t(channels);
        groupScale = 1.0 / ((floats ? 1.0 : kInt16FullScale) * double(groupValues));
        blockGroups =
            std::max(1, int(std::lround(double(rateHz) / groupSamples / EnvelopeAnalyzer::kSpeechLowHz)));
    }
    void readCaps(GstSample* sample) {
        int rate = 0;
        int channelCount = 1;
        bool isFloat = true;
        if (GstCaps* caps = gst_sample_get_caps(sample)) {
            const GstStructure* format = gst_caps_get_structure(caps, 0);
            gst_structure_get_int(format, "rate", &rate);
            gst_structure_get_int(format, "channels", &channelCount);
            const char* name = gst_structure_get_string(format, "format");
            isFloat = !name || std::string_view(name) != "S16LE";
        }
        setFormat(rate, channelCount, isFloat);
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

Envelope EnvelopeAnalyzer::decode(const QString& path, std::stop_token stop,
                                  const std::function<void(double)>& progress, AudioOrigin origin) {
    EnvelopeBuilder builder;
    decodeFile(
        path, "audioconvert ! audio/x-raw,format={S16LE,F32LE},layout=interleaved", stop, origin,
        [&builder](GstSample* sample) { builder.take(sample); }, progress);
    builder.finish();
    return std::move(builder.envelope);
}

Envelope EnvelopeAnalyzer::measure(const std::vector<float>& samples, int rateHz) {
    EnvelopeBuilder builder;
    builder.setFormat(rateHz, 1, true);
    builder.add<float, double>(samples.data(), samples.size(), 1.0);
    builder.finish();
    return std::move(builder.envelope);
}

} // namespace kb
