#include "UiTestSupport.h"

#include "audio/ABRepeat.h"
#include "audio/AudioPlayer.h"
#include "ui/BrowserPane.h"
#include "ui/MainWindow.h"
#include "ui/PlaybackController.h"
#include "ui/PracticeMenu.h"
#include "ui/TimelineSlider.h"

#include <QAction>
#include <QApplication>
#include <QFile>
#include <QMenu>
#include <QMenuBar>
#include <QTest>
#include <QToolButton>
#include <QTreeView>

#include <gtest/gtest.h>

using namespace kb;
using namespace kb::test;

namespace {

constexpr int kToneMs = 30000;
constexpr qint64 kSlackMs = 150;

class PracticeTest : public ::testing::Test {
protected:
    TestServices env;
    std::unique_ptr<MainWindow> window;
    std::unique_ptr<WindowDriver> ui;

    void SetUp() override {
        window = std::make_unique<MainWindow>(env.services());
        ui = std::make_unique<WindowDriver>(*window);
        const QString audio = env.dataFile(QStringLiteral("resources/audios/tone.wav"));
        writeToneWav(audio.toStdString(), kToneMs, 1);
        ui->playback.offerAudio(QStringLiteral("http://127.0.0.1:9/tone.wav"), audio, env.cacheFile({}));
        ui->tree.setEnabled(true); // as once the catalogue is in
        window->show();
        QApplication::setActiveWindow(window.get());
    }
    QAction* action(const char* name) { return window->findChild<QAction*>(QLatin1String(name)); }
    AudioPlayer& player() const { return ui->playback.player(); }
    qint64 position() const { return player().positionMs(); }
    void startPlaying() {
        ui->click(ui->playButton);
        ASSERT_TRUE(waitFor([&] { return player().isPlaying(); }));
    }
    void playUntil(qint64 ms) {
        ASSERT_TRUE(waitFor([&] { return position() >= ms; })) << position();
    }
};

TEST_F(PracticeTest, MenuSitsBetweenFileAndHelpWithItsShortcutsShown) {
    QStringList titles;
    for (QAction* a : window->menuBar()->actions())
        titles << a->text();
    EXPECT_EQ(titles, (QStringList{QStringLiteral("文件"), QStringLiteral("练习"), QStringLiteral("帮助")}));
    QMenu* menu = window->findChild<QMenu*>(QStringLiteral("practiceMenu"));
    ASSERT_NE(menu, nullptr);
    for (const char* name : {"actionPlayPause", "actionStop", "actionMarkA", "actionMarkB", "actionClearAB",
                             "actionBack", "actionForward", "actionSlower", "actionFaster"}) {
        ASSERT_NE(action(name), nullptr) << name;
        EXPECT_FALSE(action(name)->shortcut().isEmpty()) << name;
        EXPECT_TRUE(menu->actions().contains(action(name))) << name;
        EXPECT_TRUE(
            action(name)->toolTip().contains(action(name)->shortcut().toString(QKeySequence::NativeText)))
            << name << ": the tooltip names the key";
    }
    EXPECT_EQ(ui->playButton.defaultAction(), action("actionPlayPause"))
        << "button, menu and key share the action";
    EXPECT_TRUE(action("speed2")->isChecked()) << "1.0× to start with";
    EXPECT_TRUE(action("repeat0")->isChecked()) << "无限 to start with";
    EXPECT_TRUE(action("pause0")->isChecked());
}

TEST_F(PracticeTest, EveryShortcutWorksWhileTheTreeHasTheFocus) {
    ui->tree.setFocus();
    ASSERT_TRUE(waitFor([&] { return QApplication::focusWidget() == &ui->tree; }, 2000));
    const auto key = [&](Qt::Key k, Qt::KeyboardModifiers mods = {}) { QTest::keyClick(&ui->tree, k, mods); };

    key(Qt::Key_Space);
    ASSERT_TRUE(waitFor([&] { return player().isPlaying(); }));
    EXPECT_EQ(ui->playback.playState(), PlayState::Playing);
    playUntil(300);
    key(Qt::Key_A);
    EXPECT_TRUE(ui->markBButton.isEnabled());
    playUntil(ui->timeline.selectionStart() + 600);
    key(Qt::Key_B);
    EXPECT_TRUE(ui->playback.isLooping());
    key(Qt::Key_C);
    EXPECT_FALSE(ui->playback.isLooping());
    const qint64 before = position();
    key(Qt::Key_Right, Qt::ControlModifier);
    EXPECT_NEAR(double(position()), before + 5000, kSlackMs);
    EXPECT_TRUE(waitFor([&] { return player().isPlaying(); })) << "a seek while playing plays on";
    key(Qt::Key_Left, Qt::ControlModifier);
    EXPECT_NEAR(double(position()), before, 2 * kSlackMs);
    key(Qt::Key_BracketRight);
    EXPECT_DOUBLE_EQ(player().rate(), 1.25);
    key(Qt::Key_BracketLeft);
    key(Qt::Key_BracketLeft);
    EXPECT_DOUBLE_EQ(player().rate(), 0.75);
    EXPECT_TRUE(action("speed1")->isChecked());
    key(Qt::Key_Space);
    EXPECT_EQ(ui->playback.playState(), PlayState::Paused);
    key(Qt::Key_S);
    EXPECT_EQ(ui->playback.playState(), PlayState::Idle);
    // With the player stopped, the keys for what is disabled do nothing.
    key(Qt::Key_B);
    key(Qt::Key_Right, Qt::ControlModifier);
    EXPECT_FALSE(ui->playback.isLooping());
    EXPECT_TRUE(env.boxes.errors.isEmpty()) << env.boxes.errors.join(u'\n').toStdString();
}

TEST_F(PracticeTest, SpeedRepeatsAndPausesApplyFromTheMenu) {
    action("speed0")->trigger();
    EXPECT_DOUBLE_EQ(player().rate(), 0.5);
    QTest::keyClick(&ui->tree, Qt::Key_BracketLeft);
    EXPECT_DOUBLE_EQ(player().rate(), 0.5) << "already the slowest";
    action("speed4")->trigger();
    QTest::keyClick(&ui->tree, Qt::Key_BracketRight);
    EXPECT_DOUBLE_EQ(player().rate(), 1.5) << "already the fastest";
    // A speed set elsewhere (the desktop's media controls) is what the menu shows and steps from.
    ui->playback.setSpeed(0.75);
    EXPECT_TRUE(action("speed1")->isChecked());
    QTest::keyClick(&ui->tree, Qt::Key_BracketRight);
    EXPECT_DOUBLE_EQ(player().rate(), 1.0);
    EXPECT_TRUE(action("speed2")->isChecked());
    action("repeat2")->trigger();
    EXPECT_EQ(ui->playback.repeat().passLimit(), 2);
    action("repeat0")->trigger();
    EXPECT_EQ(ui->playback.repeat().passLimit(), ABRepeat::unlimitedPasses);
    action("pause3")->trigger();
    EXPECT_EQ(ui->playback.repeat().holdMs(), 3000);
}

TEST_F(PracticeTest, ALimitedRepeatEndsByItselfAndClearsTheStretch) {
    action("repeat2")->trigger();
    startPlaying();
    playUntil(200);
    ui->click(ui->markAButton);
    playUntil(700);
    ui->click(ui->markBButton);
    ASSERT_TRUE(ui->playback.isLooping());
    // The second arrival at B ends the repeat and playback goes on.
    ASSERT_TRUE(waitFor([&] { return !ui->playback.isLooping(); }, 5000));
    playUntil(1000);
    EXPECT_TRUE(player().isPlaying());
    EXPECT_EQ(ui->timeline.selectionEnd(), 0);
    EXPECT_FALSE(ui->markBButton.isEnabled());
}

TEST_F(PracticeTest, PausingDuringTheSilenceBeforeARepeatWaitsAtA) {
    action("pause1")->trigger();
    startPlaying();
    playUntil(200);
    ui->click(ui->markAButton);
    const int a = ui->timeline.selectionStart();
    playUntil(700);
    ui->click(ui->markBButton);
    ASSERT_TRUE(waitFor([&] { return ui->playback.repeat().isHolding(); }, 3000));
    EXPECT_FALSE(player().isPlaying()) << "silence at B";
    QTest::keyClick(&ui->tree, Qt::Key_Space);
    EXPECT_EQ(ui->playback.playState(), PlayState::Paused);
    EXPECT_FALSE(ui->playback.repeat().isHolding());
    spin(1200);
    EXPECT_FALSE(player().isPlaying()) << "the end of the silence does not play over the pause";
    EXPECT_NEAR(double(position()), a, 30.0);
    QTest::keyClick(&ui->tree, Qt::Key_Space);
    EXPECT_TRUE(waitFor([&] { return player().isPlaying(); }));
    EXPECT_LT(position(), a + kSlackMs);
}

TEST_F(PracticeTest, KeysTypedIntoAPageFormFieldStayText) {
    const QString page = env.dataFile(QStringLiteral("resources/pages/form.html"));
    QFile f(page);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("<html><body><input id=q autofocus></body></html>");
    f.close();
    startPlaying();
    ui->articleView.showFile(page);
    ui->articleView.setFocus();
    ASSERT_TRUE(waitFor([&] { return PracticeMenu::typingInPage(QApplication::focusWidget()); }, 10000))
        << "the page's field never took the focus";
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_S);
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Space);
    EXPECT_EQ(ui->playback.playState(), PlayState::Playing) << "neither stop nor pause";
}

} // namespace
