#pragma once

#include "audio/AudioOrigin.h"

#include <QObject>
#include <QString>
#include <QVector>

#include <functional>
#include <stop_token>
#include <thread>
#include <vector>

namespace kb {

// Two values for every kFrameMs of a file, linear, 0 to 1.
struct Envelope {
    // The RMS over all channels: what the timeline's waveform shows.
    std::vector<float> loudness;
    // The RMS of the channels' mean in the band voices fill (kSpeechLowHz to kSpeechHighHz):
    // what the pause finder reads, since mains hum and tape hiss lie outside it.
    std::vector<float> speech;
};

// The loudness of an audio file over time, for the timeline's waveform and for finding its
// sentences: the file is decoded once, off the window's thread, and reduced to an Envelope.
// The result is kept in the cache folder, under the file's path, size and modification time,
// so a file is analysed only once.
class EnvelopeAnalyzer : public QObject {
    Q_OBJECT
public:
    static constexpr int kFrameMs = 10;
    static constexpr double kSpeechLowHz = 250.0;
    static constexpr double kSpeechHighHz = 4000.0;

    explicit EnvelopeAnalyzer(QString cacheFolder, QObject* parent = nullptr);
    ~EnvelopeAnalyzer() override;

    // Starts analysing path; one running for another file is given up.
    void analyze(const QString& path, AudioOrigin origin = AudioOrigin::Learner);
    void cancel();

    // Decodes path and returns its envelope; progress gets the share done (0 to 1) now and
    // then. Stops early, with what it has, when a stop is asked for. Throws AudioError when the
    // file cannot be decoded.
    static Envelope decode(const QString& path, std::stop_token stop,
                           const std::function<void(double)>& progress = {},
                           AudioOrigin origin = AudioOrigin::Learner);
    // The envelope of mono samples (-1 to 1) already in memory, as decode() would find it.
    static Envelope measure(const std::vector<float>& samples, int rateHz);

signals:
    void progress(const QString& path, int percent);
    // Both of the Envelope's values, frame by frame.
    void finished(const QString& path, const QVector<float>& loudness, const QVector<float>& speech);
    // text: why, for the log (GStreamer's words).
    void failed(const QString& path, const QString& text);

private:
    QString cacheFile(const QString& path) const;

    QString m_cacheFolder;
    std::jthread m_worker;
};

} // namespace kb
