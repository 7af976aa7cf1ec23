#pragma once

#include <QDBusAbstractAdaptor>
#include <QDBusObjectPath>
#include <QObject>
#include <QVariantMap>

namespace kb {

class PlaybackController;
class SentenceController;

// The player on the desktop's session bus (MPRIS 2, as org.mpris.MediaPlayer2.kestrinbox), so
// media keys and the desktop's media controls reach it. Without a session bus it does nothing.
class MprisService : public QObject {
    Q_OBJECT
public:
    static constexpr const char* kServiceName = "org.mpris.MediaPlayer2.kestrinbox";

    MprisService(PlaybackController& playback, SentenceController& sentences, QWidget& window,
                 QObject* parent = nullptr);
    ~MprisService() override;

    bool isRegistered() const { return m_registered; }
    // What plays: the article's title (or the file's name); its length comes from the player.
    void setTitle(const QString& title);

    PlaybackController& playback() const { return m_playback; }
    // A headset's buttons move by sentence: Next and Previous go to the next and previous one,
    // and a loop of the "Track" repeats the sentence that plays.
    SentenceController& sentences() const { return m_sentences; }
    bool hasSentences() const;
    // "Track" while a sentence or stretch repeats, "None" otherwise.
    QString loopStatus() const;
    void setLoopStatus(const QString& status);
    QWidget& window() const { return m_window; }
    QString playbackStatus() const;
    QVariantMap metadata() const;
    // The volume as MPRIS counts it: 0.0 (silent, or muted) to 1.0 (full).
    double volume() const;
    // Sets the volume's level; a volume above silence also ends a mute, as the learner who turns
    // it up wants to hear.
    void setVolume(double volume);

private:
    void propertiesChanged(const QString& interface, const QVariantMap& changed);

    PlaybackController& m_playback;
    SentenceController& m_sentences;
    QWidget& m_window;
    QString m_title;
    int m_track = 0;
    bool m_registered = false;
};

// org.mpris.MediaPlayer2: the application itself.
class MprisRootAdaptor : public QDBusAbstractAdaptor {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.mpris.MediaPlayer2")
    Q_PROPERTY(bool CanQuit READ canQuit)
    Q_PROPERTY(bool CanRaise READ canRaise)
    Q_PROPERTY(bool HasTrackList READ hasTrackList)
    Q_PROPERTY(QString Identity READ identity)
    Q_PROPERTY(QString DesktopEntry READ desktopEntry)
    Q_PROPERTY(QStringList SupportedUriSchemes READ supportedUriSchemes)
    Q_PROPERTY(QStringList SupportedMimeTypes READ supportedMimeTypes)
public:
    explicit MprisRootAdaptor(MprisService* service);
    bool canQuit() const { return true; }
    bool canRaise() const { return true; }
    bool hasTrackList() const { return false; }
    QString identity() const;
    QString desktopEntry() const;
    QStringList supportedUriSchemes() const { return {}; }
    QStringList supportedMimeTypes() const { return {}; }

public slots:
    void Raise();
    void Quit();

private:
    MprisService* m_service;
};

// org.mpris.MediaPlayer2.Player: the transport.
class MprisPlayerAdaptor : public QDBusAbstractAdaptor {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.mpris.MediaPlayer2.Player")
    Q_PROPERTY(QString PlaybackStatus READ playbackStatus)
    Q_PROPERTY(double Rate READ rate WRITE setRate)
    Q_PROPERTY(double MinimumRate READ minimumRate)
    Q_PROPERTY(double MaximumRate READ maximumRate)
    Q_PROPERTY(QVariantMap Metadata READ metadata)
    Q_PROPERTY(double Volume READ volume WRITE setVolume)
    Q_PROPERTY(qlonglong Position READ position)
    Q_PROPERTY(bool CanGoNext READ hasSentences)
    Q_PROPERTY(bool CanGoPrevious READ hasSentences)
    Q_PROPERTY(QString LoopStatus READ loopStatus WRITE setLoopStatus)
    Q_PROPERTY(bool CanPlay READ canPlay)
    Q_PROPERTY(bool CanPause READ canPlay)
    Q_PROPERTY(bool CanSeek READ canSeek)
    Q_PROPERTY(bool CanControl READ yes)
public:
    explicit MprisPlayerAdaptor(MprisService* service);
    QString playbackStatus() const { return m_service->playbackStatus(); }
    double rate() const;
    void setRate(double rate);
    double minimumRate() const;
    double maximumRate() const;
    QVariantMap metadata() const { return m_service->metadata(); }
    double volume() const { return m_service->volume(); }
    void setVolume(double volume) { m_service->setVolume(volume); }
    qlonglong position() const;
    bool yes() const { return true; }
    bool hasSentences() const { return m_service->hasSentences(); }
    QString loopStatus() const { return m_service->loopStatus(); }
    void setLoopStatus(const QString& status) { m_service->setLoopStatus(status); }
    bool canPlay() const;
    bool canSeek() const;

public slots:
    void Next();
    void Previous();
    void Pause();
    void PlayPause();
    void Stop();
    void Play();
    void Seek(qlonglong offsetUs);
    void SetPosition(const QDBusObjectPath& trackId, qlonglong positionUs);
    void OpenUri(const QString&) {}

signals:
    void Seeked(qlonglong positionUs);

private:
    MprisService* m_service;
};

} // namespace kb
