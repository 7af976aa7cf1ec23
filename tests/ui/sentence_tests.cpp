#include "UiTestSupport.h"

#include "LessonServer.h"

#include "audio/ABRepeat.h"
#include "audio/SegmentRunner.h"
#include "audio/AudioPlayer.h"
#include "ui/AppSettings.h"
#include "ui/ArticleController.h"
#include "ui/BrowserPane.h"
#include "ui/DictationCheck.h"
#include "ui/HardSentencesDialog.h"
#include "ui/MainWindow.h"
#include "ui/PlaybackController.h"
#include "ui/PlayerPanel.h"
#include "ui/SentenceController.h"
#include "ui/TrainingMode.h"
#include "ui/TimelineSlider.h"
#include "ui/TranscriptModel.h"

#include <QAction>
#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QStackedWidget>
#include <QTest>
#include <QTreeView>
#include <QTextDocument>
#include <QTreeWidget>
#include <QWebEngineScript>

#include <gtest/gtest.h>

#include <mutex>

using namespace kb;
using namespace kb::test;

namespace {

constexpr qint64 kLandingMs = 50;
// Stops at a sentence's end are watched for every few milliseconds, not timed to the sample.
constexpr qint64 kStopSlackMs = 100;

// The log lines of a test, for what the program only logs.
class LogRecorder {
public:
    LogRecorder() {
        s_lines.clear();
        m_previous = qInstallMessageHandler([](QtMsgType, const QMessageLogContext&, const QString& text) {
            const std::lock_guard lock(s_mutex);
            s_lines << text;
        });
    }
    ~LogRecorder() { qInstallMessageHandler(m_previous); }
    QStringList lines() const {
        const std::lock_guard lock(s_mutex);
        return s_lines;
    }

private:
    static inline std::mutex s_mutex;
    static inline QStringList s_lines;
    QtMessageHandler m_previous = nullptr;
};

class SentenceTest : public ::testing::Test {
protected:
    TestServices env;
    std::unique_ptr<MainWindow> window;
    std::unique_ptr<WindowDriver> ui;
    QString audio;

    void SetUp() override {
        window = std::make_unique<MainWindow>(env.services());
        ui = std::make_unique<WindowDriver>(*window);
        audio = env.dataFile(QStringLiteral("speech.wav"));
        writeToneStretchesWav(audio.toStdString(), kSpokenTones);
        window->show();
        QApplication::setActiveWindow(window.get());
    }
    SentenceController& sentences() const {
        return *window->findChild<SentenceController*>(QStringLiteral("sentenceController"));
    }
    QAction* action(const char* name) const { return window->findChild<QAction*>(QLatin1String(name)); }
    AudioPlayer& player() const { return ui->playback.player(); }
    qint64 position() const { return player().positionMs(); }
    std::vector<qint64> starts() const {
        std::vector<qint64> out;
        for (const Sentence& s : sentences().sentences())
            out.push_back(s.startMs);
        return out;
    }
    // Opens the file as the learner does and waits for its sentences.
    void openAudio(std::size_t expectedSentences) {
        window->openLocalAudio(audio);
        // The pauses may give sentences before the transcript beside the file is read.
        ASSERT_TRUE(waitFor([&] {
            return sentences().sentences().size() == expectedSentences && !sentences().isReadingTranscript();
        })) << sentences().sentences().size()
            << " sentences";
    }
    void writeTranscript(const QByteArray& text) const {
        QFile f(env.dataFile(QStringLiteral("speech.vtt")));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(text);
    }
    void startPlaying() {
        ui->click(ui->playButton);
        ASSERT_TRUE(waitFor([&] { return player().isPlaying(); }));
    }
};

TEST_F(SentenceTest, TheAudiosSentencesAreFoundAndMarkedWithTheWaveform) {
    openAudio(kSpokenStartsMs.size());
    const std::vector<qint64> found = starts();
    for (std::size_t i = 0; i < kSpokenStartsMs.size(); ++i)
        EXPECT_NEAR(found[i], kSpokenStartsMs[i], 20) << "sentence " << i;
    EXPECT_EQ(ui->timeline.sentenceMarks().size(), qsizetype(kSpokenStartsMs.size()));
    EXPECT_TRUE(action("actionNextSentence")->isEnabled());
    EXPECT_FALSE(action("actionDictation")->isEnabled()) << "dictation needs a transcript";
}

TEST_F(SentenceTest, KeysMoveBySentenceAndRRepeatsOneOnARealPipeline) {
    openAudio(kSpokenStartsMs.size());
    startPlaying();
    struct Step {
        Qt::Key key;
        std::size_t sentence; // where playback lands
        bool repeating;
    };
    // "." from before the first sentence goes to it; "," near a start goes to the one before; R repeats the
    // sentence it is in; "." and "," move a repeat along.
    const Step steps[] = {
        {Qt::Key_Period, 0, false}, {Qt::Key_Period, 1, false}, {Qt::Key_Period, 2, false},
        {Qt::Key_Comma, 1, false},  {Qt::Key_R, 1, true},       {Qt::Key_Period, 2, true},
        {Qt::Key_Period, 3, true},  {Qt::Key_Comma, 2, true},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(QKeySequence(step.key).toString().toStdString());
        QTest::keyClick(window.get(), step.key);
        const Sentence expected = sentences().sentences()[step.sentence];
        EXPECT_NEAR(position(), expected.startMs, kLandingMs);
        // It lands there and plays that sentence.
        ASSERT_TRUE(waitFor([&] { return player().isPlaying() && position() > expected.startMs; }));
        EXPECT_LT(position(), expected.endMs);
        const ABRepeat& repeat = ui->playback.repeat();
        EXPECT_EQ(repeat.isArmed(), step.repeating);
        if (step.repeating) {
            EXPECT_EQ(repeat.aMs(), expected.startMs);
            EXPECT_EQ(repeat.bMs(), expected.endMs);
            EXPECT_EQ(ui->timeline.selectionStart(), int(expected.startMs));
        }
    }
}

TEST_F(SentenceTest, ATranscriptBesideTheFileGivesTheSentencesUnlessItIsBroken) {
    struct Case {
        const char* name;
        QByteArray transcript;
        std::vector<qint64> starts;
        bool logged;
        // How the note beside the status begins.
        const char* note;
    };
    const Case cases[] = {
        {"cues",
         "\xEF\xBB\xBFWEBVTT\r\n\r\n1\r\n00:00.350 --> 00:01.950 line:0\r\nFirst one.\r\n\r\n"
         "00:02.600 --> 00:03.800\r\nSecond one.\r\n",
         {350, 2600},
         false,
         ""},
        {"overlapping cues: the first ends where the next begins",
         "WEBVTT\n\n00:01.000 --> 00:03.000\na\n\n00:02.000 --> 00:04.000\nb\n",
         {1000, 2000},
         false,
         ""},
        {"garbage", "not a transcript at all", kSpokenStartsMs, true, "字幕无法使用："},
        {"larger than a transcript can be", "WEBVTT\n\n" + QByteArray(17 * 1024 * 1024, '\n'),
         kSpokenStartsMs, true, "字幕无法使用：文件太大（超过 16 MB）"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        LogRecorder log;
        writeTranscript(c.transcript);
        window->openLocalAudio(audio);
        ASSERT_TRUE(waitFor([&] {
            return !sentences().isReadingTranscript() && sentences().sentences().size() == c.starts.size();
        }));
        const std::vector<qint64> found = starts();
        for (std::size_t i = 0; i < c.starts.size(); ++i)
            EXPECT_NEAR(found[i], c.starts[i], 20);
        EXPECT_EQ(sentences().hasTranscript(), !c.logged);
        EXPECT_EQ(action("actionDictation")->isEnabled(), !c.logged);
        EXPECT_EQ(log.lines().filter(QStringLiteral("speech.vtt")).size(), c.logged ? 1 : 0)
            << log.lines().join('\n').toStdString();
        const QString note = QString::fromUtf8(c.note);
        EXPECT_EQ(ui->note.text().left(note.size()), note);
        EXPECT_EQ(ui->note.text().isEmpty(), note.isEmpty()) << ui->note.text().toStdString();
        EXPECT_FALSE(ui->status.text().contains(QStringLiteral("字幕"))) << ui->status.text().toStdString();
    }
}

TEST_F(SentenceTest, ShadowingStopsAfterEachSentenceForAsLongAsItLasted) {
    openAudio(kSpokenStartsMs.size());
    action("actionShadowing")->trigger();
    startPlaying();
    const Sentence first = sentences().sentences()[0];
    ASSERT_TRUE(waitFor([&] { return !player().isPlaying(); }, 10000));
    QElapsedTimer held;
    held.start();
    EXPECT_EQ(ui->playback.playState(), PlayState::Playing) << "the learner did not pause";
    EXPECT_NEAR(position(), first.endMs, kStopSlackMs);
    EXPECT_TRUE(ui->note.text().startsWith(QStringLiteral("请跟读"))) << ui->note.text().toStdString();
    EXPECT_FALSE(ui->status.text().contains(QStringLiteral("请跟读"))) << "a note, not the program's status";
    ASSERT_TRUE(waitFor([&] { return player().isPlaying(); }, 10000)) << "it goes on by itself";
    EXPECT_FALSE(ui->note.text().contains(QStringLiteral("请跟读")));
    EXPECT_FALSE(ui->note.isVisible()) << "no note left";
    EXPECT_GE(held.elapsed(), (first.endMs - first.startMs) * 9 / 10);

    // A pause during the silence is the learner's: it does not end by itself.
    ASSERT_TRUE(waitFor([&] { return !player().isPlaying(); }, 10000));
    ui->click(ui->playButton);
    EXPECT_EQ(ui->playback.playState(), PlayState::Paused);
    spin(int(sentences().sentences()[1].endMs - sentences().sentences()[1].startMs) + 300);
    EXPECT_FALSE(player().isPlaying());
}

// A note longer than the window is wide ends in "…" rather than widening the window; its whole
// text stays the label's, and is its tooltip.
TEST_F(SentenceTest, ALongNoteIsCutToTheWindowWithItsWholeTextInTheTooltip) {
    const int narrowest = window->minimumSizeHint().width();
    const QString longNote = QStringLiteral("字幕无法使用：") + QString(400, u'长');
    window->findChild<PlayerPanel*>(QStringLiteral("playerPanel"))->showNote(longNote);
    EXPECT_TRUE(ui->note.isVisible());
    EXPECT_EQ(ui->note.text(), longNote);
    EXPECT_EQ(ui->note.textFormat(), Qt::PlainText);
    EXPECT_EQ(window->minimumSizeHint().width(), narrowest);
    EXPECT_LT(ui->note.width(), ui->note.fontMetrics().horizontalAdvance(longNote));
    EXPECT_EQ(ui->note.toolTip(), longNote);
}

// Training: each sentence its passes at the ladder's speeds, then a stop with the sentence
// shown until Space or Enter; the learner's own speed comes back at the end.
TEST_F(SentenceTest, TrainingPlaysEachSentencesPassesAtRisingSpeedsAndWaitsAfterEach) {
    openAudio(kSpokenStartsMs.size());
    action("trainingPasses2")->trigger();
    action("trainingSpeeds1")->trigger(); // 0.75x, then 1x
    action("actionTrainingWait")->setChecked(true);
    startPlaying();
    struct Pass {
        int sentence;
        int pass;
        double rate;
        bool operator==(const Pass&) const = default;
    };
    std::vector<Pass> passes;
    const SegmentRunner& runner = ui->playback.repeat().runner();
    QObject::connect(&runner, &SegmentRunner::passStarted, window.get(), [&](int pass, double rate) {
        passes.push_back({window->findChild<TrainingMode*>()->currentIndex(), pass, rate});
    });
    action("actionTraining")->trigger();
    const auto& all = sentences().sentences();
    for (int sentence : {0, 1}) {
        SCOPED_TRACE(sentence);
        ASSERT_TRUE(waitFor([&] { return runner.isWaiting(); }, 15000));
        EXPECT_EQ(ui->playback.playState(), PlayState::Paused);
        EXPECT_NEAR(position(), all[std::size_t(sentence)].endMs, kStopSlackMs);
        EXPECT_EQ(ui->timeline.waitMark(), all[std::size_t(sentence)].endMs)
            << "the timeline shows where it waits";
        spin(300);
        EXPECT_FALSE(player().isPlaying()) << "it waits for the learner";
        if (sentence == 0)
            QTest::keyClick(window.get(), Qt::Key_Space);
        else
            QTest::keyClick(window.get(), Qt::Key_Return);
        ASSERT_TRUE(waitFor([&] { return player().isPlaying(); }));
        EXPECT_EQ(ui->timeline.waitMark(), -1);
    }
    const std::vector<Pass> expected = {{0, 1, 0.75}, {0, 2, 1.0}, {1, 1, 0.75}, {1, 2, 1.0}, {2, 1, 0.75}};
    ASSERT_GE(passes.size(), expected.size());
    passes.resize(expected.size());
    EXPECT_EQ(passes, expected);
    // Another run taking the runner ends training and keeps its own run.
    sentences().playSentenceOnce(3);
    EXPECT_FALSE(action("actionTraining")->isChecked());
    EXPECT_TRUE(runner.isActive()) << "the sentence played once is not stopped";
    ASSERT_TRUE(waitFor([&] { return ui->playback.playState() == PlayState::Paused; }, 10000));
    EXPECT_NEAR(position(), all[3].endMs, kStopSlackMs);
    EXPECT_FALSE(runner.isActive());
    EXPECT_EQ(player().rate(), 1.0) << "the learner's own speed comes back";
    EXPECT_TRUE(env.boxes.errors.isEmpty()) << env.boxes.errors.join(u'\n').toStdString();
}

// With the gaps skipped, training never lets the player stand in a long gap: every position it
// reports is inside a sentence or a short gap.
TEST_F(SentenceTest, TrainingSkipsLongGapsBetweenSentences) {
    // The tones' own times: 600 to 700 ms of silence between them.
    writeTranscript("WEBVTT\n\n00:00.400 --> 00:01.900\nOne.\n\n00:02.600 --> 00:03.800\nTwo.\n\n"
                    "00:04.500 --> 00:06.300\nThree.\n\n00:06.900 --> 00:07.900\nFour.\n");
    openAudio(4);
    action("trainingPasses1")->trigger();
    action("trainingSpeeds0")->trigger(); // 1x throughout
    action("actionSkipGaps")->setChecked(true);
    std::vector<qint64> reported;
    QObject::connect(&player(), &AudioPlayer::positionChanged, window.get(),
                     [&](qint64 ms) { reported.push_back(ms); });
    startPlaying();
    reported.clear();
    action("actionTraining")->trigger();
    const auto& all = sentences().sentences();
    ASSERT_TRUE(waitFor([&] { return position() >= all.back().startMs; }, 20000));
    int longGaps = 0;
    for (std::size_t i = 0; i + 1 < all.size(); ++i) {
        if (all[i + 1].startMs - all[i].endMs <= TrainingMode::kLongGapMs)
            continue;
        ++longGaps;
        for (qint64 ms : reported)
            EXPECT_FALSE(ms > all[i].endMs + kStopSlackMs && ms < all[i + 1].startMs - kLandingMs)
                << ms << " lies in the gap after sentence " << i;
    }
    EXPECT_GT(longGaps, 0) << "the fixture has long gaps to skip";
    EXPECT_GT(reported.size(), 5u);
}

// The tones' own times, as a transcript: the fixture for moving sentence bounds.
const QByteArray kFourToneCues =
    "WEBVTT\n\n00:00.400 --> 00:01.900\nOne.\n\n00:02.600 --> 00:03.800\nTwo.\n\n"
    "00:04.500 --> 00:06.300\nThree.\n\n00:06.900 --> 00:07.900\nFour.\n";

// The learner moves a sentence's bounds with keys on the player: the repeat runs over the new
// bounds at once, the timeline shows them, the next run keeps them, and they can be put back.
TEST_F(SentenceTest, MovedSentenceBoundsAreRepeatedShownKeptAndPutBack) {
    writeTranscript(kFourToneCues);
    openAudio(4);
    sentences().repeatSentence(1);
    ASSERT_TRUE(waitFor([&] { return ui->playback.repeat().isArmed(); }));
    ui->timeline.setFocus();
    for (int i = 0; i < 2; ++i)
        QTest::keyClick(&ui->timeline, Qt::Key_Right, Qt::ShiftModifier);
    QTest::keyClick(&ui->timeline, Qt::Key_Left, Qt::AltModifier);
    EXPECT_EQ(sentences().sentences()[1].startMs, 2800);
    EXPECT_EQ(sentences().sentences()[1].endMs, 3700);
    EXPECT_EQ(ui->playback.repeat().aMs(), 2800) << "the repeat goes on over the moved sentence";
    EXPECT_EQ(ui->playback.repeat().bMs(), 3700);
    EXPECT_EQ(ui->timeline.movedBounds(), QVector<int>({2800, 3700}));
    EXPECT_TRUE(env.boxes.errors.isEmpty()) << env.boxes.errors.join(u'\n').toStdString();

    // A sentence keeps its length and the starts their order; an end stops at the next one's end.
    ASSERT_TRUE(waitFor([&] { return player().durationMs() > 0; }));
    const struct {
        int sentence;
        SentenceController::Bound bound;
        qint64 deltaMs;
        qint64 startMs;
        qint64 endMs;
    } moves[] = {
        {2, SentenceController::Bound::Start, -5000, 2800 + SentenceController::kShortestSentenceMs, 6300},
        {2, SentenceController::Bound::Start, 9000, 6300 - SentenceController::kShortestSentenceMs, 6300},
        {0, SentenceController::Bound::End, 9000, 400, 3700},
        {0, SentenceController::Bound::Start, -1000, 0, 3700},
        {3, SentenceController::Bound::End, 60000, 6900, player().durationMs()},
    };
    for (const auto& m : moves) {
        sentences().moveBound(m.sentence, m.bound, m.deltaMs);
        const Sentence& s = sentences().sentences()[std::size_t(m.sentence)];
        EXPECT_EQ(s.startMs, m.startMs) << "sentence " << m.sentence;
        EXPECT_EQ(s.endMs, m.endMs) << "sentence " << m.sentence;
    }

    // The next run keeps the moves; "还原句子边界" puts the sentence the player is in back.
    ui.reset();
    window = std::make_unique<MainWindow>(env.services());
    ui = std::make_unique<WindowDriver>(*window);
    window->show();
    openAudio(4);
    EXPECT_EQ(sentences().sentences()[1].startMs, 2800);
    EXPECT_EQ(sentences().sentences()[0].startMs, 0);
    ui->playback.playFrom(3000);
    ASSERT_TRUE(waitFor([&] { return player().isPlaying(); }));
    action("actionRestoreBounds")->trigger();
    EXPECT_EQ(sentences().sentences()[1].startMs, 2600);
    EXPECT_EQ(sentences().sentences()[1].endMs, 3800);
    EXPECT_FALSE(sentences().isMoved(1));
    EXPECT_TRUE(sentences().isMoved(0));

    // A move belongs to the sentence it was made on: when the transcript changes under it, it
    // lands on no other sentence.
    writeTranscript("WEBVTT\n\n00:00.300 --> 00:01.900\nOne.\n\n00:02.600 --> 00:03.800\nTwo.\n\n"
                    "00:04.500 --> 00:06.300\nThree.\n\n00:06.900 --> 00:07.900\nFour.\n");
    sentences().setTranscriptFiles({env.dataFile(QStringLiteral("speech.vtt"))});
    ASSERT_TRUE(waitFor(
        [&] { return !sentences().sentences().empty() && sentences().sentences()[0].startMs == 300; }));
    EXPECT_FALSE(sentences().isMoved(0));
}

// "练习难句" trains the starred sentences alone; the list of hard sentences shows every file's
// stars with their text, and choosing one opens its file there.
TEST_F(SentenceTest, HardSentencesAreTrainedAloneAndListedAcrossFiles) {
    writeTranscript(kFourToneCues);
    openAudio(4);
    auto* model = window->findChild<TranscriptModel*>();
    ASSERT_NE(model, nullptr);
    model->setHard(1, true);
    model->setHard(3, true);
    action("trainingPasses1")->trigger();
    action("trainingSpeeds0")->trigger();
    std::vector<int> trained;
    auto* training = window->findChild<TrainingMode*>();
    QObject::connect(training, &TrainingMode::sentenceTrained, window.get(),
                     [&](int index) { trained.push_back(index); });
    action("actionTrainHardSentences")->trigger();
    EXPECT_TRUE(action("actionTraining")->isChecked());
    ASSERT_TRUE(waitFor([&] { return !action("actionTraining")->isChecked(); }, 20000));
    EXPECT_EQ(trained, std::vector<int>({1, 3}));

    // Another file's star, from a run of its own.
    // Named by a server: its name is shown as it is, never read as markup.
    const QString other = env.dataFile(QStringLiteral("<img src=x>other.wav"));
    ASSERT_TRUE(QFile::copy(audio, other));
    AppSettings(env.folders().config, env.folders().state)
        .setHardSentence({other, 0, 400, 1900, QStringLiteral("<b>Other</b>")}, true);
    window->findChild<QAction*>(QStringLiteral("actionHardSentences"))->trigger();
    auto* dialog = window->findChild<HardSentencesDialog*>();
    ASSERT_NE(dialog, nullptr);
    QTreeWidget& list = dialog->list();
    QStringList rows;
    for (int i = 0; i < list.topLevelItemCount(); ++i)
        rows << list.topLevelItem(i)->text(HardSentencesDialog::TextColumn);
    EXPECT_EQ(rows,
              QStringList({QStringLiteral("<b>Other</b>"), QStringLiteral("Two."), QStringLiteral("Four.")}));
    QTextDocument toolTip;
    toolTip.setHtml(list.topLevelItem(0)->toolTip(HardSentencesDialog::FileColumn));
    EXPECT_EQ(toolTip.toPlainText(), other);
    emit list.itemActivated(list.topLevelItem(0), 0);
    ASSERT_TRUE(waitFor([&] { return ui->playback.audioPath() == other && player().isPlaying(); }));
    EXPECT_NEAR(position(), 400, 500);
    EXPECT_TRUE(env.boxes.errors.isEmpty()) << env.boxes.errors.join(u'\n').toStdString();
}

TEST(DictationCheck, MarksMissedWrongAndExtraWords) {
    // Marked words as text: "w" right, "-w" missed, "+w" extra, "w>x" written w for x.
    const auto marks = [](const QString& expected, const QString& written) {
        QStringList out;
        for (const MarkedWord& w : checkDictation(expected, written))
            switch (w.kind) {
            case MarkedWord::Kind::Right:
                out << w.written;
                break;
            case MarkedWord::Kind::Wrong:
                out << w.written + u'>' + w.expected;
                break;
            case MarkedWord::Kind::Missed:
                out << u'-' + w.expected;
                break;
            case MarkedWord::Kind::Extra:
                out << u'+' + w.written;
                break;
            }
        return out.join(u' ');
    };
    struct Case {
        QString expected;
        QString written;
        QString marked;
        int right;
    };
    const Case cases[] = {
        {"Where are you from?", "where are you from", "where are you from", 4},
        {"Hi, I'm Lily.", "hi im lily", "hi im lily", 3},
        {"I just joined this class today.", "I joined this glass today today",
         "I -just joined this glass>class today +today", 4},
        {"Nice to meet you.", "", "-Nice -to -meet -you", 0},
        {"Nice to meet you.", "nice to meat you too", "nice to meat>meet you +too", 3},
        {"It’s a beautiful city.", "It's a beautiful city", "It's a beautiful city", 4},
        {"我来自杭州。", "我来自航州", "我 来 自 航>杭 州", 4},
        {"", "anything", "+anything", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.expected.toStdString() + " / " + c.written.toStdString());
        const std::vector<MarkedWord> checked = checkDictation(c.expected, c.written);
        EXPECT_EQ(marks(c.expected, c.written).toStdString(), c.marked.toStdString());
        EXPECT_EQ(rightWords(checked), c.right);
    }
}

TEST_F(SentenceTest, DictationHidesTheTextPlaysEachSentenceAndMarksTheAnswer) {
    writeTranscript(
        "WEBVTT\n\n00:00.350 --> 00:01.950\nHello, world!\n\n00:02.600 --> 00:03.800\nSecond line.\n");
    openAudio(2);
    QAction* dictation = action("actionDictation");
    ASSERT_TRUE(dictation->isEnabled());
    dictation->trigger();
    auto& stack = *window->findChild<QStackedWidget*>(QStringLiteral("articleStack"));
    EXPECT_EQ(stack.currentWidget()->objectName(), QStringLiteral("dictationPanel")) << "the text is hidden";

    // The first sentence plays and stops at its end.
    ASSERT_TRUE(waitFor([&] { return ui->playback.playState() == PlayState::Paused; }, 10000));
    EXPECT_NEAR(position(), 1950, kStopSlackMs);

    auto& answer = *window->findChild<QLineEdit*>(QStringLiteral("dictationAnswer"));
    QTest::keyClicks(&answer, QStringLiteral("hello word, again"));
    QTest::keyClick(&answer, Qt::Key_Return);
    const QString result = window->findChild<QLabel*>(QStringLiteral("dictationResult"))->text();
    EXPECT_TRUE(result.contains(QStringLiteral("<s style=\"color:#c0392b\">word</s>")))
        << result.toStdString();
    EXPECT_TRUE(result.contains(QStringLiteral("again"))) << result.toStdString();
    EXPECT_EQ(window->findChild<QLabel*>(QStringLiteral("dictationTranscript"))->text(),
              QStringLiteral("Hello, world!"));
    const QMap<int, AppSettings::WordScore> scores =
        AppSettings(env.folders().config, env.folders().state).dictationScores(audio);
    ASSERT_EQ(scores.size(), 1);
    EXPECT_EQ(scores[0].right, 1);
    EXPECT_EQ(scores[0].total, 2);
    EXPECT_TRUE(window->findChild<QLabel*>(QStringLiteral("dictationScore"))
                    ->text()
                    .contains(QStringLiteral("1 / 2")));

    // Enter on an empty line plays the sentence again; Down goes on to the next one.
    QTest::keyClick(&answer, Qt::Key_Return);
    EXPECT_NEAR(position(), 350, kLandingMs);
    ASSERT_TRUE(waitFor([&] { return ui->playback.playState() == PlayState::Paused; }, 10000));
    QTest::keyClick(&answer, Qt::Key_Down);
    EXPECT_NEAR(position(), 2600, kLandingMs);

    dictation->trigger();
    EXPECT_EQ(stack.currentWidget(), &ui->articleView);
}

class ArticleTranscriptTest : public SentenceTest {
protected:
    std::unique_ptr<LessonServer> server;

    void SetUp() override {
        const QString served = env.userFolder.filePath(QStringLiteral("served.wav"));
        writeToneStretchesWav(served.toStdString(), kSpokenTones);
        server = std::make_unique<LessonServer>(fileBytes(served));
        server->transcript = LessonServer::Transcript::WebVtt;
        env.serverBase = QString::fromStdString(server->base());
        SentenceTest::SetUp();
        ASSERT_TRUE(ui->waitForCatalogue());
    }
    void openAndDownload() {
        ui->doubleClickArticle(QStringLiteral("Lesson 7"));
        ASSERT_TRUE(waitFor([&] { return ui->playback.playState() == PlayState::NeedDownload; }));
        ui->click(ui->playButton);
        ASSERT_TRUE(waitFor([&] { return ui->playback.playState() == PlayState::Idle; }))
            << int(ui->playback.playState()) << env.boxes.errors.join('\n').toStdString();
    }
    QString transcriptFile(const char* extension = "vtt") const {
        return env.dataFile(QStringLiteral("resources/audios/lesson7.%1").arg(QLatin1String(extension)));
    }
    // The page's element marked as being spoken, by id; "" for none.
    QString markedInPage() {
        QString id = QStringLiteral("?");
        ui->articleView.page()->runJavaScript(
            QStringLiteral("(document.querySelector('.kb-current-cue') || {id: ''}).id"),
            QWebEngineScript::ApplicationWorld, [&](const QVariant& v) { id = v.toString(); });
        waitFor([&] { return id != u'?'; });
        return id;
    }
    QPoint centreOf(const QString& id) {
        QVariantList box;
        ui->articleView.page()->runJavaScript(
            QStringLiteral("(r => [r.x + r.width / 2, r.y + r.height / 2])"
                           "(document.getElementById('%1').getBoundingClientRect())")
                .arg(id),
            QWebEngineScript::ApplicationWorld, [&](const QVariant& v) { box = v.toList(); });
        waitFor([&] { return box.size() == 2; });
        return box.size() == 2 ? QPoint(box[0].toInt(), box[1].toInt()) : QPoint();
    }
};

TEST_F(ArticleTranscriptTest, TheTranscriptBesideTheAudioMarksAndPlaysThePagesSentences) {
    openAndDownload();
    ASSERT_TRUE(waitFor([&] { return sentences().hasTranscript(); }));
    EXPECT_TRUE(QFileInfo(transcriptFile()).isFile());
    EXPECT_EQ(starts(), (std::vector<qint64>{350, 2600}));

    // The sentence being spoken is marked in the page: paused in it, so that a busy machine
    // cannot let it pass before the page has shown it.
    ASSERT_TRUE(waitFor([&] { return !centreOf(QStringLiteral("one")).isNull(); }, 20000))
        << "the page is there";
    int current = -1;
    QObject::connect(&sentences(), &SentenceController::currentSentenceChanged, window.get(),
                     [&](int index) { current = index; });
    startPlaying();
    ASSERT_TRUE(waitFor([&] { return current == 0; }));
    ui->playback.pause();
    ASSERT_TRUE(waitFor([&] { return markedInPage() == u"one"; }, 10000)) << position();
    startPlaying();

    // A click on a sentence in the page plays it.
    const QPoint two = centreOf(QStringLiteral("two"));
    ASSERT_FALSE(two.isNull());
    QWidget* surface = ui->articleView.focusProxy();
    QTest::mouseClick(surface, Qt::LeftButton, {}, two);
    ASSERT_TRUE(waitFor([&] { return position() >= 2600 - kLandingMs; })) << position();
    ASSERT_TRUE(waitFor([&] { return markedInPage() == u"two"; }, 10000));
}

TEST_F(ArticleTranscriptTest, WithoutATranscriptOnTheServerTheAudioGivesTheSentences) {
    // One kept from an earlier visit goes when the server no longer has it.
    QDir().mkpath(QFileInfo(transcriptFile()).absolutePath());
    QFile kept(transcriptFile());
    ASSERT_TRUE(kept.open(QIODevice::WriteOnly));
    kept.write("WEBVTT\n\n00:00.000 --> 00:01.000\nold\n");
    kept.close();
    server->transcript = LessonServer::Transcript::None;
    openAndDownload();
    ASSERT_TRUE(waitFor([&] { return starts().size() == kSpokenStartsMs.size(); }));
    EXPECT_FALSE(sentences().hasTranscript());
    EXPECT_FALSE(QFileInfo(transcriptFile()).exists());
    EXPECT_TRUE(env.boxes.errors.isEmpty()) << env.boxes.errors.join('\n').toStdString();
}

// The server is asked for each format in turn; the one it has is kept and used, and a transcript
// of another format kept from an earlier visit goes.
TEST_F(ArticleTranscriptTest, AnSrtBesideTheAudioOnTheServerIsFetchedAndUsed) {
    QDir().mkpath(QFileInfo(transcriptFile()).absolutePath());
    QFile kept(transcriptFile());
    ASSERT_TRUE(kept.open(QIODevice::WriteOnly));
    kept.write("WEBVTT\n\n00:00.000 --> 00:01.000\nold\n");
    kept.close();
    server->transcript = LessonServer::Transcript::Srt;
    openAndDownload();
    ASSERT_TRUE(waitFor([&] { return sentences().hasTranscript() && starts().size() == 2; }));
    EXPECT_EQ(starts(), (std::vector<qint64>{350, 2600}));
    EXPECT_EQ(sentences().cues()[1].text, "Two.");
    EXPECT_TRUE(QFileInfo(transcriptFile("srt")).isFile());
    EXPECT_FALSE(QFileInfo(transcriptFile()).exists());
}

// Beside a file of the learner's own, a transcript in any of the formats is found; one read in
// part says so in the status line; one attached from elsewhere wins and is remembered.
TEST_F(SentenceTest, TranscriptsOfEveryFormatBesideAFileAndOneAttachedToIt) {
    QFile srt(env.dataFile(QStringLiteral("speech.srt")));
    ASSERT_TRUE(srt.open(QIODevice::WriteOnly));
    srt.write("1\n00:00:00,350 --> 00:00:01,950\nFirst one.\n\n2\nnot a time\nlost\n\n"
              "3\n00:00:02,600 --> 00:00:03,800\nSecond one.\n");
    srt.close();
    window->openLocalAudio(audio);
    ASSERT_TRUE(waitFor([&] { return !sentences().isReadingTranscript() && sentences().hasTranscript(); }));
    EXPECT_EQ(starts(), (std::vector<qint64>{350, 2600}));
    EXPECT_EQ(ui->note.text(), QStringLiteral("字幕有 1 处无法读取，已跳过"));
    EXPECT_TRUE(ui->note.isVisible());
    EXPECT_FALSE(ui->status.text().contains(QStringLiteral("字幕"))) << ui->status.text().toStdString();

    QTemporaryDir elsewhere;
    const QString lrc = elsewhere.filePath(QStringLiteral("mine.lrc"));
    QFile lyrics(lrc);
    ASSERT_TRUE(lyrics.open(QIODevice::WriteOnly));
    lyrics.write("[ti:Mine]\n[00:00.50]One.\n[00:00.50]一。\n[00:02.00]Two.\n");
    lyrics.close();
    window->attachTranscript(lrc);
    ASSERT_TRUE(waitFor(
        [&] { return !sentences().isReadingTranscript() && starts().size() == 2 && starts()[0] == 500; }));
    EXPECT_EQ(sentences().cues()[0].secondLine, "一。");
    // The sentence list shows the translation under the text.
    const QAbstractItemModel& list =
        *window->findChild<QTreeView*>(QStringLiteral("transcriptList"))->model();
    EXPECT_EQ(list.index(0, TranscriptModel::TextColumn).data().toString(), QStringLiteral("One.\n一。"));

    // The next window remembers it for this file.
    window.reset();
    window = std::make_unique<MainWindow>(env.services());
    ui = std::make_unique<WindowDriver>(*window);
    window->openLocalAudio(audio);
    EXPECT_TRUE(waitFor(
        [&] { return !sentences().isReadingTranscript() && starts().size() == 2 && starts()[0] == 500; }));
}

} // namespace
