#pragma once

#include "audio/AudioOrigin.h"
#include "audio/SentenceFinder.h"
#include "audio/SpeechModel.h"
#include "audio/SpeechTranscriber.h"

#include <QObject>
#include <QString>

#include <string>
#include <thread>
#include <vector>

namespace kb {

// Speech jobs for the file that plays, one at a time and off the window's thread: aligning a
// text the learner has with its recording, or a draft transcript of a recording without one.
// What the recogniser heard is kept in the cache folder as it comes, written whole or not at
// all, so a job stopped when its file closed goes on where it stopped, and a finished one is
// never run twice.
class AlignmentController : public QObject {
    Q_OBJECT
public:
    enum class Kind { Aligned, Draft };

    AlignmentController(QString cacheFolder, SpeechModel model, QObject* parent = nullptr);
    ~AlignmentController() override;

    // Aligns sentences with path's audio; pauses are the pause marks, for what speech cannot
    // place, and durationMs the audio's length. Stops a job running for anything else.
    void alignText(const QString& path, AudioOrigin origin, std::vector<std::string> sentences,
                   std::vector<Sentence> pauses, qint64 durationMs);
    // A draft transcript of path's audio, split at pauses.
    void draft(const QString& path, AudioOrigin origin, std::vector<Sentence> pauses, qint64 durationMs);
    void cancel();
    bool isRunning() const { return m_running; }

signals:
    void progress(const QString& path, kb::AlignmentController::Kind kind, int percent);
    void finished(const QString& path, kb::AlignmentController::Kind kind, const kb::SpeechResult& result);
    void failed(const QString& path, const QString& text);

private:
    void start(const QString& path, AudioOrigin origin, Kind kind, std::vector<std::string> sentences,
               std::vector<Sentence> pauses, qint64 durationMs);
    QString cacheFile(const QString& path, Kind kind, const std::vector<std::string>& sentences) const;

    QString m_cacheFolder;
    SpeechModel m_model;
    bool m_running = false;
    quint64 m_generation = 0;
    std::jthread m_worker;
};

} // namespace kb
