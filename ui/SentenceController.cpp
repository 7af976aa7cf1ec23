#include "ui/SentenceController.h"

#include "audio/ABRepeat.h"
#include "audio/AudioPlayer.h"
#include "audio/EnvelopeAnalyzer.h"
#include "common/Error.h"
#include "ui/HandlerGuard.h"
#include "ui/PlaybackController.h"
#include "ui/PlayerPanel.h"
#include "ui/TimelineSlider.h"

#include <algorithm>

#include <QAction>
#include <QFile>
#include <QFutureWatcher>
#include <QtConcurrent/QtConcurrentRun>
#include <QtDebug>

namespace kb {

namespace {

constexpr int kWatchIntervalMs = 10;
// A sentence end passed by more than this was jumped over, not played through.
constexpr qint64 kPassedEndSlackMs = 500;
// The analysis of a short file is over before a note would be read.
constexpr qint64 kNoteAfterMs = 1000;
constexpr qint64 kTranscriptMaxBytes = 16 * 1024 * 1024;
// A seek may land a few milliseconds short of its target; "next" skips the sentence it meant.
constexpr qint64 kLandingSlackMs = 50;
constexpr double kMsPerSecond = 1000.0;

} // namespace

SentenceController::SentenceController(PlaybackController& playback, PlayerPanel& panel,
                                       const QString& cacheFolder, MessagePresenter& boxes, QObject* parent)
    : QObject(parent)
    , m_playback(playback)
    , m_panel(panel)
    , m_boxes(boxes) {
    setObjectName(QStringLiteral("sentenceController"));
    m_analyzer = new EnvelopeAnalyzer(cacheFolder, this);

    const auto makeAction = [this](const char* name, const QString& text, QKeySequence key,
                                   void (SentenceController::*run)()) {
        auto* action = new QAction(text, this);
        action->setObjectName(QLatin1String(name));
        action->setShortcut(key);
        action->setShortcutContext(Qt::WindowShortcut);
        action->setToolTip(QStringLiteral("%1 (%2)").arg(text, key.toString(QKeySequence::NativeText)));
        action->setEnabled(false);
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
    m_shadowing = new QAction(tr("跟读模式"), this);
    m_shadowing->setObjectName(QStringLiteral("actionShadowing"));
    m_shadowing->setCheckable(true);
    m_shadowing->setToolTip(tr("每句之后停顿，留出跟读的时间"));
    connect(m_shadowing, &QAction::toggled, this, [this](bool on) {
        m_inside = -1;
        if (!on)
            endHold();
        stopWatchingIfIdle();
    });

    m_watch.setInterval(kWatchIntervalMs);
    m_watch.setTimerType(Qt::PreciseTimer);
    connect(&m_watch, &QTimer::timeout, this, [this] { runGuarded(m_boxes, [this] { watch(); }); });
    m_hold.setSingleShot(true);
    connect(&m_hold, &QTimer::timeout, this, [this] {
        m_panel.showNote({});
        if (m_playback.playState() == PlayState::Playing)
            m_playback.player().play();
    });

    connect(
        m_analyzer, &EnvelopeAnalyzer::finished, this,
        [this](const QString& path, const QVector<float>& envelope) { analysisFinished(path, envelope); });
    connect(m_analyzer, &EnvelopeAnalyzer::progress, this, [this](const QString& path, int percent) {
        if (path == m_audioPath && m_analysisClock.isValid() && m_analysisClock.elapsed() >= kNoteAfterMs)
            m_panel.showNote(tr("正在分析音频 %1%").arg(percent));
    });
    connect(m_analyzer, &EnvelopeAnalyzer::failed, this, [this](const QString& path, const QString& text) {
        if (path != m_audioPath)
            return;
        // The player says so if it cannot play the file either; without the waveform the
        // timeline works as always.
        qWarning().noquote() << "Audio analysis of" << path << "failed:" << text;
        m_panel.showNote({});
    });
    connect(&playback, &PlaybackController::fileReady, this, [this](const QString& path) {
        if (path != m_audioPath)
            return;
        m_analysisClock.start();
        m_analyzer->analyze(path, m_playback.audioOrigin());
    });
    connect(&playback, &PlaybackController::fileWithdrawn, this, [this] { setAudio({}, {}); });
    connect(&playback, &PlaybackController::playStateChanged, this,
            [this](PlayState state) { playStateChanged(state); });
    connect(&playback.player(), &AudioPlayer::positionChanged, this, [this] { followPosition(); });
}

SentenceController::~SentenceController() = default;

void SentenceController::setAudio(const QString& audioPath, const QString& transcriptPath) {
    if (audioPath == m_audioPath && transcriptPath == m_transcriptPath)
        return;
    m_analyzer->cancel();
    m_analysisClock.invalidate();
    m_panel.showNote({});
    m_audioPath = audioPath;
    m_transcriptPath = transcriptPath;
    m_envelope.clear();
    m_panel.timeline().setEnvelope({}, EnvelopeAnalyzer::kFrameMs);
    m_stopAfter = -1;
    m_inside = -1;
    endHold();
    loadTranscript();
}

void SentenceController::transcriptChanged(const QString& transcriptPath) {
    if (!transcriptPath.isEmpty() && transcriptPath == m_transcriptPath)
        loadTranscript();
}

namespace {

// Reads and parses a transcript file; runs on a pool thread, so a long or hostile file costs
// the window nothing. Failures come back as an empty list after a log line.
std::vector<Cue> readTranscriptFile(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    try {
        if (file.size() > kTranscriptMaxBytes)
            throw Error("the file is larger than a transcript can be");
        const QByteArray text = file.readAll();
        return readTranscript(std::string_view(text.constData(), std::size_t(text.size())),
                              TranscriptFormat::WebVtt)
            .cues;
    } catch (const std::exception& e) {
        // A transcript that cannot be used leaves the sentences the audio shows.
        qWarning().noquote() << "Transcript" << path << "not used:" << e.what();
    }
    return {};
}

} // namespace

void SentenceController::loadTranscript() {
    const quint64 generation = ++m_transcriptGeneration;
    transcriptRead({});
    if (m_transcriptPath.isEmpty())
        return;
    ++m_transcriptReads;
    auto* watcher = new QFutureWatcher<std::vector<Cue>>(this);
    connect(watcher, &QFutureWatcher<std::vector<Cue>>::finished, this, [this, watcher, generation] {
        watcher->deleteLater();
        --m_transcriptReads;
        if (generation == m_transcriptGeneration)
            transcriptRead(watcher->result());
    });
    watcher->setFuture(QtConcurrent::run(readTranscriptFile, m_transcriptPath));
}

void SentenceController::transcriptRead(std::vector<Cue> cues) {
    m_cues = std::move(cues);
    if (!m_cues.empty()) {
        std::vector<Sentence> fromCues;
        fromCues.reserve(m_cues.size());
        for (const Cue& cue : m_cues)
            fromCues.push_back({cue.startMs, cue.endMs});
        useSentences(std::move(fromCues));
    } else {
        useSentences(m_envelope.empty() ? std::vector<Sentence>{}
                                        : SentenceFinder::find(m_envelope, EnvelopeAnalyzer::kFrameMs));
    }
}

void SentenceController::analysisFinished(const QString& path, const QVector<float>& envelope) {
    if (path != m_audioPath)
        return;
    m_panel.showNote({});
    m_envelope.assign(envelope.begin(), envelope.end());
    m_panel.timeline().setEnvelope(envelope, EnvelopeAnalyzer::kFrameMs);
    if (m_cues.empty())
        useSentences(SentenceFinder::find(m_envelope, EnvelopeAnalyzer::kFrameMs));
}

void SentenceController::useSentences(std::vector<Sentence> sentences) {
    m_sentences = std::move(sentences);
    QVector<int> marks;
    marks.reserve(qsizetype(m_sentences.size()));
    for (const Sentence& s : m_sentences)
        marks.push_back(int(s.startMs));
    m_panel.timeline().setSentenceMarks(marks);
    for (QAction* a : {m_previous, m_next, m_repeat})
        a->setEnabled(!m_sentences.empty());
    m_current = -1;
    emit sentencesChanged();
    emit currentSentenceChanged(m_current);
}

qint64 SentenceController::positionMs() const {
    return m_playback.player().positionMs();
}

int SentenceController::lastStartedBy(qint64 ms) const {
    const auto after = std::upper_bound(m_sentences.begin(), m_sentences.end(), ms,
                                        [](qint64 at, const Sentence& s) { return at < s.startMs; });
    return int(after - m_sentences.begin()) - 1;
}

int SentenceController::currentIndex() const {
    const qint64 at = positionMs();
    const int index = lastStartedBy(at);
    return index >= 0 && at < m_sentences[std::size_t(index)].endMs ? index : -1;
}

int SentenceController::repeatingIndex() const {
    const ABRepeat& repeat = m_playback.repeat();
    if (!repeat.isArmed())
        return -1;
    for (std::size_t i = 0; i < m_sentences.size(); ++i)
        if (m_sentences[i].startMs == repeat.aMs() && m_sentences[i].endMs == repeat.bMs())
            return int(i);
    return -1;
}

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
    const Sentence& s = m_sentences[std::size_t(std::max(lastStartedBy(positionMs()), 0))];
    m_playback.repeatStretch(s.startMs, s.endMs);
}

void SentenceController::playSentence(int index) {
    if (index < 0 || std::size_t(index) >= m_sentences.size())
        return;
    m_stopAfter = -1;
    endHold();
    if (m_playback.isLooping())
        m_playback.clearAB();
    m_inside = index;
    m_playback.playFrom(m_sentences[std::size_t(index)].startMs);
}

void SentenceController::playSentenceOnce(int index) {
    if (index < 0 || std::size_t(index) >= m_sentences.size())
        return;
    playSentence(index);
    m_stopAfter = index;
    m_watch.start();
}

void SentenceController::followPosition() {
    const int index = currentIndex();
    if (index != m_current) {
        m_current = index;
        emit currentSentenceChanged(index);
    }
}

void SentenceController::playStateChanged(PlayState state) {
    if (state == PlayState::Playing) {
        if (m_shadowing->isChecked() || m_stopAfter >= 0)
            m_watch.start();
        return;
    }
    // The learner paused or stopped: a shadowing pause must not start the player again.
    endHold();
    if (state == PlayState::Idle)
        m_stopAfter = -1;
    stopWatchingIfIdle();
}

void SentenceController::endHold() {
    if (m_hold.isActive())
        m_panel.showNote({});
    m_hold.stop();
}

void SentenceController::stopWatchingIfIdle() {
    if (m_playback.playState() != PlayState::Playing || (!m_shadowing->isChecked() && m_stopAfter < 0))
        m_watch.stop();
    else if (!m_watch.isActive())
        m_watch.start();
}

void SentenceController::watch() {
    if (m_playback.playState() != PlayState::Playing || m_hold.isActive() || m_sentences.empty())
        return;
    const qint64 at = positionMs();
    if (m_stopAfter >= 0) {
        const Sentence& s = m_sentences[std::size_t(m_stopAfter)];
        if (at >= s.endMs) {
            const int heard = m_stopAfter;
            m_stopAfter = -1;
            m_playback.pause();
            emit sentenceHeard(heard);
        }
        return;
    }
    // A repeating stretch has its own pause; shadowing stops only on the way through.
    if (!m_shadowing->isChecked() || m_playback.isLooping())
        return;
    const int index = currentIndex();
    if (m_inside >= 0) {
        const Sentence& s = m_sentences[std::size_t(m_inside)];
        // Played through its end just now (a jump far past it is no reason to stop).
        if (at >= s.endMs && at <= s.endMs + kPassedEndSlackMs) {
            m_inside = -1;
            m_playback.player().pause();
            const int holdMs = int(double(s.endMs - s.startMs) * m_shadowingFactor);
            m_hold.start(holdMs);
            m_panel.showNote(tr("请跟读（%1 秒）").arg(double(holdMs) / kMsPerSecond, 0, 'f', 1));
            return;
        }
    }
    if (index >= 0 || at < m_sentences.front().startMs)
        m_inside = index;
}

} // namespace kb
