/*
 * Runs one speech job at a time on a std::jthread and hands its progress, result or failure back
 * to the object's thread through queued calls, which are dropped once m_generation has moved on.
 * alignText, refine and draft only pack an Input and call start, which cancels any earlier job
 * first. What the recogniser hears is saved under a name hashed from the recording and its text. A
 * finished cache is turned into a result without listening, and an unfinished one resumes from its
 * untilMs. Stopped threads wait in m_stopped until they end or the destructor joins them.
 */
#include "ui/AlignmentController.h"

#include "audio/AudioError.h"
#include "content/AtomicFileWriter.h"

#include <algorithm>
#include <chrono>
#include <string_view>

#include <QCryptographicHash>
#include <QDataStream>
#include <QDateTime>
#include <QFile>
#include <QFileInfo>

namespace kb {

namespace {

constexpr quint32 kCacheMagic = 0x4B424831; // "KBH1"
// More words than any recording has; a cache file saying otherwise is not read.
constexpr quint32 kMaxCachedWords = 5'000'000;
// What was heard is kept this often while a job runs, so a stop loses little of it.
constexpr auto kKeepEvery = std::chrono::seconds(5);
constexpr int kPercent = 100;
constexpr std::int64_t kMsPerHour = 60 * 60 * 1000;

// untilMs is how far into the audio the words reach; finished marks a run that completed, whose
// words can be used without listening again.
struct HeardSoFar {
    bool finished = false;
    std::int64_t untilMs = 0;
    std::vector<HeardWord> words;
};

// A file that cannot be opened or is foreign or damaged gives an empty HeardSoFar (not finished, 0
// ms, no words), so the job starts from the beginning.
HeardSoFar readCache(const QString& file) {
    QFile in(file);
    if (!in.open(QIODevice::ReadOnly))
        return {};
    QDataStream stream(&in);
    quint32 magic = 0;
    quint32 count = 0;
    HeardSoFar heard;
    qint64 untilMs = 0;
    stream >> magic >> heard.finished >> untilMs >> count;
    // The bound on count is checked before reserve, so a corrupt count cannot make it reserve room
    // for billions of words.
    if (stream.status() != QDataStream::Ok || magic != kCacheMagic || count > kMaxCachedWords)
        return {};
    heard.untilMs = untilMs;
    heard.words.reserve(count);
    for (quint32 i = 0; i < count; ++i) {
        QByteArray text;
        qint64 startMs = 0;
        qint64 endMs = 0;
        stream >> text >> startMs >> endMs;
        heard.words.push_back({text.toStdString(), startMs, endMs});
    }
    // A file cut short sets the stream's status while the words are read, and the partial list is
    // then thrown away rather than resumed from.
    return stream.status() == QDataStream::Ok ? heard : HeardSoFar{};
}

void writeCache(const QString& cacheFolder, const QString& file, const HeardSoFar& heard) {
    QByteArray bytes;
    QDataStream out(&bytes, QIODevice::WriteOnly);
    // The fields must come in readCache's order, one for one; the magic number comes first so that
    // a file with another layout is refused.
    out << kCacheMagic << heard.finished << qint64(heard.untilMs) << quint32(heard.words.size());
    for (const HeardWord& word : heard.words)
        out << QByteArray::fromStdString(word.text) << qint64(word.startMs) << qint64(word.endMs);
    try {
        writeFileAtomically({cacheFolder.toStdString(), file.toStdString()},
                            std::string_view(bytes.constData(), std::size_t(bytes.size())));
    } catch (const std::exception&) {
        // A cache that cannot be written costs the work again next time, nothing more.
    }
}

} // namespace

AlignmentController::AlignmentController(QString cacheFolder, SpeechModel model, QObject* parent)
    : QObject(parent)
    , m_cacheFolder(std::move(cacheFolder))
    , m_model(std::move(model)) {
    setObjectName(QStringLiteral("alignmentController"));
}

AlignmentController::~AlignmentController() {
    // cancel moves a running job into m_stopped. Clearing the vector destroys each std::jthread,
    // which requests a stop and joins, so the destructor blocks until every job has ended.
    cancel();
    // Joined here: the jobs use this object's folder and model.
    m_stopped.clear();
}

void AlignmentController::cancel() {
    // Bumping the generation makes every report an earlier job has already queued fail its check,
    // so none is emitted.
    ++m_generation;
    m_running = false;
    // Only jobs that have set their flag are destroyed here, so joining them waits at most for
    // their threads to return.
    std::erase_if(m_stopped, [](const Job& job) { return job.ended->load(); });
    if (m_job.thread.joinable()) {
        m_job.thread.request_stop();
        m_stopped.push_back(std::move(m_job));
        // Resetting m_job leaves ended null, which isIdle counts as ended.
        m_job = {};
    }
}

bool AlignmentController::isIdle() const {
    // A Job with no flag was never started or was reset by cancel.
    const auto ended = [](const Job& job) { return !job.ended || job.ended->load(); };
    return ended(m_job) && std::all_of(m_stopped.begin(), m_stopped.end(), ended);
}

QString AlignmentController::cacheFile(const QString& path, Kind kind,
                                       const std::vector<std::string>& sentences) const {
    const QFileInfo info(path);
    QCryptographicHash key(QCryptographicHash::Sha1);
    // The absolute path, size and modification time tie the cache to one version of the file:
    // rewriting the file with a new time gives another name. The kind keeps an alignment and a
    // draft of the same file apart.
    key.addData(QStringLiteral("%1|%2|%3|%4|")
                    .arg(info.absoluteFilePath())
                    .arg(info.size())
                    .arg(info.lastModified().toMSecsSinceEpoch())
                    .arg(int(kind))
                    .toUtf8());
    // What is heard for an alignment depends on the text it listens for.
    for (const std::string& sentence : sentences) {
        // Each sentence is followed by a newline, so ["ab","c"] and ["a","bc"] hash differently.
        // refine passes the cue texts, so its cache follows the words but not the rough times;
        // draft passes none.
        key.addData(QByteArrayView(sentence.data(), qsizetype(sentence.size())));
        key.addData(QByteArrayView("\n"));
    }
    // The 20-byte SHA-1 becomes 40 hex characters in the file name.
    return m_cacheFolder + QStringLiteral("speech/") + QString::fromLatin1(key.result().toHex()) +
           QStringLiteral(".heard");
}

void AlignmentController::alignText(const QString& path, AudioOrigin origin,
                                    std::vector<std::string> sentences, std::vector<Sentence> pauses,
                                    qint64 durationMs) {
    start(path, origin, Kind::Aligned, {std::move(sentences), {}, std::move(pauses), durationMs});
}

void AlignmentController::refine(const QString& path, AudioOrigin origin, std::vector<Cue> cues,
                                 qint64 durationMs) {
    std::vector<std::string> texts;
    for (const Cue& cue : cues)
        texts.push_back(cue.text);
    start(path, origin, Kind::Refined, {std::move(texts), std::move(cues), {}, durationMs});
}

void AlignmentController::draft(const QString& path, AudioOrigin origin, std::vector<Sentence> pauses,
                                qint64 durationMs) {
    start(path, origin, Kind::Draft, {{}, {}, std::move(pauses), durationMs});
}

SpeechResult AlignmentController::fromHeard(Kind kind, const Input& input,
                                            const std::vector<HeardWord>& heard) const {
    switch (kind) {
    case Kind::Aligned:
        return SpeechTranscriber::alignHeard(input.sentences, input.pauses, heard, input.durationMs, m_model);
    case Kind::Refined:
        return SpeechTranscriber::refineHeard(input.cues, heard, m_model);
    case Kind::Draft:
        break;
    }
    // Kind::Draft breaks out of the switch, so every path ends in a return.
    return SpeechTranscriber::draftFromHeard(input.pauses, heard, input.durationMs);
}

SpeechResult AlignmentController::listen(const QString& path, Kind kind, const Input& input,
                                         std::stop_token stop, const SpeechJob& job) const {
    switch (kind) {
    case Kind::Aligned:
        return SpeechTranscriber::alignText(path, input.sentences, input.pauses, stop, job);
    case Kind::Refined:
        return SpeechTranscriber::refineCues(path, input.cues, stop, job);
    case Kind::Draft:
        break;
    }
    return SpeechTranscriber::draftTranscript(path, input.pauses, stop, job);
}

void AlignmentController::start(const QString& path, AudioOrigin origin, Kind kind, Input input) {
    cancel();
    m_running = true;
    // This is read after cancel has bumped the generation, so only this job's reports pass the
    // check.
    const quint64 generation = m_generation;
    const QString cached = cacheFile(path, kind, input.sentences);
    // Hands a result to the window's thread, where only the newest job's counts.
    const auto report = [this, generation](auto&& emitIt) {
        QMetaObject::invokeMethod(
            this,
            [this, generation, emitIt = std::forward<decltype(emitIt)>(emitIt)] {
                // The comparison runs on the object's thread, where cancel changes m_generation,
                // so a cancel between posting and delivery still drops the result.
                if (generation == m_generation)
                    emitIt();
            },
            Qt::QueuedConnection);
    };
    // The Job and the thread share the flag, so it outlives either of them however the Job is
    // moved.
    auto ended = std::make_shared<std::atomic<bool>>(false);
    m_job.ended = ended;
    m_job.thread = std::jthread([this, path, origin, kind, input = std::move(input), cached, report,
                                 ended](std::stop_token stop) {
        // Set last, whichever way the job ends.
        struct Ended {
            std::atomic<bool>& flag;
            ~Ended() { flag = true; }
        } markEnded{*ended};
        try {
            // Beyond what a job takes: the pause marks stand, with a word why.
            static_assert(SpeechTranscriber::kMaxDurationMs % kMsPerHour == 0, "whole hours in the note");
            if (input.durationMs > SpeechTranscriber::kMaxDurationMs) {
                // Because the limit is whole hours the division is exact: a limit of 10,800,000 ms
                // reads "3".
                const std::string hours = std::to_string(SpeechTranscriber::kMaxDurationMs / kMsPerHour);
                throw AudioError(AudioError::Kind::RecordingTooLong,
                                 "The recording is longer than the " + hours + " hours a speech job takes.",
                                 path.toStdString(), hours);
            }
            // A draft has no text to measure against the recording.
            if (kind != Kind::Draft &&
                !SpeechTranscriber::textFitsRecording(input.sentences, input.durationMs))
                throw AudioError(AudioError::Kind::TextFarLongerThanSpeech,
                                 "The text is far longer than the speech the recording can hold.");
            HeardSoFar heard = readCache(cached);
            SpeechResult result;
            // A cache from a finished run is turned into a result without opening the audio.
            if (heard.finished) {
                result = fromHeard(kind, input, heard.words);
            } else {
                int lastPercent = -1;
                auto lastKept = std::chrono::steady_clock::now();
                // Resumes where the cache stopped, with the words heard so far; these are 0 ms and
                // empty when there was no cache.
                SpeechJob job{m_model, origin, heard.untilMs, heard.words, {}, {}};
                job.progress = [&](double share) {
                    // The share is truncated, so 0.427 gives 42, and a percent equal to the last
                    // one is not posted.
                    const int percent = int(share * kPercent);
                    if (percent == lastPercent)
                        return;
                    lastPercent = percent;
                    report([this, path, kind, percent] { emit progress(path, kind, percent); });
                };
                // These callbacks run on the worker thread during listen and hold its locals by
                // reference, so they must not outlive that call.
                job.onHeard = [&](const std::vector<HeardWord>& words, std::int64_t untilMs) {
                    heard.words.insert(heard.words.end(), words.begin(), words.end());
                    heard.untilMs = untilMs;
                    // The cache is rewritten at most once per kKeepEvery, not for every batch of
                    // words.
                    if (std::chrono::steady_clock::now() - lastKept >= kKeepEvery) {
                        writeCache(m_cacheFolder, cached, heard);
                        lastKept = std::chrono::steady_clock::now();
                    }
                };
                result = listen(path, kind, input, stop, job);
                // Written whether the job finished or was stopped, so a later start for the same
                // file and text resumes from result.heardUntilMs.
                writeCache(m_cacheFolder, cached, {result.finished, result.heardUntilMs, result.heard});
                // A stopped job reports nothing, because cancel has already moved the caller on.
                if (!result.finished)
                    return;
            }
            report([this, path, kind, result = std::move(result)] {
                // m_running is cleared only on the object's thread and only by the newest job, so
                // an older job ending cannot mark a newer one as stopped.
                m_running = false;
                emit finished(path, kind, result);
            });
        } catch (...) {
            // Any exception, an AudioError or another, travels as an exception_ptr for the window
            // to put into words.
            report([this, path, failure = std::current_exception()] {
                m_running = false;
                emit failed(path, failure);
            });
        }
    });
}

} // namespace kb
