#pragma once

#include "audio/AudioOrigin.h"
#include "ui/PlayState.h"

#include <QObject>
#include <QString>

#include <array>
#include <memory>

class QAction;

namespace kb {

class ABRepeat;
class AppSettings;
class AudioPlayer;
class DownloadController;
class MessagePresenter;
class StereoVolume;

// The practice logic behind the player panel, without a widget of its own: the play state,
// the player, the A-B repeat, the article's audio (downloading it first when it is not on
// disk), and the transport actions that the panel's buttons, the practice menu and the keys
// share. It remembers for each file where the learner was and which stretch they repeated,
// and offers to go on there. The panel shows what it reports and sends the learner's intent.
class PlaybackController : public QObject {
    Q_OBJECT
public:
    static constexpr qint64 kSeekStepMs = 5000;

    PlaybackController(std::unique_ptr<AudioPlayer> player, DownloadController& downloads,
                       AppSettings& settings, MessagePresenter& boxes, QObject* parent = nullptr);
    ~PlaybackController() override;

    PlayState playState() const { return m_playState; }
    // Idle because the learner stopped (or the end was reached), not because a file is new.
    bool stoppedByLearner() const { return m_stopped; }
    // NeedDownload after a download that was cancelled or failed.
    bool downloadTried() const { return m_downloadTried; }
    // A file is open for playing: the timeline is in use.
    bool isOpen() const { return m_open; }
    qint64 durationMs() const { return m_durationMs; }
    // The stretch marked on the timeline; {0, 0} for none. While only A is marked it runs
    // from A to where the player is.
    qint64 stretchStartMs() const { return m_stretchStartMs; }
    qint64 stretchEndMs() const { return m_stretchEndMs; }
    AudioPlayer& player() const { return *m_player; }
    ABRepeat& repeat() const { return *m_repeat; }
    QString audioUrl() const { return m_audioUrl; }
    QString audioPath() const { return m_audioPath; }
    bool isLooping() const { return m_looping; }

    // The transport, enabled exactly when the matching button would be.
    QAction* playAction() const { return m_play; }
    QAction* stopAction() const { return m_stop; }
    QAction* markAAction() const { return m_markA; }
    QAction* markBAction() const { return m_markB; }
    QAction* clearABAction() const { return m_clearAB; }
    QAction* backAction() const { return m_back; }
    QAction* forwardAction() const { return m_forward; }

    // A new article is opening: what played belongs to the previous one.
    void prepareForArticle();
    // The article's audio, on disk at path or to be downloaded from url (a local file has no
    // url).
    void offerAudio(const QString& url, const QString& path, const QString& partFolder) {
        offerAudio(url, path, partFolder, url.isEmpty() ? AudioOrigin::Learner : AudioOrigin::Server);
    }
    // A file from outside the learner's own: a course folder's audio is as untrusted as a
    // server's.
    void offerAudio(const QString& url, const QString& path, const QString& partFolder, AudioOrigin origin);
    // The server's audio, a course folder's, or the learner's own file.
    AudioOrigin audioOrigin() const { return m_origin; }
    // Forgets where the learner was in the file: playback goes back to its start.
    void restartFromBeginning();
    // The article could not offer any audio; the status says why.
    void refuseAudio(const QString& status);

    // Plays from positionMs, opening the file first when it is not open yet.
    void playFrom(qint64 positionMs);
    // Repeats [aMs, bMs) as a stretch marked with A and B would, from A, with the repeat count
    // and pause the learner chose.
    void repeatStretch(qint64 aMs, qint64 bMs);
    // Pauses what plays; nothing happens when nothing does.
    void pause();
    // Ends whatever run the practice's segment runner has (a repeat, a sentence, training);
    // standing in one of its pauses while the window says it plays, playback goes on.
    void endRun();

    // The Play button's role right now: play, pause, go on, download or cancel.
    void playOrPause();
    void stopPlayback();
    void markA();
    void markB();
    void clearAB();
    // Moves playback as a release on the timeline would; only while the timeline is in use.
    void seekBy(qint64 deltaMs);
    // The learner let go of the timeline at positionMs.
    void seekTo(qint64 positionMs);
    void seekBack();
    void seekForward();

    // ---- How it sounds: speed, volume and mute, kept for the next run ----

    // The speeds on offer; the speed is always one of them.
    static constexpr std::array<double, 5> kSpeeds{0.5, 0.75, 1.0, 1.25, 1.5};
    static constexpr int kNormalSpeedIndex = 2;
    // The volume in levels from 0 (silent) to kFullVolume, as on the panel's slider.
    static constexpr int kFullVolume = 250;

    double speed() const { return kSpeeds[std::size_t(m_speedIndex)]; }
    // The offered speed nearest to `rate`.
    void setSpeed(double rate);
    // Where `rate` falls among kSpeeds: the index of the nearest.
    static int speedIndexOf(double rate);
    // The level chosen, kept while muted so that unmuting brings it back.
    int volume() const { return m_volumeLevel; }
    // Clamped to 0..kFullVolume; while muted only the level to come back to moves.
    void setVolume(int level);
    bool muted() const;
    void setMuted(bool muted);

signals:
    void playStateChanged(kb::PlayState state);
    // What the panel shows: the status line, the clock, the download's progress bar in the
    // timeline's place, the timeline in use or not, its length, its thumb and its stretch.
    void statusChanged(const QString& text);
    void clockChanged(const QString& text);
    void downloadShown(bool shown);
    void downloadSizeKnown(qint64 totalBytes);
    void downloadProgressed(qint64 receivedBytes);
    void openChanged(bool open);
    void durationKnown(qint64 durationMs);
    void thumbMoved(qint64 positionMs);
    void stretchChanged(qint64 startMs, qint64 endMs);
    // The download ended, however: its bar shows full until the next one.
    void downloadFilled();
    // The play state or what led to it changed: the Play button's caption may change with it.
    void transportChanged();
    // The file at path is on disk and can be played (offered already there, or downloaded).
    void fileReady(const QString& path);
    // The file offered before is no longer the one to play.
    void fileWithdrawn();
    void speedChanged(double rate);
    void volumeChanged(int level);
    void mutedChanged(bool muted);

private:
    QAction* makeAction(const char* name, const QString& text, void (PlaybackController::*run)());
    void setPlayState(PlayState state);
    void setOpen(bool open);
    void setStretch(qint64 startMs, qint64 endMs);
    void moveThumb(qint64 positionMs);
    void setButtonsEnabled(bool stop, bool markA, bool markB, bool clearAB);
    void startPlayer();
    // Stops; `forget` also forgets where the learner was (Stop, or the end reached).
    void stopPlayer(bool forget = true);
    void rememberPosition(qint64 positionMs);
    void showPosition(qint64 positionMs);
    void lengthKnown(qint64 durationMs);
    void playerFailed(const QString& text);
    void clearSelection();
    void endRepeat();

    void startDownload();
    void cancelDownload();
    void downloadEnded();

    // Speed, volume and mute as the last run left them.
    void restoreSound();

    std::unique_ptr<AudioPlayer> m_player;
    DownloadController& m_downloads;
    AppSettings& m_settings;
    MessagePresenter& m_boxes;
    ABRepeat* m_repeat = nullptr;

    QAction* m_play = nullptr;
    QAction* m_stop = nullptr;
    QAction* m_markA = nullptr;
    QAction* m_markB = nullptr;
    QAction* m_clearAB = nullptr;
    QAction* m_back = nullptr;
    QAction* m_forward = nullptr;

    PlayState m_playState = PlayState::Idle;
    bool m_stopped = false;
    bool m_downloadTried = false;
    bool m_open = false;
    qint64 m_durationMs = 0;
    qint64 m_stretchStartMs = 0;
    qint64 m_stretchEndMs = 0;
    QString m_audioUrl;
    QString m_audioPath;
    QString m_partFolder;
    AudioOrigin m_origin = AudioOrigin::Learner;
    // Download asked for again before the cancelled one had wound down.
    bool m_downloadAgain = false;
    // Opening is under way and playback starts once the length is known.
    bool m_startWhenReady = false;
    bool m_looping = false;
    bool m_aMarked = false;
    qint64 m_rememberedMs = 0;
    // Where playback starts once the file is open, instead of where the learner left it; -1: there.
    qint64 m_startAtMs = -1;

    int m_speedIndex = kNormalSpeedIndex;
    std::unique_ptr<StereoVolume> m_volume;
    int m_volumeLevel = kFullVolume;
};

} // namespace kb
