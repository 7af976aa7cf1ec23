#include "ui/PlaybackController.h"

#include "audio/ABRepeat.h"
#include "audio/AudioPlayer.h"
#include "audio/SegmentRunner.h"
#include "audio/StereoVolume.h"
#include "audio/TimeFormat.h"
#include "ui/AppSettings.h"
#include "ui/DownloadController.h"
#include "ui/HandlerGuard.h"

#include <algorithm>
#include <cmath>
#include <utility>

#include <QAction>
#include <QFileInfo>

namespace kb {

namespace {

QString clock(qint64 ms) {
    return QString::fromStdString(formatClock(ms));
}

} // namespace

PlaybackController::PlaybackController(std::unique_ptr<AudioPlayer> player, DownloadController& downloads,
                                       AppSettings& settings, MessagePresenter& boxes, QObject* parent)
    : QObject(parent)
    , m_player(std::move(player))
    , m_downloads(downloads)
    , m_settings(settings)
    , m_boxes(boxes) {
    setObjectName(QStringLiteral("playbackController"));
    m_repeat = new ABRepeat(this);

    m_play = makeAction("actionPlayPause", tr("播放/暂停"), &PlaybackController::playOrPause);
    m_play->setShortcut(Qt::Key_Space);
    m_stop = makeAction("actionStop", tr("停止"), &PlaybackController::stopPlayback);
    m_stop->setShortcut(Qt::Key_S);
    m_markA = makeAction("actionMarkA", tr("设为A点"), &PlaybackController::markA);
    m_markA->setShortcut(Qt::Key_A);
    m_markA->setIconText(QStringLiteral("A"));
    m_markB = makeAction("actionMarkB", tr("设为B点"), &PlaybackController::markB);
    m_markB->setShortcut(Qt::Key_B);
    m_markB->setIconText(QStringLiteral("B"));
    m_clearAB = makeAction("actionClearAB", tr("清除AB"), &PlaybackController::clearAB);
    m_clearAB->setShortcut(Qt::Key_C);
    m_back = makeAction("actionBack", tr("后退5秒"), &PlaybackController::seekBack);
    m_back->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Left));
    m_forward = makeAction("actionForward", tr("前进5秒"), &PlaybackController::seekForward);
    m_forward->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Right));
    for (QAction* a : {m_play, m_stop, m_markA, m_markB, m_clearAB, m_back, m_forward}) {
        a->setShortcutContext(Qt::WindowShortcut);
        a->setToolTip(
            QStringLiteral("%1 (%2)").arg(a->text(), a->shortcut().toString(QKeySequence::NativeText)));
    }
    setButtonsEnabled(false, false, false, false);
    m_play->setEnabled(false);

    // Every handler runs through the error guard, so nothing thrown reaches the event loop.
    const auto guarded = [this](auto fn) {
        return [this, fn](auto&&... args) { runGuarded(m_boxes, [&] { fn(args...); }); };
    };
    connect(m_player.get(), &AudioPlayer::durationChanged, this,
            guarded([this](qint64 ms) { lengthKnown(ms); }));
    connect(m_player.get(), &AudioPlayer::positionChanged, this,
            guarded([this](qint64 ms) { showPosition(ms); }));
    connect(m_player.get(), &AudioPlayer::endOfStream, this, guarded([this] { stopPlayer(); }));
    connect(m_player.get(), &AudioPlayer::error, this,
            guarded([this](const AudioError& failure) { playerFailed(ErrorText::of(failure)); }));
    connect(m_repeat, &ABRepeat::jumpedBack, this, [this](qint64 aMs) { moveThumb(aMs); });
    // A repeat with a set number of passes ends as if the learner had cleared it.
    connect(m_repeat, &ABRepeat::finished, this, guarded([this] { clearAB(); }));

    connect(&m_downloads, &DownloadController::sizeKnown, this,
            [this](qint64 total, qint64) { emit downloadSizeKnown(total); });
    connect(&m_downloads, &DownloadController::progressChanged, this,
            [this](qint64 received) { emit downloadProgressed(received); });
    connect(&m_downloads, &DownloadController::speedChanged, this,
            [this](qint64 speed, qint64 received, qint64 total) {
                emit clockChanged(tr("下载速度: %1K/s").arg(speed));
                emit statusChanged(QStringLiteral("%1K/%2K").arg(total).arg(received));
            });
    connect(&m_downloads, &DownloadController::finished, this, guarded([this] {
        // Straight to a file ready to play, not through "download again" on the way.
        m_downloadAgain = false;
        emit downloadFilled();
        setPlayState(PlayState::Idle);
        emit downloadShown(false);
        emit statusChanged(tr("下载完成"));
        emit fileReady(m_audioPath);
    }));
    connect(&m_downloads, &DownloadController::failed, this, guarded([this](const QString& text) {
        downloadEnded();
        m_boxes.error(text);
    }));
    connect(&m_downloads, &DownloadController::cancelled, this, guarded([this] {
        // Asked for again while the cancelled one wound down: it starts now.
        if (std::exchange(m_downloadAgain, false) && m_playState == PlayState::Downloading)
            m_downloads.start(m_audioUrl, m_audioPath, m_partFolder);
        else
            downloadEnded();
    }));
    restoreSound();
}

PlaybackController::~PlaybackController() {
    // Where the learner was is kept for the next run.
    if (m_open)
        rememberPosition(m_player->positionMs());
    // The runner watches the player: it stops first.
    m_repeat->runner().stop();
}

QAction* PlaybackController::makeAction(const char* name, const QString& text,
                                        void (PlaybackController::*run)()) {
    auto* action = new QAction(text, this);
    action->setObjectName(QLatin1String(name));
    action->setIconText(text);
    connect(action, &QAction::triggered, this, [this, run] { runGuarded(m_boxes, [&] { (this->*run)(); }); });
    return action;
}

void PlaybackController::seekBack() {
    seekBy(-kSeekStepMs);
}

void PlaybackController::seekForward() {
    seekBy(kSeekStepMs);
}

void PlaybackController::setPlayState(PlayState state) {
    const bool changed = state != m_playState;
    m_playState = state;
    if (state != PlayState::Repositioned)
        m_stopped = false;
    if (changed)
        emit playStateChanged(state);
    emit transportChanged();
}

void PlaybackController::setOpen(bool open) {
    if (open == m_open)
        return;
    m_open = open;
    emit openChanged(open);
}

void PlaybackController::setStretch(qint64 startMs, qint64 endMs) {
    m_stretchStartMs = startMs;
    m_stretchEndMs = endMs;
    emit stretchChanged(startMs, endMs);
}

void PlaybackController::moveThumb(qint64 positionMs) {
    emit thumbMoved(positionMs);
}

void PlaybackController::setButtonsEnabled(bool stop, bool markA, bool markB, bool clearAB) {
    m_stop->setEnabled(stop);
    m_markA->setEnabled(markA);
    m_markB->setEnabled(markB);
    m_clearAB->setEnabled(clearAB);
}

// ---- The article's audio ----

void PlaybackController::prepareForArticle() {
    // Whatever the player was doing belongs to the previous article; where it was is kept.
    if (m_playState == PlayState::Playing || m_playState == PlayState::Paused ||
        m_playState == PlayState::Repositioned || m_startWhenReady) {
        if (!m_startWhenReady)
            rememberPosition(m_player->positionMs());
        stopPlayer(false);
    }
    emit statusChanged(tr("正在准备音频...."));
    emit clockChanged({});
    m_play->setEnabled(false);
    emit fileWithdrawn();
}

void PlaybackController::refuseAudio(const QString& status) {
    m_audioUrl.clear();
    m_audioPath.clear();
    emit statusChanged(status);
}

void PlaybackController::offerAudio(const QString& url, const QString& path, const QString& partFolder,
                                    AudioOrigin origin) {
    m_audioUrl = url;
    m_origin = origin;
    m_audioPath = path;
    m_partFolder = partFolder;
    const bool onDisk = QFileInfo(path).isFile();
    if (onDisk) {
        const qint64 resume = m_settings.resumePosition(path);
        emit statusChanged(resume > 0 ? tr("上次听到 %1，点击播放继续").arg(clock(resume))
                                      : tr("音频已经准备好，请点击播放按钮"));
        setPlayState(PlayState::Idle);
        emit downloadShown(false);
    } else {
        m_downloadTried = false;
        setPlayState(PlayState::NeedDownload);
        emit statusChanged(tr("请点击下面的按钮下载音频"));
        emit downloadShown(true);
    }
    m_play->setEnabled(true);
    if (onDisk)
        emit fileReady(path);
}

// ---- Transport ----

void PlaybackController::playOrPause() {
    switch (m_playState) {
    case PlayState::Idle:
        startPlayer();
        break;
    case PlayState::Playing:
        setPlayState(PlayState::Paused);
        // While the file opens the player knows no place yet: where the learner was stands.
        if (!m_startWhenReady)
            rememberPosition(m_player->positionMs());
        // During the silence before a repeat the player already stands at B; a pause then
        // means "stay at A until I go on".
        if (m_repeat->runner().isHolding())
            m_repeat->runner().pause();
        else
            m_player->pause();
        break;
    case PlayState::Paused:
    case PlayState::Repositioned:
        // A run standing at a segment's end for the learner goes on from there.
        if (m_repeat->runner().isWaiting())
            m_repeat->runner().resume();
        else
            m_player->play();
        setPlayState(PlayState::Playing);
        break;
    case PlayState::NeedDownload:
        startDownload();
        break;
    case PlayState::Downloading:
        cancelDownload();
        break;
    }
}

void PlaybackController::stopPlayback() {
    stopPlayer();
}

void PlaybackController::startPlayer() {
    setOpen(true);
    moveThumb(0);
    setPlayState(PlayState::Playing);
    // Playback begins once the player knows the file's length (durationKnown).
    m_startWhenReady = true;
    m_player->open(m_audioPath, audioOrigin());
}

void PlaybackController::lengthKnown(qint64 durationMs) {
    m_durationMs = durationMs;
    emit durationKnown(durationMs);
    emit clockChanged(clock(durationMs));
    if (!m_startWhenReady)
        return; // a later, better estimate of the length
    m_startWhenReady = false;
    // Back where the learner was last time (or where they asked to start), and to the stretch
    // they repeated.
    const qint64 resume = m_startAtMs >= 0 ? m_startAtMs : m_settings.resumePosition(m_audioPath);
    m_startAtMs = -1;
    if (resume > 0 && resume < durationMs)
        m_player->seek(resume);
    // Paused while the file opened: it waits there for the learner to go on.
    if (m_playState == PlayState::Playing)
        m_player->play();
    setButtonsEnabled(true, true, m_markB->isEnabled(), m_clearAB->isEnabled());
    const AppSettings::Stretch stretch = m_settings.stretch(m_audioPath);
    if (!stretch.isEmpty() && stretch.bMs <= durationMs) {
        setStretch(stretch.aMs, stretch.bMs);
        m_looping = true;
        m_repeat->arm(m_player.get(), stretch.aMs, stretch.bMs);
        setButtonsEnabled(true, true, true, true);
    }
}

void PlaybackController::rememberPosition(qint64 positionMs) {
    if (m_audioPath.isEmpty())
        return;
    m_settings.setResumePosition(m_audioPath, positionMs);
    m_rememberedMs = positionMs;
}

void PlaybackController::restartFromBeginning() {
    rememberPosition(0);
    if (m_open) {
        moveThumb(0);
        seekTo(0);
    } else if (m_playState == PlayState::Idle && QFileInfo(m_audioPath).isFile()) {
        emit statusChanged(tr("音频已经准备好，请点击播放按钮"));
    }
}

void PlaybackController::playerFailed(const QString& text) {
    if (m_startWhenReady) {
        // A file that will not open leaves a player that can be tried again, not one stuck
        // in "暂停" whose every click fails anew.
        m_startWhenReady = false;
        setPlayState(PlayState::Idle);
        setOpen(false);
    } else {
        stopPlayer();
    }
    m_boxes.error(text);
}

void PlaybackController::stopPlayer(bool forget) {
    m_startWhenReady = false;
    m_player->stop();
    if (forget)
        rememberPosition(0);
    setPlayState(PlayState::Idle);
    m_stopped = true;
    emit transportChanged();
    moveThumb(0);
    clearSelection();
    setButtonsEnabled(false, false, false, false);
    setOpen(false);
}

// ---- Timeline and the A-B repeat ----

void PlaybackController::showPosition(qint64 positionMs) {
    if (m_startWhenReady || !m_open)
        return;
    emit statusChanged(clock(positionMs));
    constexpr qint64 kRememberEveryMs = 1000;
    if (std::abs(positionMs - m_rememberedMs) >= kRememberEveryMs)
        rememberPosition(positionMs);
    if (m_looping) {
        // The repeat itself jumps back; the display only follows.
        moveThumb(positionMs < m_stretchEndMs ? positionMs : m_stretchStartMs);
    } else {
        moveThumb(positionMs);
        if (m_aMarked)
            setStretch(m_stretchStartMs, positionMs);
    }
}

void PlaybackController::seekTo(qint64 positionMs) {
    const qint64 target = std::clamp<qint64>(positionMs, 0, m_durationMs);
    m_player->seek(target);
    emit statusChanged(clock(target));
    if (m_playState == PlayState::Playing)
        m_player->play();
    else if (m_playState != PlayState::Repositioned) {
        m_playState = PlayState::Repositioned;
        emit playStateChanged(m_playState);
    }
}

void PlaybackController::seekBy(qint64 deltaMs) {
    if (!m_open)
        return;
    const qint64 target = std::clamp<qint64>(m_player->positionMs() + deltaMs, 0, m_durationMs);
    moveThumb(target);
    seekTo(target);
}

void PlaybackController::clearSelection() {
    m_looping = false;
    m_repeat->disarm();
    setStretch(0, 0);
}

void PlaybackController::endRun() {
    // In a pause the runner made (before a jump back, after a sentence) the player stands
    // still; the learner who ends the run there wants playback to go on.
    SegmentRunner& runner = m_repeat->runner();
    const bool standing = runner.isHolding() || runner.isWaiting();
    runner.stop();
    if (standing && m_playState == PlayState::Playing)
        m_player->play();
}

void PlaybackController::endRepeat() {
    m_looping = false;
    if (m_repeat->isArmed())
        endRun();
    m_repeat->disarm();
}

void PlaybackController::markA() {
    // A new A starts a new stretch: any repeat running ends here.
    endRepeat();
    const qint64 aMs = m_player->positionMs();
    setStretch(aMs, aMs);
    m_aMarked = true;
    m_markB->setEnabled(true);
    m_clearAB->setEnabled(true);
}

void PlaybackController::markB() {
    const qint64 position = m_player->positionMs();
    // A B at or before A makes no stretch to repeat.
    if (position > m_stretchStartMs)
        repeatStretch(m_stretchStartMs, position);
}

void PlaybackController::repeatStretch(qint64 aMs, qint64 bMs) {
    if (bMs <= aMs)
        return;
    m_settings.setStretch(m_audioPath, {aMs, bMs});
    if (!m_open || m_startWhenReady) {
        // Not open yet: the stretch just kept is taken up as the file opens.
        playFrom(aMs);
        return;
    }
    endRepeat();
    m_looping = true;
    m_aMarked = false;
    setStretch(aMs, bMs);
    m_player->seek(aMs);
    m_player->play();
    m_repeat->arm(m_player.get(), aMs, bMs);
    moveThumb(aMs);
    setButtonsEnabled(true, true, true, true);
    // The stretch is playing, so the button offers a pause, whatever it offered before.
    if (m_playState != PlayState::Playing)
        setPlayState(PlayState::Playing);
}

void PlaybackController::playFrom(qint64 positionMs) {
    if (m_startWhenReady) {
        m_startAtMs = positionMs;
        return;
    }
    if (m_open) {
        const qint64 target = std::clamp<qint64>(positionMs, 0, m_durationMs);
        moveThumb(target);
        seekTo(target);
        if (m_playState != PlayState::Playing) {
            m_player->play();
            setPlayState(PlayState::Playing);
        }
    } else if (m_playState == PlayState::Idle && QFileInfo(m_audioPath).isFile()) {
        m_startAtMs = positionMs;
        startPlayer();
    }
}

void PlaybackController::pause() {
    if (m_playState == PlayState::Playing)
        playOrPause();
}

void PlaybackController::clearAB() {
    endRepeat();
    clearSelection();
    m_aMarked = false;
    m_markB->setEnabled(false);
    m_settings.setStretch(m_audioPath, {});
}

// ---- Download ----

void PlaybackController::startDownload() {
    emit statusChanged(tr("正在下载资源"));
    setPlayState(PlayState::Downloading);
    // The one cancelled a moment ago may still be winding down: this one follows it.
    if (m_downloads.isRunning())
        m_downloadAgain = true;
    else
        m_downloads.start(m_audioUrl, m_audioPath, m_partFolder);
}

void PlaybackController::cancelDownload() {
    m_downloadAgain = false;
    m_downloads.cancel();
    m_downloadTried = true;
    setPlayState(PlayState::NeedDownload);
}

void PlaybackController::downloadEnded() {
    m_downloadAgain = false;
    emit downloadFilled();
    if (m_playState == PlayState::Downloading) {
        m_downloadTried = true;
        setPlayState(PlayState::NeedDownload);
    }
}

// ---- How it sounds ----

namespace {

const QString kSpeedChoice = QStringLiteral("speed");

// Volume levels 0..kFullVolume onto the output's channel levels 0..255 and back.
int channelLevel(int level) {
    return int(std::lround(double(level) * StereoVolume::maxLevel / PlaybackController::kFullVolume));
}
int volumeLevel(int channelLevel) {
    return int(std::lround(double(channelLevel) * PlaybackController::kFullVolume / StereoVolume::maxLevel));
}

} // namespace

void PlaybackController::restoreSound() {
    m_speedIndex = m_settings.choice(kSpeedChoice, int(kSpeeds.size()), kNormalSpeedIndex);
    m_player->setRate(speed());
    m_volume = std::make_unique<StereoVolume>();
    // Without a saved level the output's own stands. One level stands for both channels: the
    // right one's, unless that is silent.
    const int right = m_volume->rightLevel();
    const int outputLevel = volumeLevel(right > 0 ? right : m_volume->leftLevel());
    m_volumeLevel = m_settings.volumeLevel(kFullVolume, outputLevel);
    if (m_volumeLevel != outputLevel) {
        m_volume->setLeftLevel(channelLevel(m_volumeLevel));
        m_volume->setRightLevel(channelLevel(m_volumeLevel));
    }
    if (m_settings.muted())
        m_volume->setMuted(true);
}

int PlaybackController::speedIndexOf(double rate) {
    int nearest = 0;
    for (int i = 1; i < int(kSpeeds.size()); ++i)
        if (std::abs(kSpeeds[std::size_t(i)] - rate) < std::abs(kSpeeds[std::size_t(nearest)] - rate))
            nearest = i;
    return nearest;
}

void PlaybackController::setSpeed(double rate) {
    if (std::isnan(rate))
        return;
    const int index = speedIndexOf(rate);
    const bool changed = index != m_speedIndex;
    m_speedIndex = index;
    // Applied even when unchanged: the learner's choice wins over a rate a training pass set.
    m_player->setRate(speed());
    m_settings.setChoice(kSpeedChoice, index);
    if (changed)
        emit speedChanged(speed());
}

void PlaybackController::setVolume(int level) {
    level = std::clamp(level, 0, kFullVolume);
    if (level == m_volumeLevel)
        return;
    m_volume->setLeftLevel(channelLevel(level));
    m_volume->setRightLevel(channelLevel(level));
    m_volumeLevel = level;
    m_settings.setVolumeLevel(level);
    emit volumeChanged(level);
}

bool PlaybackController::muted() const {
    return m_volume->isMuted();
}

void PlaybackController::setMuted(bool muted) {
    if (muted == m_volume->isMuted())
        return;
    m_volume->setMuted(muted);
    m_settings.setMuted(muted);
    emit mutedChanged(muted);
}

} // namespace kb
