/*
 * Puts the playback and sentence controllers on the session bus through two D-Bus adaptors, which
 * are children of the service, and announces their changes to the desktop. The constructor
 * registers the object and the service name only when a session bus is connected. It then relays
 * the controllers' signals as PropertiesChanged signals. Those signals, and the unregistering in
 * the destructor, happen only if that registration succeeded. Most calls from the bus reach the
 * program by triggering the controllers' QActions, and only while those actions are enabled.
 * Positions cross the bus in microseconds and are kept in milliseconds.
 */
#include "ui/MprisService.h"

#include "audio/AudioPlayer.h"
#include "common/Product.h"
#include "ui/PlaybackController.h"
#include "ui/SentenceController.h"
#include "ui/Utf8Text.h"
#include "ui/WindowPlacement.h"

#include <algorithm>
#include <cmath>

#include <QAction>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QGuiApplication>
#include <QWidget>

namespace kb {

namespace {

const QString kObjectPath = QStringLiteral("/org/mpris/MediaPlayer2");
const QString kPlayerInterface = QStringLiteral("org.mpris.MediaPlayer2.Player");
constexpr qlonglong kUsPerMs = 1000;

// True for the states in which the Play action works the player; in NeedDownload and Downloading
// it starts or cancels a download instead.
bool isPlayerState(PlayState state) {
    return state == PlayState::Idle || state == PlayState::Playing || state == PlayState::Paused ||
           state == PlayState::Repositioned;
}

// The Play button, when it plays or pauses rather than downloads.
void pressPlay(PlaybackController& playback) {
    // The action toggles: from Playing it pauses, and from Idle, Paused or Repositioned it plays.
    // Callers that want only one direction check the state first.
    if (playback.playAction()->isEnabled() && isPlayerState(playback.playState()))
        playback.playAction()->trigger();
}

} // namespace

MprisService::MprisService(PlaybackController& playback, SentenceController& sentences, QWidget& window,
                           QObject* parent)
    : QObject(parent)
    , m_playback(playback)
    , m_sentences(sentences)
    , m_window(window) {
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected())
        return; // no desktop session: nothing to offer, nothing to report
    // Each adaptor exports one MPRIS interface of the object registered below. They are children
    // of the service, so they are destroyed with it.
    new MprisRootAdaptor(this);
    new MprisPlayerAdaptor(this);
    // Both steps must succeed, and the name is not tried if the object fails. If the name is
    // taken, m_registered stays false, so no signal is ever sent and the destructor unregisters
    // nothing.
    m_registered = bus.registerObject(kObjectPath, this) && bus.registerService(QLatin1String(kServiceName));

    // Each relay sends only the properties its signal affects, computed fresh from the controllers
    // at that moment.
    connect(&playback, &PlaybackController::playStateChanged, this, [this] {
        propertiesChanged(kPlayerInterface, {{QStringLiteral("PlaybackStatus"), playbackStatus()}});
    });
    // A new duration changes mpris:length, which lives inside Metadata, so the whole map goes out
    // again.
    connect(&playback.player(), &AudioPlayer::durationChanged, this, [this] {
        propertiesChanged(kPlayerInterface, {{QStringLiteral("Metadata"), metadata()}});
    });
    // The rate is taken from the signal's argument rather than read back from the controller.
    connect(&playback, &PlaybackController::speedChanged, this, [this](double rate) {
        propertiesChanged(kPlayerInterface, {{QStringLiteral("Rate"), rate}});
    });
    // Volume and mute share one relay because volume() reports 0.0 while muted, whatever the
    // level.
    const auto volumeChanged = [this] {
        propertiesChanged(kPlayerInterface, {{QStringLiteral("Volume"), volume()}});
    };
    connect(&playback, &PlaybackController::volumeChanged, this, volumeChanged);
    connect(&playback, &PlaybackController::mutedChanged, this, volumeChanged);
    // CanGoNext and CanGoPrevious both read hasSentences, so they are always announced together
    // with the same value.
    connect(&sentences, &SentenceController::sentencesChanged, this, [this] {
        const bool can = hasSentences();
        propertiesChanged(kPlayerInterface,
                          {{QStringLiteral("CanGoNext"), can}, {QStringLiteral("CanGoPrevious"), can}});
    });
    // The loop status is read again each time the stretch changes.
    connect(&playback, &PlaybackController::stretchChanged, this, [this] {
        propertiesChanged(kPlayerInterface, {{QStringLiteral("LoopStatus"), loopStatus()}});
    });
}

bool MprisService::hasSentences() const {
    return !m_sentences.sentences().empty();
}

QString MprisService::loopStatus() const {
    return m_playback.isLooping() ? QStringLiteral("Track") : QStringLiteral("None");
}

void MprisService::setLoopStatus(const QString& status) {
    // Through the menu's actions, as the keys go: "Track" and "Playlist" alike loop the sentence.
    QAction* action = status == QLatin1String("None") ? m_playback.clearABAction() : m_sentences.repeatAction();
    // Triggers only when the request differs from the current state. "None" while looping triggers
    // the clear action, and any other string while not looping triggers repeat. A request that
    // matches the state, or a disabled action, does nothing.
    if ((status == QLatin1String("None")) == m_playback.isLooping() && action->isEnabled())
        action->trigger();
}

MprisService::~MprisService() {
    if (!m_registered)
        return;
    // The name is released first, then the object.
    QDBusConnection bus = QDBusConnection::sessionBus();
    bus.unregisterService(QLatin1String(kServiceName));
    bus.unregisterObject(kObjectPath);
}

void MprisService::setTitle(const QString& title) {
    m_title = title;
    // Every title gets a new track number, so the trackid changes and a SetPosition aimed at the
    // previous track is refused.
    ++m_track;
    propertiesChanged(kPlayerInterface, {{QStringLiteral("Metadata"), metadata()}});
}

QString MprisService::playbackStatus() const {
    switch (m_playback.playState()) {
    case PlayState::Playing:
        return QStringLiteral("Playing");
    case PlayState::Paused:
    // Repositioned counts as Paused because the player holds a place; Idle, NeedDownload and
    // Downloading fall to Stopped.
    case PlayState::Repositioned:
        return QStringLiteral("Paused");
    default:
        return QStringLiteral("Stopped");
    }
}

QVariantMap MprisService::metadata() const {
    QVariantMap data;
    // The trackid is always present and is built from the counter, so after the third setTitle it
    // ends in /track/3.
    data.insert(
        QStringLiteral("mpris:trackid"),
        QVariant::fromValue(QDBusObjectPath(QStringLiteral("/com/kestrinbox/track/%1").arg(m_track))));
    // The title and the length appear only once known. The length goes out in microseconds, so
    // 2500 ms becomes 2 500 000.
    if (!m_title.isEmpty())
        data.insert(QStringLiteral("xesam:title"), m_title);
    if (const qint64 ms = m_playback.player().durationMs(); ms > 0)
        data.insert(QStringLiteral("mpris:length"), qlonglong(ms) * kUsPerMs);
    return data;
}

double MprisService::volume() const {
    // A level of half kFullVolume reports 0.5; a muted player reports 0.0.
    return m_playback.muted() ? 0.0 : double(m_playback.volume()) / PlaybackController::kFullVolume;
}

void MprisService::setVolume(double volume) {
    // std::clamp passes NaN through and lround has no defined result for it, so a NaN request is
    // dropped here.
    if (std::isnan(volume))
        return;
    // Below silence is silence; above full is as far as the slider goes.
    const int level = int(std::lround(std::clamp(volume, 0.0, 1.0) * PlaybackController::kFullVolume));
    m_playback.setVolume(level);
    if (level > 0)
        m_playback.setMuted(false);
}

void MprisService::propertiesChanged(const QString& interface, const QVariantMap& changed) {
    if (!m_registered)
        return;
    // QtDBus does not emit this signal for adaptor properties, so it is built by hand.
    QDBusMessage signal = QDBusMessage::createSignal(
        kObjectPath, QStringLiteral("org.freedesktop.DBus.Properties"), QStringLiteral("PropertiesChanged"));
    // The empty list is the invalidated-properties argument; every changed value is sent inline in
    // the map.
    signal << interface << changed << QStringList();
    QDBusConnection::sessionBus().send(signal);
}

// ---- org.mpris.MediaPlayer2 ----

MprisRootAdaptor::MprisRootAdaptor(MprisService* service)
    : QDBusAbstractAdaptor(service)
    , m_service(service) {}

QString MprisRootAdaptor::identity() const {
    return toQString(kAppTitle);
}

QString MprisRootAdaptor::desktopEntry() const {
    return QGuiApplication::desktopFileName();
}

void MprisRootAdaptor::Raise() {
    bringToFront(m_service->window());
}

void MprisRootAdaptor::Quit() {
    // Closes the main window rather than ending the process directly; whatever closing the window
    // does follows from it.
    m_service->window().close();
}

// ---- org.mpris.MediaPlayer2.Player ----

MprisPlayerAdaptor::MprisPlayerAdaptor(MprisService* service)
    : QDBusAbstractAdaptor(service)
    , m_service(service) {}

double MprisPlayerAdaptor::rate() const {
    return m_service->playback().speed();
}

void MprisPlayerAdaptor::setRate(double rate) {
    // The controller takes the offered speed nearest to it, so the menu can show it.
    m_service->playback().setSpeed(std::clamp(rate, minimumRate(), maximumRate()));
}

double MprisPlayerAdaptor::minimumRate() const {
    // The first and last entries of kSpeeds bound the rates the bus may ask for.
    return PlaybackController::kSpeeds.front();
}

double MprisPlayerAdaptor::maximumRate() const {
    return PlaybackController::kSpeeds.back();
}

qlonglong MprisPlayerAdaptor::position() const {
    // A position of 1 234 ms reports 1 234 000 µs.
    return m_service->playback().player().positionMs() * kUsPerMs;
}

bool MprisPlayerAdaptor::canPlay() const {
    const PlaybackController& playback = m_service->playback();
    // This is the same test pressPlay makes, so CanPlay and CanPause are true exactly when
    // PlayPause would act.
    return playback.playAction()->isEnabled() && isPlayerState(playback.playState());
}

bool MprisPlayerAdaptor::canSeek() const {
    // Seeking is offered exactly while the controller's back action is enabled.
    return m_service->playback().backAction()->isEnabled();
}

void MprisPlayerAdaptor::Next() {
    if (QAction* next = m_service->sentences().nextAction(); next->isEnabled())
        next->trigger();
}

void MprisPlayerAdaptor::Previous() {
    if (QAction* previous = m_service->sentences().previousAction(); previous->isEnabled())
        previous->trigger();
}

void MprisPlayerAdaptor::Pause() {
    // Only from Playing, since pressing Play in any other state would start playback.
    if (m_service->playback().playState() == PlayState::Playing)
        pressPlay(m_service->playback());
}

void MprisPlayerAdaptor::PlayPause() {
    // pressPlay refuses NeedDownload and Downloading, so a media key never starts or cancels a
    // download.
    pressPlay(m_service->playback());
}

void MprisPlayerAdaptor::Stop() {
    if (m_service->playback().stopAction()->isEnabled())
        m_service->playback().stopAction()->trigger();
}

void MprisPlayerAdaptor::Play() {
    // From Playing this does nothing, since pressing Play there would pause.
    if (m_service->playback().playState() != PlayState::Playing)
        pressPlay(m_service->playback());
}

void MprisPlayerAdaptor::Seek(qlonglong offsetUs) {
    // Integer division truncates toward zero, so an offset under 1000 µs moves nothing and -1500
    // µs moves -1 ms. seekBy clamps to the track and ignores the call while no file is open;
    // Seeked still reports the current place.
    m_service->playback().seekBy(offsetUs / kUsPerMs);
    emit Seeked(position());
}

void MprisPlayerAdaptor::SetPosition(const QDBusObjectPath& trackId, qlonglong positionUs) {
    // The request must name the current trackid, or it is ignored.
    if (trackId.path() !=
        m_service->metadata().value(QStringLiteral("mpris:trackid")).value<QDBusObjectPath>().path())
        return; // a position in a track that is no longer playing
    // The absolute position becomes a step from where the player stands: a request for 30 000 000
    // µs at 12 000 ms seeks by +18 000 ms.
    m_service->playback().seekBy(positionUs / kUsPerMs - m_service->playback().player().positionMs());
    emit Seeked(position());
}

} // namespace kb
