#include "UiTestSupport.h"

#include "audio/ABRepeat.h"
#include "ui/BrowserPane.h"
#include "ui/JvTrackBar.h"
#include "ui/PracticeMenu.h"
#include "ui/Unit7.h"

#include <QAction>
#include <QApplication>
#include <QFile>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QTest>
#include <QTreeWidget>

#include <gtest/gtest.h>

using namespace kb;
using namespace kb::test;

namespace {

class PracticeTest : public ::testing::Test {
protected:
    TestServices env;
    std::unique_ptr<TForm7> form;
    FakeMediaDevice* device = nullptr;

    void SetUp() override {
        form = std::make_unique<TForm7>(env.services());
        device = env.device;
        form->audioPath = env.dataFile(QStringLiteral("resources/audios/a.mp3"));
        form->PlayButton->setEnabled(true);
        form->TreeView1->setEnabled(true); // as once the catalogue is in
        form->show();
        QApplication::setActiveWindow(form.get());
    }
    QAction* action(const char* name) { return form->findChild<QAction*>(QLatin1String(name)); }
};

TEST_F(PracticeTest, MenuSitsBetweenFileAndHelpWithItsShortcutsShown) {
    QStringList titles;
    for (QAction* a : form->MainMenu1->actions())
        titles << a->text();
    EXPECT_EQ(titles, (QStringList{QStringLiteral("文件"), QStringLiteral("练习"), QStringLiteral("帮助")}));
    for (const char* name : {"actionPlayPause", "actionStop", "actionMarkA", "actionMarkB", "actionClearAB",
                             "actionBack", "actionForward", "actionSlower", "actionFaster"}) {
        ASSERT_NE(action(name), nullptr) << name;
        EXPECT_FALSE(action(name)->shortcut().isEmpty()) << name;
        EXPECT_TRUE(form->practiceMenu->menu()->actions().contains(action(name))) << name;
    }
    EXPECT_TRUE(action("speed2")->isChecked()) << "1.0× to start with";
    EXPECT_TRUE(action("repeat0")->isChecked()) << "无限 to start with";
    EXPECT_TRUE(action("pause0")->isChecked());
}

TEST_F(PracticeTest, EveryShortcutWorksWhileTheTreeHasTheFocus) {
    form->TreeView1->setFocus();
    ASSERT_TRUE(waitFor([&] { return QApplication::focusWidget() == form->TreeView1; }, 2000));
    const auto key = [&](Qt::Key k, Qt::KeyboardModifiers mods = {}) {
        QTest::keyClick(form->TreeView1, k, mods);
    };

    key(Qt::Key_Space);
    EXPECT_EQ(form->playState, psPlaying);
    device->position = 10'000;
    key(Qt::Key_A);
    EXPECT_TRUE(form->aMarked);
    device->position = 12'000;
    key(Qt::Key_B);
    EXPECT_TRUE(form->abLooping);
    key(Qt::Key_C);
    EXPECT_FALSE(form->abLooping);
    device->position = 20'000;
    key(Qt::Key_Right, Qt::ControlModifier);
    EXPECT_EQ(device->position, 25'000);
    EXPECT_TRUE(device->playing) << "a seek while playing plays on";
    key(Qt::Key_Left, Qt::ControlModifier);
    EXPECT_EQ(device->position, 20'000);
    key(Qt::Key_BracketRight);
    EXPECT_DOUBLE_EQ(device->rate(), 1.25);
    key(Qt::Key_BracketLeft);
    key(Qt::Key_BracketLeft);
    EXPECT_DOUBLE_EQ(device->rate(), 0.75);
    EXPECT_TRUE(action("speed1")->isChecked());
    key(Qt::Key_Space);
    EXPECT_EQ(form->playState, psPaused);
    key(Qt::Key_S);
    EXPECT_EQ(form->playState, psIdle);
    // With the player stopped, the keys for what is disabled do nothing.
    key(Qt::Key_B);
    key(Qt::Key_Right, Qt::ControlModifier);
    EXPECT_FALSE(form->abLooping);
    EXPECT_TRUE(env.boxes.errors.isEmpty()) << env.boxes.errors.join(u'\n').toStdString();
}

TEST_F(PracticeTest, SpeedRepeatsAndPausesApplyFromTheMenu) {
    action("speed0")->trigger();
    EXPECT_DOUBLE_EQ(device->rate(), 0.5);
    QTest::keyClick(form->TreeView1, Qt::Key_BracketLeft);
    EXPECT_DOUBLE_EQ(device->rate(), 0.5) << "already the slowest";
    action("speed4")->trigger();
    QTest::keyClick(form->TreeView1, Qt::Key_BracketRight);
    EXPECT_DOUBLE_EQ(device->rate(), 1.5) << "already the fastest";
    action("repeat2")->trigger();
    EXPECT_EQ(form->abRepeat->passLimit(), 2);
    action("repeat0")->trigger();
    EXPECT_EQ(form->abRepeat->passLimit(), ABRepeat::unlimitedPasses);
    action("pause3")->trigger();
    EXPECT_EQ(form->abRepeat->holdMs(), 3000);
}

TEST_F(PracticeTest, ALimitedRepeatEndsByItselfAndClearsTheStretch) {
    action("repeat2")->trigger();
    QTest::mouseClick(form->PlayButton, Qt::LeftButton);
    device->position = 1'000;
    QTest::mouseClick(form->AButton, Qt::LeftButton);
    device->position = 3'000;
    QTest::mouseClick(form->BButton, Qt::LeftButton);
    ASSERT_TRUE(form->abLooping);
    device->position = 3'010; // the first pass reaches B: back to A
    ASSERT_TRUE(waitFor([&] { return device->position == 1'000; }, 2000));
    device->position = 3'010; // the second: the repeat is over and playback goes on
    ASSERT_TRUE(waitFor([&] { return !form->abLooping; }, 2000));
    EXPECT_EQ(device->position, 3'010);
    EXPECT_TRUE(device->playing);
    EXPECT_EQ(form->TrackBar1->selEnd(), 0);
    EXPECT_FALSE(form->BButton->isEnabled());
}

TEST_F(PracticeTest, PausingDuringTheSilenceBeforeARepeatWaitsAtA) {
    action("pause1")->trigger();
    QTest::mouseClick(form->PlayButton, Qt::LeftButton);
    device->position = 1'000;
    QTest::mouseClick(form->AButton, Qt::LeftButton);
    device->position = 3'000;
    QTest::mouseClick(form->BButton, Qt::LeftButton);
    device->position = 3'010;
    ASSERT_TRUE(waitFor([&] { return form->abRepeat->isHolding(); }, 2000));
    EXPECT_FALSE(device->playing) << "silence at B";
    QTest::keyClick(form->TreeView1, Qt::Key_Space);
    EXPECT_EQ(form->playState, psPaused);
    EXPECT_FALSE(form->abRepeat->isHolding());
    spin(1200);
    EXPECT_FALSE(device->playing) << "the end of the silence does not play over the pause";
    EXPECT_EQ(device->position, 1'000);
    QTest::keyClick(form->TreeView1, Qt::Key_Space);
    EXPECT_TRUE(device->playing);
    EXPECT_EQ(device->position, 1'000);
}

TEST_F(PracticeTest, KeysTypedIntoAPageFormFieldStayText) {
    const QString page = env.dataFile(QStringLiteral("resources/pages/form.html"));
    QFile f(page);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("<html><body><input id=q autofocus></body></html>");
    f.close();
    QTest::mouseClick(form->PlayButton, Qt::LeftButton);
    ASSERT_EQ(form->playState, psPlaying);
    form->WebBrowser1->showFile(page);
    form->WebBrowser1->setFocus();
    ASSERT_TRUE(waitFor([&] { return PracticeMenu::typingInPage(QApplication::focusWidget()); }, 10000))
        << "the page's field never took the focus";
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_S);
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Space);
    EXPECT_EQ(form->playState, psPlaying) << "neither stop nor pause";
}

} // namespace
