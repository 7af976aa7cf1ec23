#pragma once

#include <QObject>

#include <array>
#include <vector>

class QAction;
class QActionGroup;
class QMenu;

namespace kb {

class AppSettings;
class MessagePresenter;
class PlaybackController;
class SentenceController;

// Training mode: each sentence of the file a set number of times, each pass at its speed of a
// ladder (slow first, then faster), then the next sentence, to the end of the file. After each
// sentence it may stop with the sentence shown until the learner goes on (Space, or Enter).
// With shadowing on, each sentence is followed by the shadowing pause instead; a stop after
// each sentence wins over the pause. Long gaps between sentences may be skipped: in training at
// once, in normal play as soon as the player reports a place in one (a fraction of a second
// in). It may also run over the starred (hard) sentences of the file alone. Runs on the
// practice's one segment runner; an A-B repeat ends when training starts. Its
// settings are remembered for the next run.
class TrainingMode : public QObject {
    Q_OBJECT
public:
    static constexpr int kMaxPasses = 10;
    static constexpr int kDefaultPassesIndex = 2; // 3 passes
    static constexpr std::array<std::array<double, 3>, 4> kLadders{{
        {1.0, 1.0, 1.0},
        {0.75, 1.0, 1.0},
        {0.75, 1.0, 1.25},
        {0.5, 0.75, 1.0},
    }};
    static constexpr int kDefaultLadderIndex = 2;
    // Silence between sentences longer than this is skipped when the learner asks for it.
    static constexpr qint64 kLongGapMs = 500;

    TrainingMode(PlaybackController& playback, SentenceController& sentences, AppSettings& settings,
                 MessagePresenter& boxes, QObject* parent = nullptr);

    // "训练模式": checked while training runs.
    QAction* toggleAction() const { return m_toggle; }
    // Enter goes on after a sentence, as Space does; enabled only while training waits.
    QAction* goOnAction() const { return m_goOn; }
    // "练习难句": training over the file's starred sentences only.
    QAction* hardSentencesAction() const { return m_hard; }
    // The settings submenu: passes, speeds, the stop after each sentence, skipping gaps.
    void addSettingsMenu(QMenu* parent);

    bool isRunning() const { return m_index >= 0; }
    // The sentence under training, -1 when none.
    int currentIndex() const { return m_index; }
    // The sentences training goes through, in order: all of the file's, or the starred ones.
    const std::vector<int>& sentencesToTrain() const { return m_order; }
    int passes() const { return m_passes; }
    const std::array<double, 3>& ladder() const { return kLadders[std::size_t(m_ladder)]; }
    bool waitsAfterEachSentence() const;
    bool skipsGaps() const;

signals:
    // A sentence's passes are over.
    void sentenceTrained(int index);
    // Training stands after a sentence until the learner goes on.
    void waitingChanged(bool waiting);

private:
    void start();
    void startHardSentences();
    void stop();
    // Training ends without touching the runner.
    void letGo();
    // fromStart: seek to the sentence's start; otherwise playback runs on into it.
    void runSentence(int index, bool fromStart);
    void sentenceDone();
    // In normal play: moves on to the next sentence when positionMs is in a long gap.
    void skipGapAt(qint64 positionMs);
    void setPasses(int index);
    void setLadder(int index);

    PlaybackController& m_playback;
    SentenceController& m_sentences;
    AppSettings& m_settings;
    MessagePresenter& m_boxes;
    QAction* m_toggle = nullptr;
    QAction* m_goOn = nullptr;
    QAction* m_hard = nullptr;
    QAction* m_waitAfter = nullptr;
    QAction* m_skipGaps = nullptr;
    int m_passes = kDefaultPassesIndex + 1;
    int m_ladder = kDefaultLadderIndex;
    int m_index = -1;
    std::vector<int> m_order;
    // The next start trains these sentences only (the starred ones); empty: all.
    std::vector<int> m_chosen;
    // Training runs: the runner's runs are its own (their signals are for this class).
    bool m_running = false;
    // A run is being started here, so its first pass is no one else's.
    bool m_starting = false;
};

} // namespace kb
