/*
 * Runs training: each sentence in an order is played for several passes at a ladder of speeds
 * through the shared SegmentRunner, then the next follows, until the order runs out. The checkable
 * toggle is the one switch: checking it calls start and unchecking calls stop, so training ends
 * wherever code calls setChecked(false). The runner's signals drive it: waiting pauses playback
 * and enables the go-on action, finished moves to the next sentence, and a first pass started by
 * anyone else makes training let go. Passes, ladder, waiting and gap skipping are read from and
 * stored in AppSettings as indexed choices. Outside training it also skips long gaps between
 * sentences during plain playback.
 */
#include "ui/TrainingMode.h"

#include "audio/ABRepeat.h"
#include "audio/AudioPlayer.h"
#include "audio/SegmentRunner.h"
#include "ui/AppSettings.h"
#include "ui/HandlerGuard.h"
#include "ui/PlaybackController.h"
#include "ui/SentenceController.h"

#include <algorithm>
#include <numeric>
#include <utility>

#include <QAction>
#include <QActionGroup>
#include <QMenu>
#include <QSet>

namespace kb {

namespace {

// Keys of the stored choices; the passes choice holds an index one less than the pass count.
const QString kPassesChoice = QStringLiteral("trainingPasses");
const QString kLadderChoice = QStringLiteral("trainingSpeeds");
const QString kWaitChoice = QStringLiteral("trainingWait");
const QString kSkipGapsChoice = QStringLiteral("trainingSkipGaps");

QString ladderText(const std::array<double, 3>& ladder) {
    QStringList rungs;
    for (double rate : ladder)
        rungs << QString::number(rate, 'g', 3) + u'x';
    rungs.removeDuplicates();
    return rungs.join(QStringLiteral(" → "));
}

} // namespace

TrainingMode::TrainingMode(PlaybackController& playback, SentenceController& sentences, AppSettings& settings,
                           MessagePresenter& boxes, QObject* parent)
    : QObject(parent)
    , m_playback(playback)
    , m_sentences(sentences)
    , m_settings(settings)
    , m_boxes(boxes) {
    // Stored index 0 means one pass, matching setPasses, which stores the count minus one.
    m_passes = m_settings.choice(kPassesChoice, kMaxPasses, kDefaultPassesIndex) + 1;
    m_ladder = m_settings.choice(kLadderChoice, int(kLadders.size()), kDefaultLadderIndex);

    m_toggle = new QAction(tr("训练模式"), this);
    m_toggle->setObjectName(QStringLiteral("actionTraining"));
    m_toggle->setCheckable(true);
    m_toggle->setShortcut(QKeySequence(Qt::Key_T));
    m_toggle->setShortcutContext(Qt::WindowShortcut);
    m_toggle->setToolTip(tr("每句练几遍再往下，速度逐遍加快 (T)"));
    // Every path that begins or ends training sets this check; this handler is where start and
    // stop actually run.
    connect(m_toggle, &QAction::toggled, this,
            [this](bool on) { runGuarded(m_boxes, [&] { on ? start() : stop(); }); });

    m_goOn = new QAction(tr("继续下一句"), this);
    m_goOn->setObjectName(QStringLiteral("actionTrainingGoOn"));
    m_goOn->setShortcuts({QKeySequence(Qt::Key_Return), QKeySequence(Qt::Key_Enter)});
    m_goOn->setShortcutContext(Qt::WindowShortcut);
    m_goOn->setEnabled(false);
    connect(m_goOn, &QAction::triggered, this, [this] {
        runGuarded(m_boxes, [this] {
            // Go on only resumes a pause; in any other state it does nothing.
            if (m_playback.playState() == PlayState::Paused)
                m_playback.playOrPause();
        });
    });

    m_hard = new QAction(tr("练习难句"), this);
    m_hard->setObjectName(QStringLiteral("actionTrainHardSentences"));
    m_hard->setToolTip(tr("用训练模式只练这个文件里标星的难句"));
    m_hard->setEnabled(false);
    connect(m_hard, &QAction::triggered, this,
            [this] { runGuarded(m_boxes, [this] { startHardSentences(); }); });

    m_waitAfter = new QAction(tr("每句后暂停"), this);
    m_waitAfter->setObjectName(QStringLiteral("actionTrainingWait"));
    m_waitAfter->setCheckable(true);
    // Stored as 0 or 1 in a two-way choice, off by default.
    m_waitAfter->setChecked(m_settings.choice(kWaitChoice, 2, 0) == 1);
    connect(m_waitAfter, &QAction::toggled, this,
            [this](bool on) { m_settings.setChoice(kWaitChoice, on ? 1 : 0); });
    m_skipGaps = new QAction(tr("跳过句间空白"), this);
    m_skipGaps->setObjectName(QStringLiteral("actionSkipGaps"));
    m_skipGaps->setCheckable(true);
    m_skipGaps->setChecked(m_settings.choice(kSkipGapsChoice, 2, 0) == 1);
    connect(m_skipGaps, &QAction::toggled, this,
            [this](bool on) { m_settings.setChoice(kSkipGapsChoice, on ? 1 : 0); });

    SegmentRunner& runner = m_playback.repeat().runner();
    // A wait from the runner matters only during training; then playback pauses at the sentence
    // end and the go-on keys become available.
    connect(&runner, &SegmentRunner::waiting, this, [this] {
        if (!m_running)
            return;
        runGuarded(m_boxes, [this] {
            m_playback.pause();
            m_goOn->setEnabled(true);
            emit waitingChanged(true);
        });
    });
    connect(&runner, &SegmentRunner::finished, this, [this] {
        if (m_running)
            runGuarded(m_boxes, [this] { sentenceDone(); });
    });
    // A run started by anyone else (a sentence clicked, A-B marked) ends training.
    connect(&runner, &SegmentRunner::passStarted, this, [this](int pass, double) {
        // Only a first pass marks a new run; m_starting covers the runs training itself starts in
        // runSentence, so those are ignored.
        if (pass != 1 || m_starting || !m_running)
            return;
        // The runner is the new run's now: training lets go of it without stopping it.
        letGo();
        // Unchecking then calls stop, which returns at once since m_running is already false.
        m_toggle->setChecked(false);
    });
    connect(&playback, &PlaybackController::playStateChanged, this, [this](PlayState state) {
        if (state == PlayState::Idle && m_running)
            m_toggle->setChecked(false);
    });
    // Outside training, a long gap is skipped when playback reports a place in it.
    connect(&playback.player(), &AudioPlayer::positionChanged, this,
            [this](qint64 positionMs) { runGuarded(m_boxes, [&] { skipGapAt(positionMs); }); });
    // New sentences leave the order and index stale, so training ends; the hard-sentence action
    // needs at least one sentence.
    connect(&sentences, &SentenceController::sentencesChanged, this, [this] {
        m_hard->setEnabled(!m_sentences.sentences().empty());
        if (m_running)
            m_toggle->setChecked(false);
    });
}

void TrainingMode::addSettingsMenu(QMenu* parent) {
    QMenu* menu = parent->addMenu(tr("训练设置"));
    QMenu* passes = menu->addMenu(tr("每句遍数"));
    auto* passGroup = new QActionGroup(passes);
    for (int n = 1; n <= kMaxPasses; ++n) {
        QAction* action = passes->addAction(tr("%n 遍", nullptr, n));
        action->setObjectName(QStringLiteral("trainingPasses%1").arg(n));
        action->setCheckable(true);
        action->setChecked(n == m_passes);
        passGroup->addAction(action);
        // Action n stores index n - 1, the form in which the constructor reads passes back.
        connect(action, &QAction::triggered, this, [this, n] { setPasses(n - 1); });
    }
    QMenu* speeds = menu->addMenu(tr("每遍速度"));
    auto* ladderGroup = new QActionGroup(speeds);
    for (int i = 0; i < int(kLadders.size()); ++i) {
        QAction* action = speeds->addAction(ladderText(kLadders[std::size_t(i)]));
        action->setObjectName(QStringLiteral("trainingSpeeds%1").arg(i));
        action->setCheckable(true);
        action->setChecked(i == m_ladder);
        ladderGroup->addAction(action);
        connect(action, &QAction::triggered, this, [this, i] { setLadder(i); });
    }
    menu->addActions({m_waitAfter, m_skipGaps});
}

bool TrainingMode::waitsAfterEachSentence() const {
    return m_waitAfter->isChecked();
}

bool TrainingMode::skipsGaps() const {
    return m_skipGaps->isChecked();
}

// Takes effect at the next runSentence, which reads m_passes and the ladder when it builds each
// plan.
void TrainingMode::setPasses(int index) {
    m_passes = index + 1;
    m_settings.setChoice(kPassesChoice, index);
}

void TrainingMode::setLadder(int index) {
    m_ladder = index;
    m_settings.setChoice(kLadderChoice, index);
}

void TrainingMode::start() {
    const auto& sentences = m_sentences.sentences();
    // m_chosen is taken whatever happens next, so a star list meant for one start never carries
    // over to a later one.
    std::vector<int> chosen = std::exchange(m_chosen, {});
    // With nothing to train the toggle is unchecked again; stop then returns, since m_running is
    // still false.
    if (sentences.empty() || m_playback.audioPath().isEmpty()) {
        m_toggle->setChecked(false);
        return;
    }
    // No chosen list means every sentence, 0 to n-1, in order.
    if (chosen.empty()) {
        chosen.resize(sentences.size());
        std::iota(chosen.begin(), chosen.end(), 0);
    }
    m_order = std::move(chosen);
    // A running A-B loop is cleared before training uses the runner.
    if (m_playback.isLooping())
        m_playback.clearAB();
    // From the sentence the learner is in, or the next one.
    const int current = m_sentences.currentIndex();
    int index = current >= 0 ? current : 0;
    const qint64 at = m_playback.player().positionMs();
    // With no current sentence, the first one not yet ended at the play position is used: at 12000
    // ms, with sentences ending at 5000 and 11000, index becomes 2.
    if (current < 0)
        while (std::size_t(index) < sentences.size() && sentences[std::size_t(index)].endMs <= at)
            ++index;
    // m_order is sorted, so lower_bound finds the first chosen sentence at or after index; past
    // the last one, training wraps to the first. E.g. with stars 3 and 8, index 5 starts at 8 and
    // index 9 starts at 3.
    const auto from = std::lower_bound(m_order.begin(), m_order.end(), index);
    m_running = true;
    // m_running is set before runSentence, since the runner's signal handlers check it.
    runSentence(from == m_order.end() ? m_order.front() : *from, true);
}

void TrainingMode::startHardSentences() {
    const QSet<int> stars = m_settings.hardSentences(m_playback.audioPath());
    std::vector<int> starred;
    // Stars at or past the end of the current sentence list are dropped.
    for (int index : stars)
        if (std::size_t(index) < m_sentences.sentences().size())
            starred.push_back(index);
    if (starred.empty() || m_playback.audioPath().isEmpty()) {
        m_boxes.information(tr("这个文件还没有标星的难句。在句子列表里点句子前的星号，把难句记下来。"));
        return;
    }
    // QSet iterates in no set order, and start's lower_bound and sentenceDone's upper_bound need
    // m_order sorted.
    std::sort(starred.begin(), starred.end());
    // Training already under way starts over with the stars.
    m_toggle->setChecked(false);
    m_chosen = std::move(starred);
    m_toggle->setChecked(true);
}

void TrainingMode::stop() {
    if (!m_running)
        return;
    // endRun is called only here, when training itself ends; letGo alone leaves the runner to
    // whoever took it.
    letGo();
    m_playback.endRun();
}

void TrainingMode::letGo() {
    m_running = false;
    m_index = -1;
    m_goOn->setEnabled(false);
    emit waitingChanged(false);
}

void TrainingMode::runSentence(int index, bool fromStart) {
    const Sentence& s = m_sentences.sentences()[std::size_t(index)];
    SegmentRunner::Plan plan;
    plan.startMs = s.startMs;
    plan.endMs = s.endMs;
    plan.passes = m_passes;
    const auto& rungs = ladder();
    plan.rates.assign(rungs.begin(), rungs.end());
    // Waiting after each sentence wins over shadowing; with neither, the plan keeps the end action
    // it was made with.
    if (waitsAfterEachSentence()) {
        plan.endAction = SegmentRunner::EndAction::Wait;
    } else if (m_sentences.shadowingAction()->isChecked()) {
        plan.endAction = SegmentRunner::EndAction::Hold;
        plan.endHold = SegmentRunner::HoldTime::timesLength(m_sentences.shadowingFactor());
    }
    m_index = index;
    m_goOn->setEnabled(false);
    SegmentRunner& runner = m_playback.repeat().runner();
    // m_starting brackets the start so that the passStarted handler does not take training's own
    // first pass for someone else's run.
    m_starting = true;
    bool started = false;
    // When playback is not playing, it starts at the sentence's start and the runner only watches;
    // when it is playing, fromStart chooses between restarting the sentence with play and watching
    // playback run on into it.
    if (!m_playback.isOpen() || m_playback.playState() != PlayState::Playing) {
        m_playback.playFrom(s.startMs);
        started = runner.watch(&m_playback.player(), plan);
    } else {
        started =
            fromStart ? runner.play(&m_playback.player(), plan) : runner.watch(&m_playback.player(), plan);
    }
    m_starting = false;
    // A run that fails to start ends training.
    if (!started)
        m_toggle->setChecked(false);
}

void TrainingMode::skipGapAt(qint64 positionMs) {
    // Gap skipping applies only to plain playback: not in training, not while looping, not while
    // the runner has a run, and only while playing.
    if (m_running || !skipsGaps() || m_playback.playState() != PlayState::Playing || m_playback.isLooping() ||
        m_playback.repeat().runner().isActive())
        return;
    const auto& sentences = m_sentences.sentences();
    for (std::size_t i = 0; i + 1 < sentences.size(); ++i) {
        const qint64 gapStart = sentences[i].endMs;
        const qint64 gapEnd = sentences[i + 1].startMs;
        // A gap runs from sentence i's end up to, but not including, the next start, and only one
        // longer than kLongGapMs is skipped, to that start; a place inside a sentence matches no
        // gap and changes nothing.
        if (positionMs >= gapStart && positionMs < gapEnd) {
            if (gapEnd - gapStart > kLongGapMs)
                m_playback.seekTo(gapEnd);
            return;
        }
    }
}

void TrainingMode::sentenceDone() {
    const int done = m_index;
    // Emitted before moving on, with the index just finished.
    emit sentenceTrained(done);
    m_goOn->setEnabled(false);
    emit waitingChanged(false);
    // upper_bound gives the first chosen sentence after the one done; if none is left, or its
    // index is past the current list, training ends. Otherwise the next one starts from its own
    // start when gaps are skipped or it does not directly follow the one done; else the runner
    // watches playback run on into it.
    const auto next = std::upper_bound(m_order.begin(), m_order.end(), done);
    if (next == m_order.end() || std::size_t(*next) >= m_sentences.sentences().size()) {
        m_toggle->setChecked(false);
        return;
    }
    // Skipping the gap, or a sentence left out, means starting the next one at its start at once.
    runSentence(*next, skipsGaps() || *next != done + 1);
}

} // namespace kb
