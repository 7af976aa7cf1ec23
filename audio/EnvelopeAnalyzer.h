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

// The loudness of an audio file over time, for the timeline's waveform and for finding its
// sentences: the file is decoded once, off the window's thread, and reduced to the RMS of
// every kFrameMs over all its channels. The result is kept in the cache folder, under the
// file's path, size and modification time, so a file is analysed only once.
class EnvelopeAnalyzer : public QObject {
    Q_OBJECT
public:
    static constexpr int kFrameMs = 10;

    explicit EnvelopeAnalyzer(QString cacheFolder, QObject* parent = nullptr);
    ~EnvelopeAnalyzer() override;

    // Starts analysing path; one running for another file is given up.
    void analyze(const QString& path, AudioOrigin origin = AudioOrigin::Learner);
    void cancel();

    // Decodes path and returns its envelope; progress gets the share done (0 to 1) now and
    // then. Stops early, with what it has, when a stop is asked for. Throws kb::Error when the
    // file cannot be decoded.
    static std::vector<float> decode(const QString& path, std::stop_token stop,
                                     const std::function<void(double)>& progress = {},
                                     AudioOrigin origin = AudioOrigin::Learner);

signals:
    void progress(const QString& path, int percent);
    void finished(const QString& path, const QVector<float>& envelope);
    void failed(const QString& path, const QString& text);

private:
    QString cacheFile(const QString& path) const;

    QString m_cacheFolder;
    std::jthread m_worker;
};

} // namespace kb
