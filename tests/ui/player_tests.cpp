/*
 * Drives the main window's playback panel through a WindowDriver against a real AudioPlayer, which
 * plays an eight-second generated tone in silence at its own pace. The tests check the Play
 * caption, the enabled buttons, the timeline and the clock as playback moves. PlayerTest's SetUp
 * sets the output to full volume, builds and shows the window, writes the tone and offers it, so
 * every test starts from a ready file. startPlaying and playUntil then poll the real player, and
 * kSlackMs absorbs its timing. VolumeTest reuses that setup to check how the volume slider and the
 * mute button map to and from the output volume word.
 */
#include "UiTestSupport.h"

#include "audio/ABRepeat.h"
#include "audio/AudioPlayer.h"
#include "audio/OutputVolume.h"
#include "ui/MainWindow.h"
#include "ui/Pictures.h"
#include "ui/PlaybackController.h"
#include "ui/TimelineSlider.h"
#include "ui/VolumeSlider.h"

#include <QLabel>
#include <QTest>
#include <QToolButton>
#include <QWheelEvent>

#include <gtest/gtest.h>

using namespace kb;
using namespace kb::test;

namespace {

// Length of the generated tone. Tests that need the end seek just short of it, for example kToneMs
// - 200 = 7800 ms, and let the player run out by itself.
constexpr int kToneMs = 8000;
// How far a real player may be from where a test expects it.
constexpr qint64 kSlackMs = 150;

// The window with a file ready to play: the state a finished download, or an article whose
// audio is on disk, leaves behind. The player is real and plays in silence at its own pace.
class PlayerTest : public ::testing::Test {
protected:
    // Supplies the window's services, the data and cache files, and the collected error boxes that
    // the tests read.
    TestServices env;
    std::unique_ptr<MainWindow> window;
    std::unique_ptr<WindowDriver> ui;
    QString audio;

    void SetUp() override {
        // Set before the window is built, because the volume slider takes its starting value from
        // the output level at construction (see SliderStartsFromTheOutputsLevel).
        OutputVolume::set(OutputVolume::fullVolume);
        window = std::make_unique<MainWindow>(env.services());
        window->show();
        // The driver is made after show so that it wraps the window's live widgets.
        ui = std::make_unique<WindowDriver>(*window);
        audio = env.dataFile(QStringLiteral("resources/audios/tone.wav"));
        writeToneWav(audio.toStdString(), kToneMs, 1);
        // Leaves the panel as a finished download would: an address, the file on disk and a cache
        // file, with Play able to open the file straight away.
        ui->playback.offerAudio(QStringLiteral("http://127.0.0.1:9/tone.wav"), audio, env.cacheFile({}));
    }

    AudioPlayer& player() const { return ui->playback.player(); }
    qint64 position() const { return player().positionMs(); }
    // Checks the controller's state and the button caption together, so a failure shows which of
    // the two is off.
    void expectState(PlayState state, const char* text) {
        EXPECT_EQ(ui->playback.playState(), state);
        EXPECT_EQ(ui->playButton.text(), QString::fromUtf8(text));
    }
    // Play pressed on a ready file: playing once the file has opened.
    void startPlaying() {
        ui->click(ui->playButton);
        // On failure the error boxes are joined into the message, so a file that would not open
        // says why.
        ASSERT_TRUE(waitFor([&] { return player().isPlaying(); }))
            << env.boxes.errors.join(u'\n').toStdString();
    }
    void playUntil(qint64 ms) {
        // Prints the position reached when the wait times out.
        ASSERT_TRUE(waitFor([&] { return position() >= ms; })) << position();
    }
};

// The play states themselves are the model's (playback_model_tests); here, what the panel
// makes of them: the Play button's caption, and the buttons and timeline in use or not.
TEST_F(PlayerTest, PlayButtonFollowsTheTransitionTable) {
    // One press or seek, the caption expected after it, and whether Stop, mark A and the timeline
    // should then be enabled.
    struct Step {
        const char* action;
        const char* text;
        bool running;
    };
    // The rows run in order and each one starts from the state the previous row left, as the
    // trailing comments note. Reordering them changes which transitions are covered.
    const Step steps[] = {
        {"play", "暂停", true},      // from ready
        {"play", "继续", true},      // from playing
        {"play", "暂停", true},      // from paused
        {"seek 2000", "暂停", true}, // from playing
        {"play", "继续", true},      // from playing
        {"seek 3000", "继续", true}, // from paused
        {"seek 3500", "继续", true}, // from repositioned
        {"play", "暂停", true},      // from repositioned
        {"stop", "开始", false},     // from playing
        {"play", "暂停", true},      // from stopped
        {"end", "开始", false},      // from playing
        {"play", "暂停", true},      // from stopped at the end
        {"play", "继续", true},      // from playing
        {"stop", "开始", false},     // from paused
    };
    // A freshly offered file shows a caption of its own, different from the one shown after Stop
    // or after playing to the end.
    EXPECT_EQ(ui->playButton.text(), QStringLiteral("播放")) << "a file just offered";
    for (const Step& step : steps) {
        const std::string action = step.action;
        SCOPED_TRACE(action);
        if (action == "play") {
            ui->click(ui->playButton);
        } else if (action == "stop") {
            ui->click(ui->stopButton);
        } else if (action == "end") {
            // Seeking 200 ms before the end lets playback run off the end and fall back to Idle by
            // itself.
            ui->seekByMouse(kToneMs - 200);
            ASSERT_TRUE(waitFor([&] { return ui->playback.playState() == PlayState::Idle; }));
        } else {
            // Seek rows have the form "seek N", so substr(5) leaves the number; "seek 2000" gives
            // 2000.
            const int to = std::stoi(action.substr(5));
            ui->seekByMouse(to);
            EXPECT_NEAR(double(position()), to, kSlackMs);
        }
        EXPECT_EQ(ui->playButton.text(), QString::fromUtf8(step.text));
        // Stop's enabled state is polled, while mark A and the timeline are read at once right
        // after.
        EXPECT_TRUE(waitFor([&] { return ui->stopButton.isEnabled() == step.running; }));
        EXPECT_EQ(ui->markAButton.isEnabled(), step.running);
        EXPECT_EQ(ui->timeline.isEnabled(), step.running);
    }
    EXPECT_TRUE(env.boxes.errors.isEmpty()) << env.boxes.errors.join(u'\n').toStdString();
}

TEST_F(PlayerTest, StartOpensTheFileShowsItsLengthAndFollowsPlayback) {
    startPlaying();
    // Once the file opens, the clock shows its length: 8000 ms reads as 00:00:08.
    EXPECT_EQ(ui->clock.text(), QStringLiteral("00:00:08"));
    // The decoded length may differ from the written 8000 ms by a few milliseconds.
    EXPECT_NEAR(double(ui->timeline.maximum()), kToneMs, 50.0);
    playUntil(1200);
    // The status shows whole elapsed seconds, so 1200 ms reads 00:00:01.
    EXPECT_TRUE(waitFor([&] { return ui->status.text() == QStringLiteral("00:00:01"); }));
    EXPECT_GE(ui->timeline.thumbPosition(), 1000);
    // The slider's value is the seek target. Playback moves only the drawn thumb, so the value
    // stays at 0 until the user seeks.
    EXPECT_EQ(ui->timeline.position(), 0) << "playback moves only the thumb";
}

TEST_F(PlayerTest, PauseKeepsThePlaceAndStopRestartsFromTheBeginning) {
    startPlaying();
    playUntil(600);
    ui->click(ui->playButton);
    // The place is read straight after the pause. After 300 ms it must not have moved by more than
    // 30 ms.
    const qint64 paused = position();
    QTest::qWait(300);
    EXPECT_NEAR(double(position()), paused, 30.0);
    ui->click(ui->playButton);
    EXPECT_TRUE(waitFor([&] { return position() > paused + 100; }));
    ui->click(ui->stopButton);
    // Stop puts the thumb back at 0 at once, without waiting for the player.
    EXPECT_EQ(ui->timeline.thumbPosition(), 0);
    startPlaying();
    // Below 600 ms, the point reached before Stop, so the restart began from the start and not
    // from the old place.
    EXPECT_LT(position(), 600);
}

TEST_F(PlayerTest, AFileThatWillNotOpenIsReportedEachTimeAndCanBeTriedAgain) {
    // Replaces the tone with text, so every attempt to open it fails.
    writeBytes(audio.toStdString(), "this is not audio at all");
    for (int attempt = 1; attempt <= 2; ++attempt) {
        ui->click(ui->playButton);
        // Waiting for exactly attempt boxes shows one report per press and no duplicate.
        ASSERT_TRUE(waitFor([&] { return env.boxes.errors.size() == attempt; }));
        EXPECT_TRUE(env.boxes.errors.last().contains(QStringLiteral("tone.wav")))
            << env.boxes.errors.last().toStdString();
        expectState(PlayState::Idle, "播放");
        EXPECT_FALSE(ui->timeline.isEnabled());
        EXPECT_FALSE(ui->stopButton.isEnabled());
        EXPECT_FALSE(ui->markAButton.isEnabled());
    }
    // Writing a valid tone back shows that the failed attempts left nothing behind that stops a
    // later start.
    writeToneWav(audio.toStdString(), kToneMs, 1);
    startPlaying();
    expectState(PlayState::Playing, "暂停");
}

TEST_F(PlayerTest, ASelectionGrowsWithPlaybackAndBRepeatsIt) {
    startPlaying();
    playUntil(500);
    ui->click(ui->markAButton);
    // Mark A takes the playback position, in timeline milliseconds.
    const int a = ui->timeline.selectionStart();
    EXPECT_NEAR(double(a), 500, kSlackMs);
    EXPECT_TRUE(ui->markBButton.isEnabled());
    EXPECT_TRUE(ui->clearABButton.isEnabled());
    // Until B is pressed, the end of the selection follows playback.
    EXPECT_TRUE(waitFor([&] { return ui->timeline.selectionEnd() >= a + 500; }))
        << "the stretch grows with playback";

    // Lets about 1.2 s of playback go by after A, so the stretch is roughly 1200 ms long.
    playUntil(a + 1200);
    ui->click(ui->markBButton);
    const int b = ui->timeline.selectionEnd();
    EXPECT_TRUE(ui->playback.isLooping());
    EXPECT_TRUE(ui->playback.repeat().isArmed());
    // Pressing B jumps back to A straight away instead of waiting for playback to reach B.
    EXPECT_LT(position(), a + kSlackMs) << "back to A at once";
    // 5000 ms leaves room for at least one full pass of the roughly 1.2 s stretch plus the
    // player's slack.
    EXPECT_TRUE(waitFor([&] { return ui->playback.repeat().passCount() >= 1; }, 5000));
    // After a pass the position is still inside the stretch, so the loop turned back at B.
    EXPECT_LT(position(), b + kSlackMs);

    ui->click(ui->clearABButton);
    EXPECT_FALSE(ui->playback.isLooping());
    EXPECT_FALSE(ui->playback.repeat().isArmed());
    EXPECT_EQ(ui->timeline.selectionStart(), 0);
    EXPECT_EQ(ui->timeline.selectionEnd(), 0);
    EXPECT_FALSE(ui->markBButton.isEnabled());
    EXPECT_TRUE(ui->clearABButton.isEnabled());
}

TEST_F(PlayerTest, BWhilePausedPlaysTheStretchAndSaysSo) {
    startPlaying();
    playUntil(300);
    ui->click(ui->markAButton);
    const int a = ui->timeline.selectionStart();
    playUntil(a + 800);
    // Pauses with A set and the selection still growing.
    ui->click(ui->playButton);
    expectState(PlayState::Paused, "继续");
    // B while paused starts the repeat and resumes playing, which is why the caption changes.
    ui->click(ui->markBButton);
    expectState(PlayState::Playing, "暂停");
    EXPECT_TRUE(waitFor([&] { return player().isPlaying(); }));
    EXPECT_LT(position(), a + kSlackMs);
}

TEST_F(PlayerTest, BAtOrBeforeAStartsNoRepeat) {
    startPlaying();
    playUntil(1000);
    // With playback paused, the following A and B land on one position, an empty stretch.
    ui->click(ui->playButton); // pause: A and B at one place
    ui->click(ui->markAButton);
    // Read after A so that B can be compared against the same place.
    const qint64 at = position();
    ui->click(ui->markBButton);
    EXPECT_FALSE(ui->playback.isLooping());
    EXPECT_FALSE(ui->playback.repeat().isArmed());
    // No seek happened, so the paused position holds within 30 ms.
    EXPECT_NEAR(double(position()), at, 30.0) << "no jump";
}

TEST_F(PlayerTest, AWhileRepeatingStartsANewStretch) {
    startPlaying();
    playUntil(200);
    ui->click(ui->markAButton);
    playUntil(1200);
    ui->click(ui->markBButton);
    // Reaching 700 ms is only possible because the loop between A (about 200) and B (about 1200)
    // brought playback back.
    playUntil(700);
    ui->click(ui->markAButton);
    EXPECT_FALSE(ui->playback.isLooping());
    EXPECT_FALSE(ui->playback.repeat().isArmed());
    const int a = ui->timeline.selectionStart();
    // The new selection starts empty, at the A just pressed.
    EXPECT_EQ(ui->timeline.selectionEnd(), a);
    playUntil(1500);
    // With the loop gone, playback passes the old B at about 1200 ms.
    EXPECT_GE(position(), 1500) << "no jump back any more";
    EXPECT_TRUE(waitFor([&] { return ui->timeline.selectionEnd() > a + 500; }));
}

TEST_F(PlayerTest, StopEndsTheRepeat) {
    startPlaying();
    playUntil(300);
    ui->click(ui->markAButton);
    // Stop drops the A mark, so the selection start returns to 0 and B and Clear are disabled.
    ui->click(ui->stopButton);
    EXPECT_EQ(ui->timeline.selectionStart(), 0);
    EXPECT_FALSE(ui->markBButton.isEnabled());
    EXPECT_FALSE(ui->clearABButton.isEnabled());
}

TEST_F(PlayerTest, TheTimelineMovesWithItsKeysButNotWithTheWheel) {
    startPlaying();
    ui->click(ui->playButton); // pause, so the position holds still
    const qint64 paused = position();
    // One notch of vertical wheel (angle delta 120), delivered straight to the timeline.
    QWheelEvent wheel(QPointF(5, 5), ui->timeline.mapToGlobal(QPointF(5, 5)), {}, QPoint(0, 120),
                      Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
    QCoreApplication::sendEvent(&ui->timeline, &wheel);
    EXPECT_NEAR(double(position()), paused, 30.0) << "the wheel never seeks";
    // StrongFocus lets both Tab and a click give the timeline keyboard focus for the key steps
    // below.
    EXPECT_EQ(ui->timeline.focusPolicy(), Qt::StrongFocus);
    QTest::keyClick(&ui->timeline, Qt::Key_Right);
    // Right steps 5000 ms from the paused place and leaves the state Repositioned rather than
    // Paused.
    EXPECT_NEAR(double(position()), paused + 5000, kSlackMs);
    EXPECT_EQ(ui->playback.playState(), PlayState::Repositioned);
    QTest::keyClick(&ui->timeline, Qt::Key_Home);
    EXPECT_NEAR(double(position()), 0, kSlackMs);
    // Any mouse button released over the timeline seeks to the stored position.
    ui->timeline.setSliderPosition(3000);
    // A right-button release seeks as well, to the 3000 set just before.
    QTest::mouseRelease(&ui->timeline, Qt::RightButton, {}, QPoint(5, 5));
    EXPECT_NEAR(double(position()), 3000, kSlackMs);
}

TEST_F(PlayerTest, PlaysToTheEndAndStopsItself) {
    startPlaying();
    // Leaves 500 ms to play; 6000 ms covers the player's start and its report of the end.
    ui->seekByMouse(kToneMs - 500);
    ASSERT_TRUE(waitFor([&] { return ui->playback.playState() == PlayState::Idle; }, 6000));
    EXPECT_EQ(ui->playButton.text(), QStringLiteral("开始"));
    EXPECT_FALSE(ui->timeline.isEnabled());
    EXPECT_TRUE(env.boxes.errors.isEmpty()) << env.boxes.errors.join(u'\n').toStdString();
}

// ---- Volume ----

class VolumeTest : public PlayerTest {
protected:
    // The raw output volume word as OutputVolume holds it.
    std::uint32_t word() const { return OutputVolume::get(); }
};

// Each row sets the output word before a fresh window with its own services is built, so the
// slider shows the level it read at construction.
TEST_F(VolumeTest, SliderStartsFromTheOutputsLevel) {
    const struct {
        std::uint32_t word;
        int slider;
    } rows[] = {
        {0xFFFFFFFFu, 250},
        {0x00000000u, 0},
        {0x40008000u, 63},  // the right channel's level counts
        {0x00008000u, 125}, // unless it is silent
    };
    // The fixture's own window is left alone; only the freshly built windows are checked.
    for (const auto& row : rows) {
        OutputVolume::set(row.word);
        TestServices other;
        MainWindow w(other.services());
        EXPECT_EQ(WindowDriver(w).volume.value(), row.slider) << std::hex << row.word;
    }
}

// The slider's far left is silence and its far right full volume, for both channels.
TEST_F(VolumeTest, SliderSetsBothChannelsFromSilenceToFull) {
    const struct {
        int slider;
        std::uint32_t word;
    } rows[] = {{100, 0x66006600u}, {0, 0x00000000u}, {250, 0xFF00FF00u}, {125, 0x80008000u}};
    for (const auto& row : rows) {
        ui->volume.setValue(row.slider);
        EXPECT_EQ(word(), row.word) << row.slider;
    }
}

TEST_F(VolumeTest, TheSliderTakesFocusAndKeys) {
    ui->volume.setValue(100);
    EXPECT_EQ(ui->volume.focusPolicy(), Qt::StrongFocus) << "reached with Tab and a click";
    QTest::keyClick(&ui->volume, Qt::Key_Right);
    // One key step right raises the value above 100.
    EXPECT_GT(ui->volume.value(), 100);
    QTest::keyClick(&ui->volume, Qt::Key_End);
    // End gives kMaximum, which writes the same full word for both channels as the 250 row above.
    EXPECT_EQ(ui->volume.value(), VolumeSlider::kMaximum);
    EXPECT_EQ(word(), 0xFF00FF00u);
    // A press and release at x = 5 moves the value to the pressed spot, here the far left, instead
    // of paging.
    QTest::mousePress(&ui->volume, Qt::LeftButton, {}, QPoint(5, 5));
    QTest::mouseRelease(&ui->volume, Qt::LeftButton, {}, QPoint(5, 5));
    EXPECT_EQ(ui->volume.value(), 0) << "a press at the far left is silence";
    EXPECT_EQ(word(), 0u);
}

TEST_F(VolumeTest, MuteSilencesAndUnmuteRestoresTheLastLevel) {
    ui->volume.setValue(100);
    // Muting writes 0 to the output, whatever the slider shows.
    ui->click(ui->muteButton);
    EXPECT_EQ(word(), 0u);
    // QIcon has no equality, so both icons are drawn at 16x16 and the images are compared.
    EXPECT_EQ(ui->muteButton.icon().pixmap(16, 16).toImage(),
              QIcon(loadPicture(env.folder.file(QStringLiteral("libs/images/sound_none.png"))))
                  .pixmap(16, 16)
                  .toImage());
    ui->volume.setValue(40); // while muted only the remembered level moves
    EXPECT_EQ(word(), 0u);
    ui->click(ui->muteButton);
    // Unmuting writes the word for the remembered level of 40, and the slider keeps showing 40.
    EXPECT_EQ(word(), 0x29002900u);
    EXPECT_EQ(ui->volume.value(), 40);
}

} // namespace
