// The player on the session bus, as the desktop's media keys and controls see it. Runs under a
// private session bus (dbus-run-session).
#include "UiTestSupport.h"

#include "LessonServer.h"

#include "audio/ABRepeat.h"
#include "audio/AudioPlayer.h"
#include "audio/OutputVolume.h"
#include "ui/MainWindow.h"
#include "ui/MprisService.h"
#include "ui/PlaybackController.h"
#include "ui/SentenceController.h"
#include "ui/VolumeSlider.h"

#include <QDBusConnection>
#include <QDBusInterface>
#include <QDBusPendingCall>
#include <QDBusPendingReply>
#include <QDBusVariant>
#include <QDir>
#include <QFileInfo>
#include <QSettings>
#include <QToolButton>

#include <gtest/gtest.h>

using namespace kb;
using namespace kb::test;

namespace {

const QString kPath = QStringLiteral("/org/mpris/MediaPlayer2");
const QString kPlayer = QStringLiteral("org.mpris.MediaPlayer2.Player");

// A call on the bus, answered by this process's own event loop.
QDBusMessage callOnBus(const QString& interface, const QString& method, const QVariantList& args = {}) {
    // Sent asynchronously because the service that answers lives in this same process, so the wait
    // below has to let this process handle the call. waitFor's result is ignored: after 5000 ms
    // the reply is read as it stands, and each caller checks its type.
    QDBusMessage call =
        QDBusMessage::createMethodCall(QLatin1String(MprisService::kServiceName), kPath, interface, method);
    call.setArguments(args);
    QDBusPendingCall pending = QDBusConnection::sessionBus().asyncCall(call);
    waitFor([&] { return pending.isFinished(); }, 5000);
    return pending.reply();
}

// Properties.Get answers with the value wrapped in a QDBusVariant, unwrapped here. An error reply
// or a reply without arguments gives an invalid QVariant.
QVariant property(const QString& name) {
    const QDBusMessage reply =
        callOnBus(QStringLiteral("org.freedesktop.DBus.Properties"), QStringLiteral("Get"), {kPlayer, name});
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty())
        return {};
    return reply.arguments().first().value<QDBusVariant>().variant();
}

// The value is wrapped in a QDBusVariant so that it travels as a D-Bus variant, which
// Properties.Set requires as its third argument.
void setProperty(const QString& name, const QVariant& value) {
    const QDBusMessage reply =
        callOnBus(QStringLiteral("org.freedesktop.DBus.Properties"), QStringLiteral("Set"),
                  {kPlayer, name, QVariant::fromValue(QDBusVariant(value))});
    // A refused Set fails the test with the property's name and the service's error text, but the
    // test carries on.
    EXPECT_EQ(reply.type(), QDBusMessage::ReplyMessage)
        << name.toStdString() << ": " << reply.errorMessage().toStdString();
}

// The player interface's PropertiesChanged signals as a desktop's media controls receive them.
class PropertyWatcher : public QObject {
    Q_OBJECT
public:
    // An empty service name matches PropertiesChanged from any sender on this path. The slot's
    // signature must match the signal's arguments (interface, changed values, invalidated names)
    // for the connection to succeed.
    PropertyWatcher() {
        EXPECT_TRUE(QDBusConnection::sessionBus().connect(
            QString(), kPath, QStringLiteral("org.freedesktop.DBus.Properties"),
            QStringLiteral("PropertiesChanged"), this, SLOT(record(QString, QVariantMap, QStringList))));
    }
    // The last value announced for `name`, waiting for one that `accept` takes.
    bool waitForValue(const QString& name, const std::function<bool(const QVariant&)>& accept) {
        // m_changed keeps the last value of each property across signals, so `accept` lets a test
        // wait past earlier announcements, for example Volume 0.4 before 0.8.
        return waitFor([&] { return m_changed.contains(name) && accept(m_changed.value(name)); }, 5000);
    }

private slots:
    // Only the player interface is kept, and the invalidated names are ignored. insert(map)
    // overwrites the keys that are already present.
    void record(const QString& interface, const QVariantMap& changed, const QStringList&) {
        if (interface == kPlayer)
            m_changed.insert(changed);
    }

private:
    // The last announced value per property name, for the whole life of the watcher.
    QVariantMap m_changed;
};

// The window as the desktop finds it on the bus, with a file open, and the learner's saved
// preferences to look at.
class MprisWindowTest : public ::testing::Test {
protected:
    TestServices env;
    std::unique_ptr<MainWindow> window;
    std::unique_ptr<WindowDriver> ui;

    void SetUp() override {
        // The assert stops the test before any window is made when no session bus is there.
        ASSERT_TRUE(QDBusConnection::sessionBus().isConnected()) << "run under dbus-run-session";
        // The output volume is global, so each test starts from full and TearDown sets it back.
        OutputVolume::set(OutputVolume::fullVolume);
        window = std::make_unique<MainWindow>(env.services());
        window->show();
        ui = std::make_unique<WindowDriver>(*window);
        // Without a registered name, every call below would get an error reply instead of reaching
        // this window.
        ASSERT_TRUE(window->findChild<MprisService*>()->isRegistered());
    }
    void TearDown() override {
        // Any message box shown during the test counts as a failure.
        EXPECT_TRUE(env.boxes.errors.isEmpty()) << env.boxes.errors.join(u'\n').toStdString();
        // The driver, made over the window, is released first so that it never outlives it.
        ui.reset();
        window.reset();
        OutputVolume::set(OutputVolume::fullVolume);
    }
    // A fresh QSettings over settings.ini in the test's config folder. An absent key gives an
    // invalid QVariant.
    QVariant saved(const QString& key) const {
        return QSettings(env.folders().config + QStringLiteral("settings.ini"), QSettings::IniFormat)
            .value(key);
    }
    QAction* action(const QString& name) const { return window->findChild<QAction*>(name); }
};

TEST_F(MprisWindowTest, RateSetOnTheBusMovesTheMenusCheckAndTheSavedSpeed) {
    // The rows run in order over one window, so each write starts from the speed the previous row
    // left.
    const struct {
        double written;
        int index; // into the menu's speeds
    } rows[] = {
        {0.75, 1}, {1.5, 4}, {0.8, 1}, // between the offered speeds: the nearest
        {9.0, 4},                      // past the fastest
        {0.1, 0},                      // below the slowest
        {1.25, 3},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.written);
        setProperty(QStringLiteral("Rate"), row.written);
        // Example: writing 1.5 expects kSpeeds[4], and the rate, the bus's Rate, the checked
        // action "speed4" and the saved index 4 must all agree.
        const double speed = PlaybackController::kSpeeds[std::size_t(row.index)];
        EXPECT_DOUBLE_EQ(ui->playback.player().rate(), speed);
        EXPECT_DOUBLE_EQ(property(QStringLiteral("Rate")).toDouble(), speed);
        EXPECT_TRUE(action(QStringLiteral("speed%1").arg(row.index))->isChecked());
        EXPECT_EQ(saved(QStringLiteral("practice/speed")).toInt(), row.index);
    }
    // And the other way: the bus reads the menu's choice.
    action(QStringLiteral("speed2"))->trigger();
    // Index 2 of the menu's speeds reads as a Rate of exactly 1.0.
    EXPECT_DOUBLE_EQ(property(QStringLiteral("Rate")).toDouble(), 1.0);
}

TEST_F(MprisWindowTest, VolumeGoesBothWaysBetweenTheBusAndTheSlider) {
    PropertyWatcher watcher;
    EXPECT_DOUBLE_EQ(property(QStringLiteral("Volume")).toDouble(), 1.0);

    setProperty(QStringLiteral("Volume"), 0.4);
    // A bus volume maps to the slider at 250 per unit: 0.4 gives 100, 0.8 gives 200 and 0.5 gives
    // 125.
    EXPECT_EQ(ui->volume.value(), 100);
    EXPECT_EQ(saved(QStringLiteral("volume/level")).toInt(), 100);
    EXPECT_EQ(OutputVolume::get(), 0x66006600u);
    // The change must also be announced by PropertiesChanged, not only be readable with Get.
    EXPECT_TRUE(watcher.waitForValue(QStringLiteral("Volume"),
                                     [](const QVariant& v) { return v.toDouble() == 0.4; }));

    // The slider side: moving it must reach the bus as 200 / 250 = 0.8.
    ui->volume.setValue(200);
    EXPECT_TRUE(watcher.waitForValue(QStringLiteral("Volume"),
                                     [](const QVariant& v) { return v.toDouble() == 0.8; }));
    EXPECT_DOUBLE_EQ(property(QStringLiteral("Volume")).toDouble(), 0.8);

    // Muted reads as silence; turning the volume up on the bus ends the mute at the new level.
    ui->click(ui->muteButton);
    // Muting announces 0.0 while the slider keeps 200 as the level to restore.
    EXPECT_TRUE(watcher.waitForValue(QStringLiteral("Volume"),
                                     [](const QVariant& v) { return v.toDouble() == 0.0; }));
    EXPECT_DOUBLE_EQ(property(QStringLiteral("Volume")).toDouble(), 0.0);
    EXPECT_EQ(ui->volume.value(), 200) << "the level to come back to stays";
    // Writing a volume while muted unmutes. The saved flag reads as the string "false", the form
    // QSettings writes a bool in an ini file.
    setProperty(QStringLiteral("Volume"), 0.5);
    EXPECT_FALSE(ui->playback.muted());
    EXPECT_EQ(saved(QStringLiteral("volume/muted")).toString(), QStringLiteral("false"));
    EXPECT_EQ(ui->volume.value(), 125);
    EXPECT_EQ(OutputVolume::get(), 0x80008000u);

    // Out of range: below silence is silence, above full is full.
    setProperty(QStringLiteral("Volume"), -0.5);
    // Out-of-range values are clamped rather than refused: −0.5 gives 0, and 3.0 gives the
    // slider's maximum.
    EXPECT_EQ(ui->volume.value(), 0);
    setProperty(QStringLiteral("Volume"), 3.0);
    EXPECT_EQ(ui->volume.value(), VolumeSlider::kMaximum);
}

// A headset's buttons practise by sentence: Next and Previous move by sentence, and the loop of
// the "Track" repeats the sentence that plays.
TEST_F(MprisWindowTest, NextPreviousAndLoopWorkBySentence) {
    // With no file open there are no sentences to move through.
    EXPECT_FALSE(property(QStringLiteral("CanGoNext")).toBool()) << "nothing to move through yet";
    const QString file = env.dataFile(QStringLiteral("tones.wav"));
    writeToneStretchesWav(file.toStdString(), kSpokenTones);
    // The watcher is made before the file opens, so the CanGoNext announcement is not missed.
    PropertyWatcher watcher;
    window->openLocalAudio(file);
    auto& sentences = *window->findChild<SentenceController*>();
    // Up to 10 s for the sentences to be found; their count must match the spoken stretches
    // written to the file.
    ASSERT_TRUE(waitFor([&] { return sentences.sentences().size() == kSpokenStartsMs.size(); }, 10000));
    EXPECT_TRUE(watcher.waitForValue(QStringLiteral("CanGoNext"), [](const QVariant& v) { return v.toBool(); }));
    EXPECT_TRUE(property(QStringLiteral("CanGoPrevious")).toBool());

    // Next and Previous are tried while playing. The call returns before the player reports
    // playing, hence the wait.
    callOnBus(kPlayer, QStringLiteral("Play"));
    ASSERT_TRUE(waitFor([&] { return ui->playback.player().isPlaying(); }));
    callOnBus(kPlayer, QStringLiteral("Next"));
    // Each Next or Previous moves the current sentence by one. Index 1 is the second sentence.
    EXPECT_TRUE(waitFor([&] { return sentences.currentIndex() == 1; }, 3000)) << sentences.currentIndex();
    callOnBus(kPlayer, QStringLiteral("Next"));
    EXPECT_TRUE(waitFor([&] { return sentences.currentIndex() == 2; }, 3000)) << sentences.currentIndex();
    callOnBus(kPlayer, QStringLiteral("Previous"));
    EXPECT_TRUE(waitFor([&] { return sentences.currentIndex() == 1; }, 3000)) << sentences.currentIndex();

    EXPECT_EQ(property(QStringLiteral("LoopStatus")).toString(), QStringLiteral("None"));
    // Track loops the sentence that is current, here index 1 after Previous, so the repeat's A
    // point is that sentence's start.
    setProperty(QStringLiteral("LoopStatus"), QStringLiteral("Track"));
    EXPECT_TRUE(ui->playback.isLooping());
    const Sentence& second = sentences.sentences()[1];
    EXPECT_EQ(ui->playback.repeat().aMs(), second.startMs);
    EXPECT_TRUE(watcher.waitForValue(QStringLiteral("LoopStatus"),
                                     [](const QVariant& v) { return v.toString() == QStringLiteral("Track"); }));
    setProperty(QStringLiteral("LoopStatus"), QStringLiteral("None"));
    EXPECT_FALSE(ui->playback.isLooping());
    EXPECT_EQ(property(QStringLiteral("LoopStatus")).toString(), QStringLiteral("None"));
}

TEST(Mpris, PlayPauseDrivesThePlayerAndMetadataCarriesTheTitle) {
    ASSERT_TRUE(QDBusConnection::sessionBus().isConnected()) << "run under dbus-run-session";
    TestServices env;
    // Declared before the window, so the window is destroyed first and the file's directory is
    // removed last.
    QTemporaryDir elsewhere;
    const QString file = elsewhere.filePath(QStringLiteral("lesson.wav"));
    writeToneWav(file.toStdString(), 5000, 1);
    MainWindow window(env.services());
    window.show();
    WindowDriver ui(window);
    ASSERT_TRUE(window.findChild<MprisService*>()->isRegistered());
    window.openLocalAudio(file);

    // An opened file that has not been played reads as Stopped.
    EXPECT_EQ(property(QStringLiteral("PlaybackStatus")).toString(), QStringLiteral("Stopped"));
    callOnBus(kPlayer, QStringLiteral("PlayPause"));
    ASSERT_TRUE(waitFor([&] { return ui.playback.player().isPlaying(); }));
    EXPECT_EQ(ui.playback.playState(), PlayState::Playing);
    EXPECT_EQ(property(QStringLiteral("PlaybackStatus")).toString(), QStringLiteral("Playing"));

    // Metadata is a string-to-variant map, hence qdbus_cast. mpris:length is in microseconds, so
    // dividing by 1000 gives about 5000 ms for the 5 s tone.
    const QVariantMap metadata = qdbus_cast<QVariantMap>(property(QStringLiteral("Metadata")));
    EXPECT_EQ(metadata.value(QStringLiteral("xesam:title")).toString(), QStringLiteral("lesson.wav"));
    EXPECT_NEAR(metadata.value(QStringLiteral("mpris:length")).toLongLong() / 1000.0, 5000, 50);

    callOnBus(kPlayer, QStringLiteral("PlayPause"));
    // Checked right after the reply with no wait, so the pause has to take effect while the call
    // is being handled.
    EXPECT_EQ(ui.playback.playState(), PlayState::Paused);
    EXPECT_EQ(property(QStringLiteral("PlaybackStatus")).toString(), QStringLiteral("Paused"));
    // MPRIS Seek takes its offset in microseconds: 2'000'000 is 2000 ms.
    callOnBus(kPlayer, QStringLiteral("Seek"), {qlonglong(2'000'000)});
    EXPECT_NEAR(double(ui.playback.player().positionMs()), 2000, 300);
    callOnBus(kPlayer, QStringLiteral("Stop"));
    EXPECT_EQ(ui.playback.playState(), PlayState::Idle);
    // Without a fixture there is no TearDown, so the error boxes are checked here.
    EXPECT_TRUE(env.boxes.errors.isEmpty()) << env.boxes.errors.join(u'\n').toStdString();
}

} // namespace

#include "mpris_tests.moc"
