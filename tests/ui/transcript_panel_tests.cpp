// The sentence list: beside an article or in place of the page for a local file, following
// playback, playing and repeating sentences, and remembering its settings and stars.
#include "UiTestSupport.h"

#include "LessonServer.h"

#include "audio/ABRepeat.h"
#include "audio/AudioPlayer.h"
#include "ui/ArticleController.h"
#include "ui/BrowserPane.h"
#include "ui/MainWindow.h"
#include "ui/PlaybackController.h"
#include "ui/SentenceController.h"
#include "ui/TranscriptModel.h"

#include <QAction>
#include <QApplication>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QSplitter>
#include <QTest>
#include <QToolButton>
#include <QTreeView>

#include <gtest/gtest.h>

using namespace kb;
using namespace kb::test;

namespace {

// How far, in milliseconds, a seek may land from a sentence's start and still pass; playback keeps
// running between the click and the reading of the position.
constexpr qint64 kLandingMs = 50;

// Two cues: 350 to 1950 ms, whose text spans two lines that the list shows joined by a space, and
// 2600 to 3800 ms; the time column shows only whole seconds, so they read 00:00 and 00:02.
const QByteArray kTranscript = "WEBVTT\n\n00:00.350 --> 00:01.950\nHello,\nworld!\n\n"
                               "00:02.600 --> 00:03.800\nSecond line.\n";

// Each test gets its own folders through TestServices, a window with a driver over it, and a WAV
// of tone stretches that the tests open as a local file.
class TranscriptPanelTest : public ::testing::Test {
protected:
    TestServices env;
    std::unique_ptr<MainWindow> window;
    std::unique_ptr<WindowDriver> ui;
    QString audio;

    // The window comes up first, then speech.wav is written into the data folder, where
    // writeTranscript also puts speech.vtt; without that transcript the same file yields four
    // sentences found in its pauses.
    void SetUp() override {
        startWindow();
        audio = env.dataFile(QStringLiteral("speech.wav"));
        writeToneStretchesWav(audio.toStdString(), kSpokenTones);
    }
    // A new window on the same folders: the program's next run.
    void startWindow() {
        // The driver holds a reference to the window, so it goes first; the window is closed
        // before it is destroyed, as on a real quit, and the last test expects what it remembered
        // to reach the next window.
        ui.reset();
        if (window)
            window->close();
        window.reset();
        window = std::make_unique<MainWindow>(env.services());
        ui = std::make_unique<WindowDriver>(*window);
        window->show();
        // Makes the window active, so key clicks and focus land in it.
        QApplication::setActiveWindow(window.get());
    }
    // Finds a descendant by object name; a missing one fails the test with that name in the
    // message.
    template <typename T> T& part(const char* name) const {
        T* found = window->findChild<T*>(QLatin1String(name));
        EXPECT_NE(found, nullptr) << name;
        return *found;
    }
    SentenceController& sentences() const { return part<SentenceController>("sentenceController"); }
    QTreeView& list() const { return part<QTreeView>("transcriptList"); }
    QWidget& panel() const { return part<QWidget>("transcriptPanel"); }
    QAction& action(const char* name) const { return part<QAction>(name); }
    AudioPlayer& player() const { return ui->playback.player(); }
    qint64 position() const { return player().positionMs(); }
    // Cells are read through the list's own model, in its display role, exactly as the learner
    // sees them.
    QModelIndex cell(int row, int column) const { return list().model()->index(row, column); }
    QString shown(int row, int column) const { return cell(row, column).data().toString(); }
    // One column of the list, top to bottom.
    QStringList column(int column) const {
        QStringList out;
        for (int row = 0; row < list().model()->rowCount(); ++row)
            out << shown(row, column);
        return out;
    }
    // The row is scrolled into view first, because an off-screen row's rectangle lies outside the
    // viewport and the click would miss it.
    void click(int row, int column) {
        list().scrollTo(cell(row, column));
        QTest::mouseClick(list().viewport(), Qt::LeftButton, {},
                          list().visualRect(cell(row, column)).center());
    }
    // The transcript goes beside speech.wav under the name speech.vtt; a failed open ends only
    // this helper, through ASSERT_TRUE.
    void writeTranscript(const QByteArray& text) const {
        QFile f(env.dataFile(QStringLiteral("speech.vtt")));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(text);
    }
    // Opens the file as the learner does and waits for its sentences.
    void openAudio(std::size_t expectedSentences) {
        // Opening is asynchronous, so the wait lasts until reading has finished and the count
        // matches; on a timeout the message gives the number actually found.
        window->openLocalAudio(audio);
        ASSERT_TRUE(waitFor([&] {
            return !sentences().isReadingTranscript() && sentences().sentences().size() == expectedSentences;
        })) << sentences().sentences().size()
            << " sentences";
    }
};

TEST_F(TranscriptPanelTest, ALocalFilesTranscriptIsListedAndItsSentencesPlayAndRepeat) {
    writeTranscript(kTranscript);
    openAudio(2);
    EXPECT_TRUE(panel().isVisible()) << "the list takes the page's place";
    EXPECT_FALSE(ui->articleView.isVisible());
    EXPECT_TRUE(part<QLabel>("transcriptCaption").text().startsWith(QStringLiteral("speech.wav\n")));
    // 350 ms shows as 00:00, and 2600 ms as 00:02.
    EXPECT_EQ(column(TranscriptModel::TimeColumn), QStringList({"00:00", "00:02"}));
    EXPECT_EQ(column(TranscriptModel::TextColumn), QStringList({"Hello, world!", "Second line."}));

    // A click plays the sentence, on the real pipeline.
    ui->click(ui->playButton);
    // Playback must already be running, so that the click's seek can be checked while it goes on.
    ASSERT_TRUE(waitFor([&] { return player().isPlaying(); }));
    click(1, TranscriptModel::TextColumn);
    // Clicking row 1 seeks to its cue's start, 2600 ms.
    EXPECT_NEAR(position(), 2600, kLandingMs);
    // The sentence keeps playing from its start instead of stopping there.
    ASSERT_TRUE(waitFor([&] { return player().isPlaying() && position() > 2600; }));

    // A double-click repeats it, as R does.
    const QPoint first = list().visualRect(cell(0, TranscriptModel::TimeColumn)).center();
    QTest::mouseClick(list().viewport(), Qt::LeftButton, {}, first);
    QTest::mouseDClick(list().viewport(), Qt::LeftButton, {}, first);
    const ABRepeat& repeat = ui->playback.repeat();
    EXPECT_TRUE(repeat.isArmed());
    // The double-click on row 0 arms A-B repeat over exactly that cue's bounds, 350 to 1950 ms.
    EXPECT_EQ(repeat.aMs(), 350);
    EXPECT_EQ(repeat.bMs(), 1950);

    // From the keyboard: the list has the focus, Down chooses the next one and Enter plays it.
    list().setFocus();
    list().setCurrentIndex(cell(0, TranscriptModel::TimeColumn));
    QTest::keyClick(&list(), Qt::Key_Down);
    // Down moves the current row from 0 to 1; Return plays it, seeking to 2600 ms.
    QTest::keyClick(&list(), Qt::Key_Return);
    EXPECT_NEAR(position(), 2600, kLandingMs);
    EXPECT_FALSE(repeat.isArmed()) << "playing a sentence ends the repeat";
}

// No transcript is written here, so the four sentences come from the pauses in the tones and start
// at 0, 2, 4 and 6 seconds; their text column holds numbered labels instead.
TEST_F(TranscriptPanelTest, SentencesFoundInThePausesAreNumbered) {
    openAudio(4);
    EXPECT_EQ(column(TranscriptModel::TimeColumn), QStringList({"00:00", "00:02", "00:04", "00:06"}));
    EXPECT_EQ(column(TranscriptModel::TextColumn), QStringList({"第 1 句", "第 2 句", "第 3 句", "第 4 句"}));
    // There is no text to hide: the numbers stay.
    action("hideTextAction").trigger();
    // The hide-text action leaves the column shown when the sentences have no text.
    EXPECT_FALSE(list().isColumnHidden(TranscriptModel::TextColumn));
}

// 200 cues of 30 ms each, back to back: cue i runs from i*30 to (i+1)*30 ms, so for i = 40 the
// line reads 00:01.200 --> 00:01.230.
TEST_F(TranscriptPanelTest, TheSentenceBeingSpokenIsChosenAndKeptInView) {
    // Many short sentences, so that the one spoken soon lies below the first screen.
    QByteArray transcript = "WEBVTT\n";
    constexpr int kCueMs = 30;
    for (int i = 0; i < 200; ++i)
        transcript += QStringLiteral("\n00:%1.%2 --> 00:%3.%4\ncue %5\n")
                          .arg(i * kCueMs / 1000, 2, 10, QChar(u'0'))
                          .arg(i * kCueMs % 1000, 3, 10, QChar(u'0'))
                          .arg((i + 1) * kCueMs / 1000, 2, 10, QChar(u'0'))
                          .arg((i + 1) * kCueMs % 1000, 3, 10, QChar(u'0'))
                          .arg(i + 1)
                          .toUtf8();
    writeTranscript(transcript);
    openAudio(200);
    int followed = 0;
    // Every change of the current sentence must select that row, make it current and keep it
    // inside the viewport; a negative index means no sentence and is not checked.
    QObject::connect(&sentences(), &SentenceController::currentSentenceChanged, &list(), [&](int index) {
        if (index < 0)
            return;
        ++followed;
        EXPECT_EQ(list().currentIndex().row(), index);
        EXPECT_TRUE(list().selectionModel()->isRowSelected(index)) << "the row is highlighted";
        EXPECT_TRUE(list().viewport()->rect().contains(list().visualRect(list().currentIndex())))
            << "row " << index << " is in view";
    });
    ui->click(ui->playButton);
    // Sentence 120 starts at 3600 ms, far below the first screen; three or more checked changes
    // show that the list followed playback rather than jumping once.
    ASSERT_TRUE(waitFor([&] { return sentences().currentIndex() >= 120; }));
    EXPECT_GE(followed, 3);
}

TEST_F(TranscriptPanelTest, DictationHidesTheListWhichThenShowsTheScore) {
    writeTranscript(kTranscript);
    openAudio(2);
    action("actionDictation").trigger();
    // Dictation hides the text, so the panel goes away while the dictation panel appears and
    // playback pauses.
    EXPECT_FALSE(panel().isVisible()) << "the text stays hidden";
    EXPECT_TRUE(part<QWidget>("dictationPanel").isVisible());
    ASSERT_TRUE(waitFor([&] { return ui->playback.playState() == PlayState::Paused; }));
    auto& answer = part<QLineEdit>("dictationAnswer");
    QTest::keyClicks(&answer, QStringLiteral("hello word"));
    QTest::keyClick(&answer, Qt::Key_Return);
    action("actionDictation").trigger();
    EXPECT_TRUE(panel().isVisible());
    // The answer "hello word" against "Hello, world!" scores 1 of 2 words; the second sentence,
    // never answered, has an empty score.
    EXPECT_EQ(column(TranscriptModel::ScoreColumn), QStringList({"1/2", ""}));
}

TEST_F(TranscriptPanelTest, HiddenTextStarsAndThePlaceBesideAnArticleComeBackInTheNextRun) {
    // The lesson's audio is served over HTTP; serverBase is set before startWindow, so the new
    // window uses this server.
    const QString served = env.userFolder.filePath(QStringLiteral("served.wav"));
    writeToneStretchesWav(served.toStdString(), kSpokenTones);
    LessonServer server(fileBytes(served));
    env.serverBase = QString::fromStdString(server.base());
    startWindow();
    auto& splitter = part<QSplitter>("articleSplitter");
    // Opens "Lesson 7" from the catalogue, presses play if its audio must first be downloaded, and
    // waits up to 20 s for the four sentences found in its pauses; a failure shows the error boxes
    // the program raised.
    const auto openLesson = [&] {
        ASSERT_TRUE(ui->waitForCatalogue());
        ui->doubleClickArticle(QStringLiteral("Lesson 7"));
        ASSERT_TRUE(waitFor([&] { return !ui->articles.isOpening(); }));
        if (ui->playback.playState() == PlayState::NeedDownload)
            ui->click(ui->playButton);
        ASSERT_TRUE(waitFor([&] { return sentences().sentences().size() == 4; }, 20000))
            << env.boxes.errors.join(u'\n').toStdString();
    };

    // A local file with its transcript: a star on the second sentence and the text hidden.
    writeTranscript(kTranscript);
    openAudio(2);
    click(1, TranscriptModel::StarColumn);
    // Clicking row 1's star column stars that sentence; its accessible text is checked as well.
    EXPECT_EQ(column(TranscriptModel::StarColumn), QStringList({"☆", "★"}));
    EXPECT_EQ(cell(1, TranscriptModel::StarColumn).data(Qt::AccessibleTextRole).toString(),
              QStringLiteral("难句"));
    QTest::mouseClick(&part<QToolButton>("hideTextButton"), Qt::LeftButton);
    EXPECT_TRUE(list().isColumnHidden(TranscriptModel::TextColumn));

    // The article: the list beside its page, made wider, then hidden.
    openLesson();
    EXPECT_TRUE(ui->articleView.isVisible());
    ASSERT_TRUE(panel().isVisible());
    // The learner drags the handle 20 pixels to the left, where it is drawn.
    QWidget* handle = splitter.handle(1);
    ASSERT_TRUE(waitFor([&] { return handle->x() == splitter.sizes()[0]; }));
    const QList<int> sizesBefore = splitter.sizes();
    // Events are sent straight to the handle, so that the move carries the left button in its held
    // buttons, as during a real drag.
    const auto mouse = [&](QEvent::Type type, QPoint at, Qt::MouseButton button) {
        QMouseEvent event(type, at, handle->mapToGlobal(at), button, Qt::LeftButton, {});
        QApplication::sendEvent(handle, &event);
    };
    const QPoint grip = handle->rect().center();
    mouse(QEvent::MouseButtonPress, grip, Qt::LeftButton);
    mouse(QEvent::MouseMove, grip - QPoint(20, 0), Qt::NoButton);
    mouse(QEvent::MouseButtonRelease, grip - QPoint(20, 0), Qt::LeftButton);
    const QList<int> sizes = splitter.sizes();
    ASSERT_EQ(sizes.size(), 2);
    // Dragging 20 pixels to the left widens the second pane, the list, by exactly 20.
    EXPECT_EQ(sizes[1], sizesBefore[1] + 20) << "the list took room from the page";
    action("actionTranscriptPanel").trigger();
    EXPECT_FALSE(panel().isVisible());
    EXPECT_TRUE(ui->articleView.isVisible());

    // A new window on the same folders, standing for the next run.
    startWindow();
    auto& again = part<QSplitter>("articleSplitter");
    openLesson();
    // The hidden panel is remembered: its action comes back unchecked and the panel stays hidden.
    EXPECT_FALSE(action("actionTranscriptPanel").isChecked());
    EXPECT_FALSE(panel().isVisible());
    action("actionTranscriptPanel").trigger();
    ASSERT_TRUE(panel().isVisible());
    // Shown again, the panel gets back exactly the sizes left after the drag.
    EXPECT_EQ(again.sizes(), sizes);

    openAudio(2);
    // The local file's settings come back too: the text is still hidden and row 1 still starred.
    EXPECT_TRUE(action("hideTextAction").isChecked());
    EXPECT_TRUE(list().isColumnHidden(TranscriptModel::TextColumn));
    EXPECT_EQ(column(TranscriptModel::TimeColumn), QStringList({"00:00", "00:02"}));
    EXPECT_EQ(column(TranscriptModel::StarColumn), QStringList({"☆", "★"}));
}

} // namespace
