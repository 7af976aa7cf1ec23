// The player on the session bus, as the desktop's media keys and controls see it. Runs under a
// private session bus (dbus-run-session).
#include "UiTestSupport.h"

#include "audio/AudioPlayer.h"
#include "ui/MainWindow.h"
#include "ui/MprisService.h"
#include "ui/PlaybackController.h"

#include <QDBusConnection>
#include <QDBusInterface>
#include <QDBusPendingCall>
#include <QDBusPendingReply>
#include <QDBusVariant>
#include <QDir>
#include <QFileInfo>
#include <QToolButton>

#include <gtest/gtest.h>

using namespace kb;
using namespace kb::test;

namespace {

const QString kPath = QStringLiteral("/org/mpris/MediaPlayer2");
const QString kPlayer = QStringLiteral("org.mpris.MediaPlayer2.Player");

// A call on the bus, answered by this process's own event loop.
QDBusMessage callOnBus(const QString& interface, const QString& method, const QVariantList& args = {}) {
    QDBusMessage call =
        QDBusMessage::createMethodCall(QLatin1String(MprisService::kServiceName), kPath, interface, method);
    call.setArguments(args);
    QDBusPendingCall pending = QDBusConnection::sessionBus().asyncCall(call);
    waitFor([&] { return pending.isFinished(); }, 5000);
    return pending.reply();
}

QVariant property(const QString& name) {
    const QDBusMessage reply =
        callOnBus(QStringLiteral("org.freedesktop.DBus.Properties"), QStringLiteral("Get"), {kPlayer, name});
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty())
        return {};
    return reply.arguments().first().value<QDBusVariant>().variant();
}

TEST(Mpris, PlayPauseDrivesThePlayerAndMetadataCarriesTheTitle) {
    ASSERT_TRUE(QDBusConnection::sessionBus().isConnected()) << "run under dbus-run-session";
    TestServices env;
    QTemporaryDir elsewhere;
    const QString file = elsewhere.filePath(QStringLiteral("lesson.wav"));
    writeToneWav(file.toStdString(), 5000, 1);
    MainWindow window(env.services());
    window.show();
    WindowDriver ui(window);
    ASSERT_TRUE(window.findChild<MprisService*>()->isRegistered());
    window.openLocalAudio(file);

    EXPECT_EQ(property(QStringLiteral("PlaybackStatus")).toString(), QStringLiteral("Stopped"));
    callOnBus(kPlayer, QStringLiteral("PlayPause"));
    ASSERT_TRUE(waitFor([&] { return ui.playback.player().isPlaying(); }));
    EXPECT_EQ(ui.playback.playState(), PlayState::Playing);
    EXPECT_EQ(property(QStringLiteral("PlaybackStatus")).toString(), QStringLiteral("Playing"));

    const QVariantMap metadata = qdbus_cast<QVariantMap>(property(QStringLiteral("Metadata")));
    EXPECT_EQ(metadata.value(QStringLiteral("xesam:title")).toString(), QStringLiteral("lesson.wav"));
    EXPECT_NEAR(metadata.value(QStringLiteral("mpris:length")).toLongLong() / 1000.0, 5000, 50);

    callOnBus(kPlayer, QStringLiteral("PlayPause"));
    EXPECT_EQ(ui.playback.playState(), PlayState::Paused);
    EXPECT_EQ(property(QStringLiteral("PlaybackStatus")).toString(), QStringLiteral("Paused"));
    callOnBus(kPlayer, QStringLiteral("Seek"), {qlonglong(2'000'000)});
    EXPECT_NEAR(double(ui.playback.player().positionMs()), 2000, 300);
    callOnBus(kPlayer, QStringLiteral("Stop"));
    EXPECT_EQ(ui.playback.playState(), PlayState::Idle);
    EXPECT_TRUE(env.boxes.errors.isEmpty()) << env.boxes.errors.join(u'\n').toStdString();
}

} // namespace
