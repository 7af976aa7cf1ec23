#pragma once

#include "audio/AudioOrigin.h"
#include "audio/SentenceFinder.h"
#include "audio/SpeechModel.h"
#include "audio/SpeechTranscriber.h"

#include <QObject>
#include <QString>

#include <atomic>
#include <exception>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace kb {

// Speech jobs for the file that plays, one at a time and off the window's thread: aligning a
// text the learner has with its recording, sharpening the rough times of rolling captions, or
// a draft transcript of a recording without any text.
// What the recogniser heard is kept in the cache folder as it comes, written whole or not at
// all, so a job stopped when its file closed goes on where it stopped, and a finished one is
// never run twice. No job starts for a recording longer than SpeechTranscriber takes, nor for a
// text far longer than the recording could hold: failed() says so, and the pauses mark the
// sentences.
class AlignmentController : public QObject {
    Q_OBJECT
public:
    enum class Kind { Aligned, Refined, Draft };

    AlignmentController(QString cacheFolder, SpeechModel model, QObject* parent = nullptr);
    ~AlignmentController() override;

    // Aligns sentences with path's audio; pauses are the pause marks, for what speech cannot
    // place, and durationMs the audio's length. Stops a job running for anything else.
    void alignText(const QString& path, AudioOrigin origin, std::vector<std::string> sentences,
                   std::vector<Sentence> pauses, qint64 durationMs);
    // cues (with rough times) with times from path's audio, word by word where it is sure.
    void refine(const QString& path, AudioOrigin origin, std::vector<Cue> cues, qint64 durationMs);
    // A draft transcript of path's audio, split at pauses.
    void draft(const QString& path, AudioOrigin origin, std::vector<Sentence> pauses, qint64 durationMs);
    // Stops the job and forgets it. The recogniser sees a stop only between utterances (up to
    // 20 s of speech, a few seconds' work), so the window does not wait for it: it ends on its
    // own, its result unseen.
    void cancel();
    bool isRunning() const { return m_running; }
    // No job is running, nor one stopped and still ending.
    bool isIdle() const;

signals:
    void progress(const QString& path, kb::AlignmentController::Kind kind, int percent);
    void finished(const QString& path, kb::AlignmentController::Kind kind, const kb::SpeechResult& result);
    // What the job threw: the window words it (exceptionText).
    void failed(const QString& path, std::exception_ptr failure);

private:
    // What a job works on: the text for an alignment, the cues to refine.
    struct Input {
        std::vector<std::string> sentences;
        std::vector<Cue> cues;
        std::vector<Sentence> pauses;
        qint64 durationMs = 0;
    };
    void start(const QString& path, AudioOrigin origin, Kind kind, Input input);
    SpeechResult fromHeard(Kind kind, const Input& input, const std::vector<HeardWord>& heard) const;
    SpeechResult listen(const QString& path, Kind kind, const Input& input, std::stop_token stop,
                        const SpeechJob& job) const;
    QString cacheFile(const QString& path, Kind kind, const std::vector<std::string>& sentences) const;

    QString m_cacheFolder;
    SpeechModel m_model;
    bool m_running = false;
    quint64 m_generation = 0;
    struct Job {
        std::jthread thread;
        std::shared_ptr<std::atomic<bool>> ended;
    };
    Job m_job;
    // Stopped jobs still ending; joined once they have, and all when the window goes.
    std::vector<Job> m_stopped;
};

} // namespace kb
