#include "UiTestSupport.h"

#include "audio/ABRepeat.h"
#include "audio/GstMediaDevice.h"
#include "audio/WaveOutVolume.h"
#include "audio/sound.h"
#include "ui/ClickableImage.h"
#include "ui/JvTrackBar.h"
#include "ui/JvTracker.h"
#include "ui/Pictures.h"
#include "ui/Unit7.h"

#include <QLabel>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

using namespace kb;
using namespace kb::test;

namespace {

// The window with a file ready to play on the fake device: the state a finished download or
// an article whose audio is on disk leaves behind.
class PlayerTest : public ::testing::Test {
protected:
    TestServices env;
    std::unique_ptr<TForm7> form;
    FakeMediaDevice* device = nullptr;

    void SetUp() override {
        WaveOutVolume::set(WaveOutVolume::fullVolume);
        form = std::make_unique<TForm7>(env.services());
        device = env.device;
        form->audioPath = env.dataFile(QStringLiteral("resources/audios/a.mp3"));
        form->PlayButton->setEnabled(true);
        form->show();
    }

    void click(QPushButton* b) { QTest::mouseClick(b, Qt::LeftButton); }
    void tick() { form->Timer1Timer(); }
    // The user drags the timeline to `ms` and lets go.
    void seekByMouse(int ms) {
        form->TrackBar1->setSliderPosition(ms); // what a drag does; the stored position follows
        QTest::mouseRelease(form->TrackBar1, Qt::LeftButton, {}, QPoint(5, 5));
    }
    void expectState(PlayState state, const char* text) {
        EXPECT_EQ(form->playState, state);
        EXPECT_EQ(form->PlayButton->text(), QString::fromUtf8(text));
    }
};

TEST_F(PlayerTest, PlayButtonFollowsTheTransitionTable) {
    struct Step {
        const char* action;
        PlayState state;
        const char* text;
        bool devicePlaying;
    };
    const Step steps[] = {
        {"play", psPlaying, "暂停", true},
        {"play", psPaused, "继续", false},
        {"play", psPlaying, "暂停", true},
        {"seek 20000", psPlaying, "暂停", true},
        {"play", psPaused, "继续", false},
        {"seek 30000", psRepositioned, "继续", false},
        {"seek 35000", psRepositioned, "继续", false},
        {"play", psPlaying, "暂停", true},
        {"stop", psIdle, "开始", false},
        {"play", psPlaying, "暂停", true},
        {"end", psIdle, "开始", false},
        {"play", psPlaying, "暂停", true},
        {"play", psPaused, "继续", false},
        {"stop", psIdle, "开始", false},
    };
    for (const Step& step : steps) {
        const std::string action = step.action;
        SCOPED_TRACE(action);
        if (action == "play") {
            click(form->PlayButton);
        } else if (action == "stop") {
            click(form->StopButton);
        } else if (action == "end") {
            device->position = device->length;
            tick();
        } else {
            seekByMouse(std::stoi(action.substr(5)));
            EXPECT_EQ(device->position, std::stoi(action.substr(5)));
        }
        expectState(step.state, step.text);
        EXPECT_EQ(device->playing, step.devicePlaying);
        const bool running = step.state != psIdle;
        EXPECT_EQ(form->Timer1->isActive(), running);
        EXPECT_EQ(form->StopButton->isEnabled(), running);
        EXPECT_EQ(form->AButton->isEnabled(), running);
        EXPECT_EQ(form->TrackBar1->isEnabled(), running);
    }
    EXPECT_TRUE(env.boxes.errors.isEmpty()) << env.boxes.errors.join(u'\n').toStdString();
}

TEST_F(PlayerTest, StartOpensTheFileAndShowsItsLength) {
    device->length = 3'725'000; // 1:02:05
    click(form->PlayButton);
    EXPECT_EQ(device->openPath, form->audioPath.toStdString());
    EXPECT_EQ(form->Label2->text(), QStringLiteral("01:02:05"));
    EXPECT_EQ(form->TrackBar1->maximum(), 3'725'000);
    device->position = 61'500;
    tick();
    EXPECT_EQ(form->Label1->text(), QStringLiteral("00:01:01"));
    EXPECT_EQ(form->TrackBar1->thumbPosition(), 61'500);
    EXPECT_EQ(form->TrackBar1->position(), 0) << "the tick moves only the thumb";
}

TEST_F(PlayerTest, PauseKeepsThePlaceAndStopRestartsFromTheBeginning) {
    click(form->PlayButton);
    device->position = 12'000;
    click(form->PlayButton);
    click(form->PlayButton);
    EXPECT_EQ(device->position, 12'000);
    click(form->StopButton);
    EXPECT_EQ(form->TrackBar1->thumbPosition(), 0);
    click(form->PlayButton);
    EXPECT_EQ(device->position, 0);
    EXPECT_TRUE(device->playing);
}

TEST_F(PlayerTest, FailedOpenLeavesAPlayerThatCanBeTriedAgain) {
    device->failOpenWith = "The file cannot be played";
    click(form->PlayButton);
    ASSERT_EQ(env.boxes.errors, QStringList{QStringLiteral("The file cannot be played")});
    expectState(psIdle, "播放");
    EXPECT_FALSE(form->TrackBar1->isEnabled());
    EXPECT_FALSE(form->StopButton->isEnabled());
    EXPECT_FALSE(form->AButton->isEnabled());
    EXPECT_FALSE(form->Timer1->isActive());
    click(form->PlayButton);
    EXPECT_EQ(env.boxes.errors.size(), 2);
    EXPECT_EQ(env.boxes.errors.last(), QStringLiteral("The file cannot be played"));
    device->failOpenWith.clear();
    click(form->PlayButton);
    expectState(psPlaying, "暂停");
    EXPECT_TRUE(device->playing);
}

TEST_F(PlayerTest, ASelectionGrowsWithPlaybackUntilB) {
    click(form->PlayButton);
    device->position = 1'000;
    click(form->AButton);
    EXPECT_TRUE(form->aMarked);
    EXPECT_TRUE(form->BButton->isEnabled());
    EXPECT_TRUE(form->ClearABButton->isEnabled());
    device->position = 2'500;
    tick();
    EXPECT_EQ(form->TrackBar1->selStart(), 1'000);
    EXPECT_EQ(form->TrackBar1->selEnd(), 2'500);

    device->position = 4'000;
    click(form->BButton);
    EXPECT_TRUE(form->abLooping);
    EXPECT_FALSE(form->aMarked);
    EXPECT_EQ(form->TrackBar1->selEnd(), 4'000);
    EXPECT_EQ(device->position, 1'000);
    EXPECT_TRUE(device->playing);
    EXPECT_TRUE(form->abRepeat->isArmed());

    // Past B the tick sends a playing device back to A, a paused one stays where it is.
    device->position = 4'200;
    tick();
    EXPECT_EQ(device->position, 1'000);
    EXPECT_EQ(form->TrackBar1->thumbPosition(), 1'000);
    click(form->PlayButton); // pause
    device->position = 4'500;
    const int plays = device->plays;
    tick();
    EXPECT_EQ(device->plays, plays);
    EXPECT_FALSE(device->playing);

    click(form->ClearABButton);
    EXPECT_FALSE(form->abLooping);
    EXPECT_FALSE(form->abRepeat->isArmed());
    EXPECT_EQ(form->TrackBar1->selStart(), 0);
    EXPECT_EQ(form->TrackBar1->selEnd(), 0);
    EXPECT_FALSE(form->BButton->isEnabled());
    EXPECT_TRUE(form->ClearABButton->isEnabled());
}

TEST_F(PlayerTest, BWhilePausedPlaysTheStretchAndSaysSo) {
    click(form->PlayButton);
    device->position = 1'000;
    click(form->AButton);
    device->position = 3'000;
    click(form->PlayButton);
    expectState(psPaused, "继续");
    click(form->BButton);
    expectState(psPlaying, "暂停");
    EXPECT_TRUE(device->playing);
    EXPECT_EQ(device->position, 1'000);
}

TEST_F(PlayerTest, BAtOrBeforeAStartsNoRepeat) {
    click(form->PlayButton);
    device->position = 5'000;
    click(form->AButton);
    for (std::int64_t b : {5'000, 4'000}) {
        device->position = b;
        click(form->BButton);
        EXPECT_FALSE(form->abLooping) << b;
        EXPECT_FALSE(form->abRepeat->isArmed()) << b;
        EXPECT_EQ(device->position, b) << "no jump";
    }
}

TEST_F(PlayerTest, AWhileRepeatingStartsANewStretch) {
    click(form->PlayButton);
    device->position = 1'000;
    click(form->AButton);
    device->position = 3'000;
    click(form->BButton);
    device->position = 2'000;
    click(form->AButton);
    EXPECT_FALSE(form->abLooping);
    EXPECT_FALSE(form->abRepeat->isArmed());
    EXPECT_TRUE(form->aMarked);
    EXPECT_EQ(form->TrackBar1->selStart(), 2'000);
    EXPECT_EQ(form->TrackBar1->selEnd(), 2'000);
    device->position = 2'600;
    tick();
    EXPECT_EQ(device->position, 2'600) << "no jump back any more";
    EXPECT_EQ(form->TrackBar1->selEnd(), 2'600);
}

TEST_F(PlayerTest, StopEndsTheRepeatButKeepsAMarked) {
    click(form->PlayButton);
    device->position = 1'000;
    click(form->AButton);
    click(form->StopButton);
    EXPECT_TRUE(form->aMarked);
    EXPECT_EQ(form->TrackBar1->selStart(), 0);
    EXPECT_FALSE(form->BButton->isEnabled());
    EXPECT_FALSE(form->ClearABButton->isEnabled());
}

TEST_F(PlayerTest, KeyboardAndWheelNeverSeek) {
    click(form->PlayButton);
    device->position = 10'000;
    form->TrackBar1->setFocus();
    QTest::keyClick(form->TrackBar1, Qt::Key_Right);
    QWheelEvent wheel(QPointF(5, 5), form->TrackBar1->mapToGlobal(QPointF(5, 5)), {}, QPoint(0, 120),
                      Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
    QCoreApplication::sendEvent(form->TrackBar1, &wheel);
    EXPECT_EQ(device->position, 10'000);
    // Any mouse button released over the timeline seeks to the stored position.
    const int stored = form->TrackBar1->position();
    QTest::mouseRelease(form->TrackBar1, Qt::RightButton, {}, QPoint(5, 5));
    EXPECT_EQ(device->position, stored);
}

// The window over the real GStreamer device, into a silent sink.
class RealPlayerTest : public ::testing::Test {
protected:
    TestServices env;
    std::unique_ptr<TForm7> form;

    void SetUp() override {
        FormServices services = env.services();
        services.mediaDeviceFactory = [] { return std::make_unique<GstMediaDevice>("fakesink sync=true"); };
        form = std::make_unique<TForm7>(services);
        form->audioPath = env.dataFile(QStringLiteral("resources/audios/tone.wav"));
        form->PlayButton->setEnabled(true);
    }
};

TEST_F(RealPlayerTest, PlaysToTheEndAndStopsItself) {
    writeToneWav(form->audioPath.toStdString(), 1500, 2);
    QTest::mouseClick(form->PlayButton, Qt::LeftButton);
    EXPECT_EQ(form->playState, psPlaying);
    EXPECT_EQ(form->Label2->text(), QStringLiteral("00:00:01"));
    EXPECT_NEAR(double(form->TrackBar1->maximum()), 1500.0, 50.0);
    ASSERT_TRUE(waitFor([&] { return form->playState == psIdle; }, 6000)) << "the tick finds the end";
    EXPECT_EQ(form->PlayButton->text(), QStringLiteral("开始"));
    EXPECT_FALSE(form->Timer1->isActive());
    EXPECT_TRUE(env.boxes.errors.isEmpty()) << env.boxes.errors.join(u'\n').toStdString();
}

TEST_F(RealPlayerTest, AFileThatWillNotOpenIsReportedEachTime) {
    writeBytes(form->audioPath.toStdString(), "this is not audio at all");
    for (int attempt = 1; attempt <= 2; ++attempt) {
        QTest::mouseClick(form->PlayButton, Qt::LeftButton);
        ASSERT_EQ(env.boxes.errors.size(), attempt);
        EXPECT_FALSE(env.boxes.errors.last().isEmpty());
        EXPECT_NE(env.boxes.errors.last(), QStringLiteral("No MCI device open"));
        EXPECT_EQ(form->playState, psIdle);
        EXPECT_EQ(form->PlayButton->text(), QStringLiteral("播放"));
        EXPECT_FALSE(form->StopButton->isEnabled());
    }
}

// ---- Volume ----

class VolumeTest : public PlayerTest {
protected:
    std::uint32_t word() const { return WaveOutVolume::get(); }
};

TEST_F(VolumeTest, SliderStartsFromTheDeviceLevel) {
    const struct {
        std::uint32_t word;
        int slider;
        int level;
    } rows[] = {
        {0xFFFFFFFFu, 250, 255}, // above the slider's range: the slider stops at 250
        {0x00000000u, 0, 0},
        {0x40008000u, 64, 64}, // the right channel has the last word
        {0x00008000u, 128, 128},
    };
    for (const auto& row : rows) {
        WaveOutVolume::set(row.word);
        TestServices other;
        TForm7 w(other.services());
        EXPECT_EQ(w.JvTracker1->value(), row.slider) << std::hex << row.word;
        EXPECT_EQ(w.volumeLevel, row.level) << std::hex << row.word;
        EXPECT_EQ(w.JvTracker1->maximum(), 250);
    }
}

TEST_F(VolumeTest, SliderSetsBothChannelsInsideItsRangeOnly) {
    WaveOutVolume::set(0x12345678u);
    form->JvTracker1ChangedValue(100);
    EXPECT_EQ(word(), 0x64006400u) << "both channels at 100, low bytes lost";
    EXPECT_EQ(form->volumeLevel, 100);
    for (int edge : {0, 250}) {
        form->JvTracker1ChangedValue(edge);
        EXPECT_EQ(word(), 0x64006400u) << edge;
    }
    form->JvTracker1ChangedValue(252);
    EXPECT_EQ(form->JvTracker1->value(), 250);
    form->JvTracker1ChangedValue(-2);
    EXPECT_EQ(form->JvTracker1->value(), 0);
    EXPECT_EQ(word(), 0x64006400u);
    EXPECT_EQ(form->volumeLevel, 100);
}

TEST_F(VolumeTest, DraggingTheSliderDrivesTheVolume) {
    QTest::mousePress(form->JvTracker1, Qt::LeftButton, {}, QPoint(81, 5));
    const int pressed = form->JvTracker1->value();
    EXPECT_GT(pressed, 100);
    EXPECT_LT(pressed, 150);
    EXPECT_EQ(form->volumeLevel, pressed);
    EXPECT_EQ(word() >> 24, std::uint32_t(pressed));
    QTest::mouseMove(form->JvTracker1, QPoint(400, 5)); // far past the right end
    QTest::mouseRelease(form->JvTracker1, Qt::LeftButton, {}, QPoint(400, 5));
    EXPECT_EQ(form->JvTracker1->value(), 250);
    EXPECT_LT(word() >> 24, 250u) << "250 itself is never sent";
}

TEST_F(VolumeTest, MuteSilencesAndUnmuteRestoresTheLastLevel) {
    form->JvTracker1ChangedValue(100);
    QTest::mouseClick(form->Image4, Qt::LeftButton);
    EXPECT_TRUE(form->theVolume->Mute());
    EXPECT_EQ(word(), 0u);
    EXPECT_EQ(form->Image4->pixmap().toImage(),
              loadPicture(env.folder.file(QStringLiteral("libs/images/sound_none.png"))).toImage());
    form->JvTracker1ChangedValue(40); // while muted only the remembered level moves
    EXPECT_EQ(word(), 0u);
    QTest::mouseClick(form->Image4, Qt::LeftButton);
    EXPECT_FALSE(form->theVolume->Mute());
    EXPECT_EQ(word(), 0x28002800u);
    EXPECT_EQ(form->JvTracker1->value(), 40);
    EXPECT_EQ(form->Image4->pixmap().toImage(),
              loadPicture(env.folder.file(QStringLiteral("libs/images/sound_high.png"))).toImage());
}

} // namespace
