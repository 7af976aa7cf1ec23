/*
 * Keeps the sentence list for the current audio file and drives playback sentence by sentence.
 * setAudio resets everything and calls loadTranscript, which reads the transcript on a pool thread
 * while the envelope analysis arrives through analysisFinished; either one rebuilds the sentences
 * from cues or from pauses in the speech envelope. startListening then asks AlignmentController to
 * align, refine or draft cues, and the results come back through speechDone. Every rebuild passes
 * through useSentences, which re-applies the learner's saved moves. Shadowing and dictation runs
 * ride the playback's shared SegmentRunner, tracked by m_run and m_runIndex.
 */
#include "ui/SentenceController.h"

#include "audio/ABRepeat.h"
#include "audio/AudioPlayer.h"
#include "audio/EnvelopeAnalyzer.h"
#include "audio/SegmentRunner.h"
#include "content/SentenceSplitter.h"
#include "content/TextCodec.h"
#include "content/Transcript.h"
#include "ui/AlignmentController.h"
#include "ui/HandlerGuard.h"
#include "ui/LogCategories.h"
#include "ui/PlaybackController.h"

#include <algorithm>
#include <exception>
#include <limits>
#include <tuple>
#include <utility>

#include <QAction>
#include <QFile>
#include <QFileInfo>
#include <QFutureWatcher>
#include <QtConcurrent/QtConcurrentRun>

namespace kb {

namespace {

// A sentence end passed by more than this was jumped over, not played through.
constexpr qint64 kPassedEndSlackMs = 500;
// The analysis of a short file is over before a note would be read.
constexpr qint64 kNoteAfterMs = 1000;
// It also turns the size limit back into megabytes for the note shown when a file is too big.
constexpr qint64 kBytesPerMB = 1024 * 1024;
constexpr qint64 kTranscriptMaxBytes = 16 * kBytesPerMB;
// A text to align: a long audiobook's, and not a whole library that would keep the recogniser
// and the aligner busy for nothing.
constexpr qint64 kPlainTextMaxBytes = 4 * kBytesPerMB;
// How long an open-ended last sentence is taken to be while the audio's length is not known.
constexpr qint64 kOpenEndedSentenceMs = 10000;
// A seek may land a few milliseconds short of its target; "next" skips the sentence it meant.
constexpr qint64 kLandingSlackMs = 50;
// Turns hold milliseconds into seconds for the shadowing note; 2500 shows as 2.5.
constexpr double kMsPerSecond = 1000.0;
// A transcript file of this kind has the text alone, without times.
constexpr std::string_view kPlainTextExtension = "txt";

} // namespace

// The actions stay disabled until useSentences finds sentences. Every connected signal that
// carries a path is ignored unless it still names m_audioPath, since work for a file left earlier
// can finish after the switch.
SentenceController::SentenceController(PlaybackController& playback, AppSettings& settings,
                                       const QString& cacheFolder, MessagePresenter& boxes,
                                       const SpeechModel& speechModel, QObject* parent)
    : QObject(parent)
    , m_playback(playback)
    , m_settings(settings)
    , m_boxes(boxes) {
    setObjectName(QStringLiteral("sentenceController"));
    m_analyzer = new EnvelopeAnalyzer(cacheFolder, this);
    m_speech = new AlignmentController(cacheFolder, speechModel, this);

    // Triggered actions run inside runGuarded with the message presenter. A null run leaves the
    // connection to the caller, because the bound moves need arguments.
    const auto makeAction = [this](const char* name, const QString& text, QKeySequence key,
                                   void (SentenceController::*run)()) {
        auto* action = new QAction(text, this);
        action->setObjectName(QLatin1String(name));
        action->setShortcut(key);
        action->setShortcutContext(Qt::WindowShortcut);
        // The tooltip names the shortcut only when there is one; restore has none.
        if (!key.isEmpty())
            action->setToolTip(QStringLiteral("%1 (%2)").arg(text, key.toString(QKeySequence::NativeText)));
        action->setEnabled(false);
        if (run)
            connect(action, &QAction::triggered, this,
                    [this, run] { runGuarded(m_boxes, [&] { (this->*run)(); }); });
        return action;
    };
    m_previous = makeAction("actionPreviousSentence", tr("上一句"), QKeySequence(Qt::Key_Comma),
                            &SentenceController::previousSentence);
    m_next = makeAction("actionNextSentence", tr("下一句"), QKeySequence(Qt::Key_Period),
                        &SentenceController::nextSentence);
    m_repeat = makeAction("actionRepeatSentence", tr("复读本句"), QKeySequence(Qt::Key_R),
                          &SentenceController::repeatSentence);
    // Four bound moves, each by kMoveStepMs: Shift moves a start and Alt an end, left for earlier
    // and right for later.
    for (const auto& [name, text, key, bound, deltaMs] :
         {std::tuple{"actionStartEarlier", tr("句首提前"), QKeySequence(Qt::SHIFT | Qt::Key_Left),
                     Bound::Start, -kMoveStepMs},
          std::tuple{"actionStartLater", tr("句首推后"), QKeySequence(Qt::SHIFT | Qt::Key_Right),
                     Bound::Start, kMoveStepMs},
          std::tuple{"actionEndEarlier", tr("句尾提前"), QKeySequence(Qt::ALT | Qt::Key_Left), Bound::End,
                     -kMoveStepMs},
          std::tuple{"actionEndLater", tr("句尾推后"), QKeySequence(Qt::ALT | Qt::Key_Right), Bound::End,
                     kMoveStepMs}}) {
        QAction* action = makeAction(name, text, key, nullptr);
        // Init-captures copy the values, because the initializer list the loop walks ends with the
        // constructor.
        connect(action, &QAction::triggered, this, [this, bound = bound, deltaMs = deltaMs] {
            runGuarded(m_boxes, [&] { moveTargetBound(bound, deltaMs); });
        });
        m_boundActions << action;
    }
    QAction* restore = makeAction("actionRestoreBounds", tr("还原句子边界"), QKeySequence(), nullptr);
    restore->setToolTip(tr("把当前句子的起止位置还原为找到时的样子"));
    connect(restore, &QAction::triggered, this,
            [this] { runGuarded(m_boxes, [this] { restoreBounds(targetIndex()); }); });
    m_boundActions << restore;
    // Only with the focus on the player or the sentence list: in a page these keys are the
    // browser's and the caret's.
    for (QAction* action : std::as_const(m_boundActions))
        action->setShortcutContext(Qt::WidgetWithChildrenShortcut);

    m_shadowing = new QAction(tr("跟读模式"), this);
    m_shadowing->setObjectName(QStringLiteral("actionShadowing"));
    m_shadowing->setCheckable(true);
    m_shadowing->setToolTip(tr("每句之后停顿，留出跟读的时间"));
    // Unchecking ends only a shadowing run and leaves dictation alone. Checking starts shadowing
    // at once from the current position through followPosition.
    connect(m_shadowing, &QAction::toggled, this, [this](bool on) {
        if (!on && m_run == Run::Shadowing)
            endSentenceRun();
        else if (on)
            followPosition();
    });

    m_autoAlign = new QAction(tr("自动对齐文本"), this);
    m_autoAlign->setObjectName(QStringLiteral("actionAutoAlign"));
    m_autoAlign->setCheckable(true);
    m_autoAlign->setChecked(true);
    m_autoAlign->setToolTip(tr("把没有时间的文本与录音对齐；没有文本时用语音识别生成草稿"));
    // Turning alignment on starts a job only if startListening's conditions hold.
    connect(m_autoAlign, &QAction::toggled, this, [this](bool on) {
        if (on) {
            startListening();
            return;
        }
        // Back to what the files and pauses give by themselves.
        if (m_listening || m_machine != Machine::None)
            loadTranscript();
    });
    connect(m_speech, &AlignmentController::progress, this,
            [this](const QString& path, AlignmentController::Kind kind, int percent) {
                // The kind decides which step the progress note names.
                if (path != m_audioPath)
                    return;
                switch (kind) {
                case AlignmentController::Kind::Aligned:
                    showNote(tr("正在对齐文本 %1%").arg(percent));
                    break;
                case AlignmentController::Kind::Refined:
                    showNote(tr("正在校准字幕时间 %1%").arg(percent));
                    break;
                case AlignmentController::Kind::Draft:
                    showNote(tr("正在转写语音 %1%").arg(percent));
                    break;
                }
            });
    connect(m_speech, &AlignmentController::finished, this,
            [this](const QString& path, AlignmentController::Kind kind, const SpeechResult& result) {
                // The kind becomes the Machine value that records which kind of cues is now in
                // use.
                if (path == m_audioPath)
                    speechDone(kind == AlignmentController::Kind::Aligned   ? Machine::Aligned
                               : kind == AlignmentController::Kind::Refined ? Machine::Refined
                                                                            : Machine::Draft,
                               result);
            });
    connect(m_speech, &AlignmentController::failed, this,
            [this](const QString& path, std::exception_ptr failure) {
                if (path != m_audioPath)
                    return;
                // A failure keeps the current sentences and records why in the transcript note,
                // which stays shown.
                m_listening = false;
                qCWarning(kbSpeech).noquote()
                    << "Speech job for" << path << "failed:" << exceptionText(failure, FailureText::Log);
                m_transcriptNote = tr("无法对齐或转写：%1").arg(exceptionText(failure));
                showNote({});
            });

    // Shadowing and dictation run on the practice's one segment runner.
    SegmentRunner& runner = playback.repeat().runner();
    // The runner pauses after a sentence. During shadowing, the note shows the pause in seconds
    // and the sentence counts as shadowed.
    connect(&runner, &SegmentRunner::holding, this, [this](int holdMs) {
        if (m_run != Run::Shadowing)
            return;
        showNote(tr("请跟读（%1 秒）").arg(double(holdMs) / kMsPerSecond, 0, 'f', 1));
        emit sentenceShadowed(m_runIndex);
    });
    connect(&runner, &SegmentRunner::holdCancelled, this, [this] {
        if (m_run == Run::Shadowing)
            showNote({});
    });
    // Waiting follows a dictation run's single pass. The index is kept in heard before
    // endSentenceRun sets m_runIndex to -1.
    connect(&runner, &SegmentRunner::waiting, this, [this] {
        if (m_run != Run::Dictation)
            return;
        runGuarded(m_boxes, [this] {
            const int heard = m_runIndex;
            // Paused first, so that ending the run does not play on.
            m_playback.pause();
            endSentenceRun();
            emit sentenceHeard(heard);
        });
    });
    // The runner stopped by itself, so the run is cleared here without endSentenceRun and
    // playback's endRun is not called. After shadowing, followPosition may start the next
    // sentence's run.
    connect(&runner, &SegmentRunner::finished, this, [this] {
        if (m_run == Run::None)
            return;
        const bool shadowing = m_run == Run::Shadowing;
        m_run = Run::None;
        m_runIndex = -1;
        if (shadowing) {
            showNote({});
            followPosition();
        }
    });

    connect(m_analyzer, &EnvelopeAnalyzer::finished, this,
            [this](const QString& path, const QVector<float>& loudness, const QVector<float>& speech) {
                analysisFinished(path, loudness, speech);
            });
    connect(m_analyzer, &EnvelopeAnalyzer::progress, this, [this](const QString& path, int percent) {
        // The clock starts at fileReady. Notes wait kNoteAfterMs, so analysis of a short file
        // shows none.
        if (path == m_audioPath && m_analysisClock.isValid() && m_analysisClock.elapsed() >= kNoteAfterMs)
            showNote(tr("正在分析音频 %1%").arg(percent));
    });
    connect(m_analyzer, &EnvelopeAnalyzer::failed, this, [this](const QString& path, const QString& text) {
        if (path != m_audioPath)
            return;
        // The player says so if it cannot play the file either; without the waveform the
        // timeline works as always.
        qCWarning(kbAnalysis).noquote() << "Audio analysis of" << path << "failed:" << text;
        showNote({});
    });
    // Analysis waits until the player has the file ready, and uses the playback's audio origin.
    connect(&playback, &PlaybackController::fileReady, this, [this](const QString& path) {
        if (path != m_audioPath)
            return;
        m_analysisClock.start();
        m_analyzer->analyze(path, m_playback.audioOrigin());
    });
    // A withdrawn file goes through setAudio's full reset.
    connect(&playback, &PlaybackController::fileWithdrawn, this, [this] { setAudio({}, {}); });
    connect(&playback, &PlaybackController::playStateChanged, this,
            [this](PlayState state) { playStateChanged(state); });
    connect(&playback.player(), &AudioPlayer::positionChanged, this, [this] { followPosition(); });
}

SentenceController::~SentenceController() = default;

// A call with the same file and transcripts does nothing. Otherwise every job for the old file is
// cancelled, the new path's saved moves are loaded, listeners get an empty loudness curve, and
// loadTranscript rebuilds the sentences.
void SentenceController::setAudio(const QString& audioPath, const QStringList& transcriptFiles) {
    if (audioPath == m_audioPath && transcriptFiles == m_transcriptFiles)
        return;
    m_analyzer->cancel();
    stopListening();
    m_analysisClock.invalidate();
    showNote({});
    m_audioPath = audioPath;
    // An empty path has no settings entry, so it has no moves.
    m_moved =
        audioPath.isEmpty() ? QList<AppSettings::MovedSentence>{} : m_settings.movedSentences(audioPath);
    m_transcriptFiles = transcriptFiles;
    m_envelope.clear();
    emit loudnessChanged({}, EnvelopeAnalyzer::kFrameMs);
    // Ended before loadTranscript, so no run outlives the sentences its index points into.
    endSentenceRun();
    loadTranscript();
}

// Unlike setAudio, this reloads even when the list is unchanged.
void SentenceController::setTranscriptFiles(const QStringList& transcriptFiles) {
    m_transcriptFiles = transcriptFiles;
    loadTranscript();
}

// Reloads only when a current transcript file starts with the base and a dot. With base "talk",
// "talk.srt" and "talk.en.srt" match but "talk2.srt" does not.
void SentenceController::transcriptChanged(const QString& transcriptBase) {
    const QString prefix = transcriptBase + u'.';
    if (!transcriptBase.isEmpty() &&
        std::any_of(m_transcriptFiles.begin(), m_transcriptFiles.end(),
                    [&](const QString& file) { return file.startsWith(prefix); }))
        loadTranscript();
}

namespace {

// What reading the transcript came to: its sentences, or why there are none.
struct TranscriptReading {
    std::vector<Cue> cues;
    // A text without times, to be aligned with the audio.
    std::vector<std::string> sentences;
    // The number of parts the parser skipped, shown in the note.
    std::size_t skippedParts = 0;
    // Copied from the parser; when set, startListening asks for the screen times to be refined.
    bool rolledUp = false;
    // Why the file could not be used: what reading it threw, or its size past this many bytes.
    std::exception_ptr failure;
    // Nonzero only for a file that was too big; it holds the limit that file passed.
    qint64 tooLargeMaxBytes = 0;
};

// Decided by extension alone, ignoring case, so "notes.TXT" counts.
bool isPlainText(const QString& path) {
    return QFileInfo(path).suffix().compare(QLatin1String(kPlainTextExtension.data()), Qt::CaseInsensitive) ==
           0;
}

// Reads and parses the first of files that is there, in its format by its extension; runs on a
// pool thread, so a long or hostile file costs the window nothing.
TranscriptReading readTranscriptFile(const QStringList& files) {
    // The first file with a known format or a .txt extension that opens decides the outcome, and
    // later files are not tried even when it is too big or fails to parse. When no file is usable,
    // the empty reading gives no cues and no sentences.
    for (const QString& path : files) {
        QFile file(path);
        const auto format = transcriptFormatFor(QFileInfo(path).fileName().toStdString());
        if ((!format && !isPlainText(path)) || !file.open(QIODevice::ReadOnly))
            continue;
        // Timed formats get 16 MB and plain text gets 4 MB.
        const qint64 maxBytes = format ? kTranscriptMaxBytes : kPlainTextMaxBytes;
        if (file.size() > maxBytes) {
            qCWarning(kbTranscript).noquote() << "Transcript" << path << "not used: larger than" << maxBytes;
            TranscriptReading tooLarge;
            tooLarge.tooLargeMaxBytes = maxBytes;
            return tooLarge;
        }
        try {
            const QByteArray bytes = file.readAll();
            TranscriptReading reading;
            if (!format) {
                // Plain text is decoded and split into sentences without times; these become
                // m_fileSentences, the text to align.
                reading.sentences = splitSentences(
                    decodeTranscriptBytes(std::string_view(bytes.constData(), std::size_t(bytes.size()))));
                return reading;
            }
            Transcript transcript =
                readTranscript(std::string_view(bytes.constData(), std::size_t(bytes.size())), *format);
            if (!transcript.skipped.empty())
                qCWarning(kbTranscript).noquote()
                    << "Transcript" << path << "read in part:" << transcript.skipped.size()
                    << "parts skipped, the first at line" << transcript.skipped.front().lineNumber << "("
                    << QString::fromStdString(transcript.skipped.front().why) << ")";
            reading.cues = std::move(transcript.cues);
            reading.skippedParts = transcript.skipped.size();
            reading.rolledUp = transcript.rolledUp;
            return reading;
        } catch (const std::exception&) {
            // A transcript that cannot be used leaves the sentences the audio shows.
            qCWarning(kbTranscript).noquote()
                << "Transcript" << path
                << "not used:" << exceptionText(std::current_exception(), FailureText::Log);
            // The exception travels back to the window's thread inside the reading, where
            // exceptionText turns it into the note.
            TranscriptReading failed;
            failed.failure = std::current_exception();
            return failed;
        }
    }
    return {};
}

} // namespace

// The passing note is kept so that a change to the transcript note can emit it again unchanged.
// When both notes are non-empty they are joined with two spaces.
void SentenceController::showNote(const QString& passing) {
    // What the transcript came to stays beside the status while notes of the moment come and go.
    m_passingNote = passing;
    QStringList notes;
    for (const QString& note : {passing, m_transcriptNote})
        if (!note.isEmpty())
            notes << note;
    emit noteChanged(notes.join(QStringLiteral("  ")));
}

// Each call raises the generation. A read that finishes after a newer call sees a newer generation
// and is dropped, though it still counts down m_transcriptReads.
void SentenceController::loadTranscript() {
    const quint64 generation = ++m_transcriptGeneration;
    stopListening();
    m_fileSentences.clear();
    m_transcriptNote.clear();
    showNote(m_passingNote);
    // While the file is read, the sentences are the pauses, or none before the analysis is done.
    transcriptRead({});
    if (m_transcriptFiles.isEmpty())
        return;
    // Paired with the decrement in the finished handler, which runs for stale reads too.
    ++m_transcriptReads;
    auto* watcher = new QFutureWatcher<TranscriptReading>(this);
    connect(watcher, &QFutureWatcher<TranscriptReading>::finished, this, [this, watcher, generation] {
        watcher->deleteLater();
        --m_transcriptReads;
        if (generation != m_transcriptGeneration)
            return;
        TranscriptReading reading = watcher->future().takeResult();
        // At most one note is shown: a file that was too big comes before a thrown failure, which
        // comes before skipped parts.
        if (reading.tooLargeMaxBytes > 0)
            m_transcriptNote =
                tr("字幕无法使用：%1")
                    .arg(tr("文件太大（超过 %1 MB）").arg(reading.tooLargeMaxBytes / kBytesPerMB));
        else if (reading.failure)
            m_transcriptNote = tr("字幕无法使用：%1").arg(exceptionText(reading.failure));
        else if (reading.skippedParts > 0)
            m_transcriptNote = tr("字幕有 %1 处无法读取，已跳过").arg(reading.skippedParts);
        showNote(m_passingNote);
        m_fileSentences = std::move(reading.sentences);
        transcriptRead(std::move(reading.cues));
        // Set after transcriptRead, because transcriptRead resets it to false.
        m_rolledUp = reading.rolledUp;
        startListening();
    });
    // QtConcurrent::run copies the list into the task, so changes to m_transcriptFiles do not
    // reach a read already under way.
    watcher->setFuture(QtConcurrent::run(readTranscriptFile, m_transcriptFiles));
}

// New cues replace any machine result, so m_machine and the unplaced list start over. Without cues
// the sentences come from the envelope's pauses, or are empty before the analysis.
void SentenceController::transcriptRead(std::vector<Cue> cues) {
    m_cues = std::move(cues);
    m_machine = Machine::None;
    m_rolledUp = false;
    m_unplaced.clear();
    if (!m_cues.empty())
        useSentences(sentencesFromCues());
    else
        useSentences(m_envelope.empty() ? std::vector<Sentence>{}
                                        : SentenceFinder::find(m_envelope, EnvelopeAnalyzer::kFrameMs));
}

std::vector<Sentence> SentenceController::sentencesFromCues() const {
    // A cue that runs to the end of the audio (an LRC file's last line) ends where the audio
    // is known to end; until then, where it starts plus the longest a sentence is given.
    const qint64 envelopeMs = qint64(m_envelope.size()) * EnvelopeAnalyzer::kFrameMs;
    // With no envelope yet and a player duration of 0, a last cue starting at 60000 ends at 70000.
    // Once the envelope covers 120000 ms, the same cue ends at 120000.
    const qint64 durationMs = envelopeMs > 0 ? envelopeMs : m_playback.player().durationMs();
    std::vector<Sentence> fromCues;
    fromCues.reserve(m_cues.size());
    for (const Cue& cue : m_cues) {
        qint64 endMs = cue.endMs;
        if (endMs == Cue::kUntilTheEnd)
            endMs = durationMs > cue.startMs ? durationMs : cue.startMs + kOpenEndedSentenceMs;
        fromCues.push_back({cue.startMs, endMs});
    }
    return fromCues;
}

// Only the speech envelope is kept; the loudness goes to listeners for drawing. Cues whose ends
// are all known do not depend on the audio's length, so only pause sentences or an open-ended last
// cue are rebuilt.
void SentenceController::analysisFinished(const QString& path, const QVector<float>& loudness,
                                          const QVector<float>& speech) {
    if (path != m_audioPath)
        return;
    showNote({});
    m_envelope.assign(speech.begin(), speech.end());
    emit loudnessChanged(loudness, EnvelopeAnalyzer::kFrameMs);
    if (m_cues.empty())
        useSentences(SentenceFinder::find(m_envelope, EnvelopeAnalyzer::kFrameMs));
    else if (m_cues.back().endMs == Cue::kUntilTheEnd)
        useSentences(sentencesFromCues());
    startListening();
}

// An unchanged page list starts nothing.
void SentenceController::setPageSentences(const QStringList& sentences) {
    if (sentences == m_pageSentences)
        return;
    m_pageSentences = sentences;
    startListening();
}

// binary_search relies on m_unplaced being sorted, which speechDone does.
bool SentenceController::isUnplaced(int index) const {
    return index >= 0 && std::binary_search(m_unplaced.begin(), m_unplaced.end(), std::size_t(index));
}

bool SentenceController::isListening() const {
    return m_listening;
}

// A transcript's sentences are taken all or none, judged on their joined text, while a page's are
// filtered one by one. An empty result asks for a draft; none asks for nothing.
std::optional<std::vector<std::string>> SentenceController::textToAlign() const {
    // The speech model knows English only: a text in another script is not listened for, and
    // a page's translation beside its English is left out.
    if (!m_fileSentences.empty()) {
        std::string whole;
        for (const std::string& sentence : m_fileSentences)
            whole += sentence + ' ';
        if (!isLatinText(whole))
            return std::nullopt;
        return m_fileSentences;
    }
    std::vector<std::string> page;
    for (const QString& sentence : m_pageSentences) {
        std::string text = sentence.toStdString();
        if (isLatinText(text))
            page.push_back(std::move(text));
    }
    return page;
}

// Waits for alignment to be on, an envelope to exist, no read to be pending and no refinement to
// have been done. It is called again after each of these changes.
void SentenceController::startListening() {
    if (!m_autoAlign->isChecked() || m_audioPath.isEmpty() || m_envelope.empty() || isReadingTranscript() ||
        m_machine == Machine::Refined)
        return;
    // The job is given the envelope's frame count times kFrameMs as the audio's length.
    const qint64 durationMs = qint64(m_envelope.size()) * EnvelopeAnalyzer::kFrameMs;
    if (!m_cues.empty() && m_machine == Machine::None) {
        // A transcript with times: only roll-up captions' screen times need the speech's.
        if (m_rolledUp && !m_listening) {
            m_listening = true;
            m_speech->refine(m_audioPath, m_playback.audioOrigin(), m_cues, durationMs);
        }
        return;
    }
    const std::optional<std::vector<std::string>> text = textToAlign();
    // A job running or finished for the same text is not started again; a changed page text starts
    // a new one.
    if (!text || ((m_listening || m_machine != Machine::None) && *text == m_listeningFor))
        return;
    m_listeningFor = *text;
    m_listening = true;
    // The pause-found sentences go to the job together with the text.
    std::vector<Sentence> pauses = SentenceFinder::find(m_envelope, EnvelopeAnalyzer::kFrameMs);
    if (text->empty())
        m_speech->draft(m_audioPath, m_playback.audioOrigin(), std::move(pauses), durationMs);
    else
        m_speech->alignText(m_audioPath, m_playback.audioOrigin(), *text, std::move(pauses), durationMs);
}

// Forgetting the text means the next startListening does not treat a new job as a repeat.
void SentenceController::stopListening() {
    m_speech->cancel();
    m_listening = false;
    m_listeningFor.clear();
}

void SentenceController::speechDone(Machine machine, const SpeechResult& result) {
    m_listening = false;
    m_cues = result.cues;
    m_machine = machine;
    // Refined cues the speech did not place keep the file's own times, which are no guess.
    m_unplaced = machine == Machine::Refined ? std::vector<std::size_t>{} : result.unplaced;
    std::sort(m_unplaced.begin(), m_unplaced.end());
    // A draft is flagged as machine-made, refined times are noted, and after alignment the
    // unplaced sentences are counted.
    if (machine == Machine::Draft)
        // A recording the recogniser heard no word in (music, a tone) keeps its pause marks.
        m_transcriptNote = m_cues.empty() ? QString() : tr("机器转写，仅供参考");
    else if (machine == Machine::Refined)
        m_transcriptNote = QStringList({m_transcriptNote, tr("字幕时间已按录音校准")}).join(u' ').trimmed();
    else if (!m_unplaced.empty())
        m_transcriptNote = tr("%1 句未能对齐，按停顿标出").arg(m_unplaced.size());
    else
        m_transcriptNote.clear();
    showNote({});
    // A result with no cues falls back to the pause sentences.
    useSentences(m_cues.empty() ? SentenceFinder::find(m_envelope, EnvelopeAnalyzer::kFrameMs)
                                : sentencesFromCues());
}

// Every rebuild comes here: moves are re-applied, the marks redrawn, the actions enabled only when
// there are sentences, and the current index reset to -1 so the next position update reports
// afresh.
void SentenceController::useSentences(std::vector<Sentence> found) {
    m_found = std::move(found);
    m_sentences = withMoves(m_found);
    showMarks();
    for (QAction* a : {m_previous, m_next, m_repeat})
        a->setEnabled(!m_sentences.empty());
    for (QAction* a : std::as_const(m_boundActions))
        a->setEnabled(!m_sentences.empty());
    m_current = -1;
    emit sentencesChanged();
    emit currentSentenceChanged(m_current);
}

// Each saved move is located by a binary search on its found start, which assumes the starts are
// in order. A move recorded on a sentence found at 4000–6500 applies only if this search finds a
// found sentence with exactly those bounds.
std::vector<Sentence> SentenceController::withMoves(const std::vector<Sentence>& found) const {
    std::vector<Sentence> sentences = found;
    for (const AppSettings::MovedSentence& moved : m_moved) {
        const auto at = std::lower_bound(sentences.begin(), sentences.end(), moved.foundStartMs,
                                         [](const Sentence& s, qint64 ms) { return s.startMs < ms; });
        const std::size_t i = std::size_t(at - sentences.begin());
        // A move belongs to the sentence it was made on: when the file's sentences came out
        // differently this time, it is not put on another one.
        if (i >= found.size() || found[i].startMs != moved.foundStartMs || found[i].endMs != moved.foundEndMs)
            continue;
        // Nor may it put the sentences out of order.
        const bool inOrder = (i == 0 || sentences[i - 1].startMs < moved.startMs) &&
                             (i + 1 == sentences.size() || moved.startMs < sentences[i + 1].startMs);
        if (inOrder)
            sentences[i] = {moved.startMs, moved.endMs};
    }
    return sentences;
}

// starts has one entry per sentence. moved gets each start and each end that differs from the
// found one, so a sentence with both bounds moved adds two. Times go to the signal as int
// milliseconds.
void SentenceController::showMarks() {
    QVector<int> starts;
    QVector<int> moved;
    starts.reserve(qsizetype(m_sentences.size()));
    for (std::size_t i = 0; i < m_sentences.size(); ++i) {
        const Sentence& s = m_sentences[i];
        starts.push_back(int(s.startMs));
        if (s.startMs != m_found[i].startMs)
            moved.push_back(int(s.startMs));
        if (s.endMs != m_found[i].endMs)
            moved.push_back(int(s.endMs));
    }
    emit marksChanged(starts, moved);
}

bool SentenceController::isMoved(int index) const {
    if (index < 0 || std::size_t(index) >= m_sentences.size())
        return false;
    const Sentence& s = m_sentences[std::size_t(index)];
    const Sentence& found = m_found[std::size_t(index)];
    return s.startMs != found.startMs || s.endMs != found.endMs;
}

// The sentence the bound moves act on: the repeating one first, then the running one, then the
// last one the playhead has started, or the first while the playhead is before all of them.
int SentenceController::targetIndex() const {
    if (m_sentences.empty())
        return -1;
    if (const int repeating = repeatingIndex(); repeating >= 0)
        return repeating;
    if (m_runIndex >= 0)
        return m_runIndex;
    return std::max(lastStartedBy(positionMs()), 0);
}

void SentenceController::moveTargetBound(Bound bound, qint64 deltaMs) {
    moveBound(targetIndex(), bound, deltaMs);
}

void SentenceController::moveBound(int index, Bound bound, qint64 deltaMs) {
    if (index < 0 || std::size_t(index) >= m_sentences.size())
        return;
    const std::size_t i = std::size_t(index);
    Sentence s = m_sentences[i];
    const Sentence* before = i > 0 ? &m_sentences[i - 1] : nullptr;
    const Sentence* after = i + 1 < m_sentences.size() ? &m_sentences[i + 1] : nullptr;
    if (bound == Bound::Start) {
        // Starts stay in order, so that "the sentence the player is in" keeps one answer.
        const qint64 lowestMs = before ? before->startMs + kShortestSentenceMs : 0;
        qint64 highestMs = s.endMs - kShortestSentenceMs;
        if (after)
            highestMs = std::min(highestMs, after->startMs - kShortestSentenceMs);
        // With no room between the limits, nothing moves.
        if (highestMs < lowestMs)
            return;
        s.startMs = std::clamp(s.startMs + deltaMs, lowestMs, highestMs);
    } else {
        // An end may run into the next sentence (its tail was cut off), not past it.
        qint64 highestMs = std::numeric_limits<qint64>::max();
        // The limit is the next sentence's end, and the audio's length once the player knows it.
        if (after)
            highestMs = after->endMs;
        if (const qint64 durationMs = m_playback.player().durationMs(); durationMs > 0)
            highestMs = std::min(highestMs, durationMs);
        const qint64 lowestMs = s.startMs + kShortestSentenceMs;
        if (highestMs < lowestMs)
            return;
        s.endMs = std::clamp(s.endMs + deltaMs, lowestMs, highestMs);
    }
    setBounds(index, s);
}

// isMoved also rejects an index out of range, including the -1 targetIndex gives when there are no
// sentences.
void SentenceController::restoreBounds(int index) {
    if (isMoved(index))
        setBounds(index, m_found[std::size_t(index)]);
}

// Replaces any saved move for this sentence, keyed by its found start, so bounds put back to the
// found ones leave no entry. The whole list is saved for the audio path at once.
void SentenceController::setBounds(int index, Sentence bounds) {
    const std::size_t i = std::size_t(index);
    const Sentence was = m_sentences[i];
    if (bounds.startMs == was.startMs && bounds.endMs == was.endMs)
        return;
    // Checked before the change, because repeatingIndex compares the loop with the old bounds.
    const bool wasRepeating = repeatingIndex() == index;
    m_sentences[i] = bounds;
    const Sentence& found = m_found[i];
    m_moved.removeIf([&](const AppSettings::MovedSentence& m) { return m.foundStartMs == found.startMs; });
    if (bounds.startMs != found.startMs || bounds.endMs != found.endMs)
        m_moved.push_back({found.startMs, found.endMs, bounds.startMs, bounds.endMs});
    m_settings.setMovedSentences(m_audioPath, m_moved);
    showMarks();
    // The repeat goes on over the sentence's new bounds, from its start: the learner hears the
    // move at once.
    if (wasRepeating)
        m_playback.repeatStretch(bounds.startMs, bounds.endMs);
    emit sentenceMoved(index);
}

qint64 SentenceController::positionMs() const {
    return m_playback.player().positionMs();
}

// The index of the last sentence starting at or before ms, or -1 before the first; it relies on
// starts in order, which moveBound keeps. With starts 0, 3000 and 7000, ms 3000 gives 1.
int SentenceController::lastStartedBy(qint64 ms) const {
    const auto after = std::upper_bound(m_sentences.begin(), m_sentences.end(), ms,
                                        [](qint64 at, const Sentence& s) { return at < s.startMs; });
    return int(after - m_sentences.begin()) - 1;
}

// Also -1 in the gap between a sentence's end and the next start.
int SentenceController::currentIndex() const {
    const qint64 at = positionMs();
    const int index = lastStartedBy(at);
    return index >= 0 && at < m_sentences[std::size_t(index)].endMs ? index : -1;
}

// Matched on the loop's exact A and B, so a hand-made loop names no sentence.
int SentenceController::repeatingIndex() const {
    const ABRepeat& repeat = m_playback.repeat();
    if (!repeat.isArmed())
        return -1;
    for (std::size_t i = 0; i < m_sentences.size(); ++i)
        if (m_sentences[i].startMs == repeat.aMs() && m_sentences[i].endMs == repeat.bMs())
            return int(i);
    return -1;
}

// While repeating, the loop moves to the sentence before and stays on the first. Otherwise, a
// lookup at kRestartWindowMs before the position lands in the current sentence once the playhead
// is well into it.
void SentenceController::previousSentence() {
    if (m_sentences.empty())
        return;
    if (const int repeating = repeatingIndex(); repeating >= 0) {
        const Sentence& s = m_sentences[std::size_t(std::max(repeating - 1, 0))];
        m_playback.repeatStretch(s.startMs, s.endMs);
        return;
    }
    // Well into a sentence, "previous" goes back to its start; near its start, to the one before.
    playSentence(std::max(lastStartedBy(positionMs() - kRestartWindowMs), 0));
}

// While repeating, the loop moves on and stays on the last. Otherwise, a seek that landed 30 ms
// short of sentence 4 counts, with the 50 ms slack, as in sentence 4, so "next" goes to 5 instead
// of replaying 4.
void SentenceController::nextSentence() {
    if (m_sentences.empty())
        return;
    if (const int repeating = repeatingIndex(); repeating >= 0) {
        const Sentence& s = m_sentences[std::size_t(std::min(repeating + 1, int(m_sentences.size()) - 1))];
        m_playback.repeatStretch(s.startMs, s.endMs);
        return;
    }
    // playSentence ignores the one past the last.
    playSentence(lastStartedBy(positionMs() + kLandingSlackMs) + 1);
}

void SentenceController::repeatSentence() {
    if (m_sentences.empty())
        return;
    // Between sentences, the one just heard; before the first, the first.
    repeatSentence(std::max(lastStartedBy(positionMs()), 0));
}

// Loops the sentence through the playback's A-B repeat; an index out of range does nothing.
void SentenceController::repeatSentence(int index) {
    if (index < 0 || std::size_t(index) >= m_sentences.size())
        return;
    const Sentence& s = m_sentences[std::size_t(index)];
    m_playback.repeatStretch(s.startMs, s.endMs);
}

// Ends any run and drops an A-B loop so playback goes on past the sentence, then seeks.
// followPosition may already have started a shadowing run there, hence the m_run check.
void SentenceController::playSentence(int index) {
    if (index < 0 || std::size_t(index) >= m_sentences.size())
        return;
    endSentenceRun();
    if (m_playback.isLooping())
        m_playback.clearAB();
    m_playback.playFrom(m_sentences[std::size_t(index)].startMs);
    followPosition();
    if (m_shadowing->isChecked() && m_run == Run::None)
        startSentenceRun(Run::Shadowing, index);
}

// startSentenceRun then turns the run into dictation on the same index.
void SentenceController::playSentenceOnce(int index) {
    if (index < 0 || std::size_t(index) >= m_sentences.size())
        return;
    playSentence(index);
    startSentenceRun(Run::Dictation, index);
}

// Runs on every position and play-state change. It reports the current sentence and keeps
// shadowing in step: while shadowing is on, with no loop and no dictation, each sentence entered
// while playing gets a run.
void SentenceController::followPosition() {
    const int index = currentIndex();
    if (index != m_current) {
        m_current = index;
        emit currentSentenceChanged(index);
    }
    if (!m_shadowing->isChecked() || m_playback.isLooping() || m_sentences.empty() ||
        m_playback.playState() != PlayState::Playing || m_run == Run::Dictation)
        return;
    // Another part runs the practice (training mode): its runs are its own.
    if (m_run == Run::None && m_playback.repeat().runner().isActive())
        return;
    if (m_run == Run::Shadowing) {
        // The runner ends the sentence itself; a jump away from it ends the run.
        const Sentence& s = m_sentences[std::size_t(m_runIndex)];
        const qint64 at = positionMs();
        // With 500 ms of slack, a position 300 ms past the sentence's end still counts as playing
        // through it.
        if (index == m_runIndex || m_playback.repeat().runner().isHolding() ||
            (at >= s.startMs && at <= s.endMs + kPassedEndSlackMs))
            return;
        endSentenceRun();
    }
    if (index >= 0)
        startSentenceRun(Run::Shadowing, index);
}

// One pass over the sentence: dictation waits at the end, and shadowing holds for
// m_shadowingFactor times the sentence's length. When the runner refuses the plan, the run is
// cleared again.
void SentenceController::startSentenceRun(Run run, int index) {
    const Sentence& s = m_sentences[std::size_t(index)];
    SegmentRunner::Plan plan;
    plan.startMs = s.startMs;
    plan.endMs = s.endMs;
    plan.passes = 1;
    if (run == Run::Dictation) {
        plan.endAction = SegmentRunner::EndAction::Wait;
    } else {
        plan.endAction = SegmentRunner::EndAction::Hold;
        plan.endHold = SegmentRunner::HoldTime::timesLength(m_shadowingFactor);
    }
    m_run = run;
    m_runIndex = index;
    if (!m_playback.repeat().runner().watch(&m_playback.player(), plan)) {
        m_run = Run::None;
        m_runIndex = -1;
    }
}

// Does nothing without a run, so callers can call it freely. Otherwise it has the playback end the
// run and clears the passing note.
void SentenceController::endSentenceRun() {
    if (m_run == Run::None)
        return;
    m_run = Run::None;
    m_runIndex = -1;
    m_playback.endRun();
    showNote({});
}

// Going idle ends a run; starting to play lets followPosition start shadowing at once.
void SentenceController::playStateChanged(PlayState state) {
    if (state == PlayState::Idle)
        endSentenceRun();
    else if (state == PlayState::Playing)
        followPosition();
}

} // namespace kb
