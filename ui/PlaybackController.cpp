#include "ui/PlaybackController.h"

#include "audio/ABRepeat.h"
#include "audio/AudioPlayer.h"
#include "audio/TimeFormat.h"
#include "ui/AppSettings.h"
#include "ui/DownloadController.h"
#include "ui/HandlerGuard.h"
#include "ui/PlayerPanel.h"
#include "ui/TimelineSlider.h"

#include <algorithm>
#include <limits>

#include <QAction>
#include <QFileInfo>
#include <QProgressBar>

namespace kb {

namespace {

QString clock(qint64 ms) {
    return QString::fromStdString(formatClock(ms));
}

} // namespace

PlaybackController::PlaybackController(std::unique_ptr<AudioPlayer> player, PlayerPanel& panel,
                                       DownloadController& downloads, AppSettings& settings,
                                       MessagePresenter& boxes, QObject* parent)
    : QObject(parent)
    , m_player(std::move(player))
    , m_panel(panel)
    , m_downloads(downloads)
    , m_settings(settings)
    , m_boxes(boxes) {
    setObjectName(QStringLiteral("playbackController"));
    m_repeat = new ABRepeat(this);

    m_play = makeAction("actionPlayPause", tr("播放/暂停"), &PlaybackController::playOrPause);
    m_play->setShortcut(Qt::Key_Space);
    m_play->setIconText(tr("播放"));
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
    panel.setTransportActions(m_play, m_stop, m_markA, m_markB, m_clearAB);

    // Every handler runs through the error guard, so nothing thrown reaches the event loop.
    const auto guarded = [this](auto fn) {
        return [this, fn](auto&&... args) { runGuarded(m_boxes, [&] { fn(args...); }); };
    };
    connect(&panel.timeline(), &TimelineSlider::released, this, guarded([this] { seekToTimeline(); }));
    connect(m_player.get(), &AudioPlayer::durationChanged, this,
            guarded([this](qint64 ms) { durationKnown(ms); }));
    connect(m_player.get(), &AudioPlayer::positionChanged, this,
            guarded([this](qint64 ms) { showPosition(ms); }));
    connect(m_player.get(), &AudioPlayer::endOfStream, this, guarded([this] { stopPlayer(); }));
    connect(m_player.get(), &AudioPlayer::error, this,
            guarded([this](const QString& text) { playerFailed(text); }));
    connect(m_repeat, &ABRepeat::jumpedBack, this,
            [this](qint64 aMs) { m_panel.timeline().setThumbPosition(int(aMs)); });
    // A repeat with a set number of passes ends as if the learner had cleared it.
    connect(m_repeat, &ABRepeat::finished, this, guarded([this] { clearAB(); }));

    QProgressBar& progress = panel.downloadProgress();
    connect(&m_downloads, &DownloadController::sizeKnown, this, [this, &progress](qint64 total, qint64) {
        m_progressUnit = total > std::numeric_limits<int>::max() ? DownloadController::kBytesPerKB : 1;
        progress.setRange(0, int(total / m_progressUnit));
        progress.setValue(0);
    });
    connect(&m_downloads, &DownloadController::progressChanged, this,
            [this, &progress](qint64 received) { progress.setValue(int(received / m_progressUnit)); });
    connect(&m_downloads, &DownloadController::speedChanged, this,
            [this](qint64 speed, qint64 received, qint64 total) {
                m_panel.showClock(tr("下载速度: %1K/s").arg(speed));
                m_panel.showStatus(QStringLiteral("%1K/%2K").arg(total).arg(received));
            });
    connect(&m_downloads, &DownloadController::finished, this, guarded([this] {
        downloadEnded();
        setPlayState(PlayState::Idle, tr("播放"));
        m_panel.showDownloadProgress(false);
        m_panel.showStatus(tr("下载完成"));
        emit fileReady(m_audioPath);
    }));
    connect(&m_downloads, &DownloadController::failed, this, guarded([this](const QString& text) {
        downloadEnded();
        m_boxes.error(text);
    }));
    connect(&m_downloads, &DownloadController::cancelled, this, guarded([this] { downloadEnded(); }));
}

PlaybackController::~PlaybackController() {
    // Where the learner was is kept for the next run.
    if (m_panel.timeline().isEnabled())
        rememberPosition(m_player->positionMs());
    // The repeat watches the player: it stops first.
    m_repeat->disarm();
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

void PlaybackController::setPlayState(PlayState state, const QString& buttonText) {
    const bool changed = state != m_playState;
    m_playState = state;
    m_play->setIconText(buttonText);
    if (changed)
        emit playStateChanged(state);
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
    m_panel.showStatus(tr("正在准备音频...."));
    m_panel.showClock({});
    m_play->setEnabled(false);
    emit fileWithdrawn();
}

void PlaybackController::refuseAudio(const QString& status) {
    m_audioUrl.clear();
    m_audioPath.clear();
    m_panel.showStatus(status);
}

void PlaybackController::offerAudio(const QString& url, const QString& path, const QString& partFolder) {
    m_audioUrl = url;
    m_audioPath = path;
    m_partFolder = partFolder;
    const bool onDisk = QFileInfo(path).isFile();
    if (onDisk) {
        const qint64 resume = m_settings.resumePosition(path);
        m_panel.showStatus(resume > 0 ? tr("上次听到 %1，点击播放继续").arg(clock(resume))
                                      : tr("音频已经准备好，请点击播放按钮"));
        setPlayState(PlayState::Idle, tr("播放"));
        m_panel.showDownloadProgress(false);
    } else {
        setPlayState(PlayState::NeedDownload, tr("开始下载"));
        m_panel.showStatus(tr("请点击下面的按钮下载音频"));
        m_panel.showDownloadProgress(true);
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
        setPlayState(PlayState::Paused, tr("继续"));
        rememberPosition(m_player->positionMs());
        // During the silence before a repeat the player already stands at B; a pause then
        // means "stay at A until I go on".
        if (!m_repeat->cancelHold())
            m_player->pause();
        break;
    case PlayState::Paused:
    case PlayState::Repositioned:
        m_player->play();
        setPlayState(PlayState::Playing, tr("暂停"));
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
    TimelineSlider& timeline = m_panel.timeline();
    timeline.setEnabled(true);
    timeline.setMinimum(0);
    timeline.setPosition(0);
    setPlayState(PlayState::Playing, tr("暂停"));
    // Playback begins once the player knows the file's length (durationKnown).
    m_startWhenReady = true;
    m_player->open(m_audioPath, audioOrigin());
}

void PlaybackController::durationKnown(qint64 durationMs) {
    m_panel.timeline().setMaximum(int(durationMs));
    m_panel.showClock(clock(durationMs));
    if (!m_startWhenReady)
        return; // a later, better estimate of the length
    m_startWhenReady = false;
    // Back where the learner was last time (or where they asked to start), and to the stretch
    // they repeated.
    const qint64 resume = m_startAtMs >= 0 ? m_startAtMs : m_settings.resumePosition(m_audioPath);
    m_startAtMs = -1;
    if (resume > 0 && resume < durationMs)
        m_player->seek(resume);
    m_player->play();
    setButtonsEnabled(true, true, m_markB->isEnabled(), m_clearAB->isEnabled());
    const AppSettings::Stretch stretch = m_settings.stretch(m_audioPath);
    if (!stretch.isEmpty() && stretch.bMs <= durationMs) {
        TimelineSlider& timeline = m_panel.timeline();
        timeline.setSelectionStart(int(stretch.aMs));
        timeline.setSelectionEnd(int(stretch.bMs));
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
    if (m_panel.timeline().isEnabled()) {
        m_panel.timeline().setPosition(0);
        seekToTimeline();
    } else if (m_playState == PlayState::Idle && QFileInfo(m_audioPath).isFile()) {
        m_panel.showStatus(tr("音频已经准备好，请点击播放按钮"));
    }
}

void PlaybackController::playerFailed(const QString& text) {
    if (m_startWhenReady) {
        // A file that will not open leaves a player that can be tried again, not one stuck
        // in "暂停" whose every click fails anew.
        m_startWhenReady = false;
        setPlayState(PlayState::Idle, tr("播放"));
        m_panel.timeline().setEnabled(false);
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
    setPlayState(PlayState::Idle, tr("开始"));
    m_panel.timeline().setThumbPosition(0);
    clearSelection();
    setButtonsEnabled(false, false, false, false);
    m_panel.timeline().setEnabled(false);
}

// ---- Timeline and the A-B repeat ----

void PlaybackController::showPosition(qint64 positionMs) {
    if (m_startWhenReady || !m_panel.timeline().isEnabled())
        return;
    TimelineSlider& timeline = m_panel.timeline();
    m_panel.showStatus(clock(positionMs));
    constexpr qint64 kRememberEveryMs = 1000;
    if (std::abs(positionMs - m_rememberedMs) >= kRememberEveryMs)
        rememberPosition(positionMs);
    if (m_looping) {
        // The repeat itself jumps back; the display only follows.
        timeline.setThumbPosition(positionMs < timeline.selectionEnd() ? int(positionMs)
                                                                       : timeline.selectionStart());
    } else {
        timeline.setThumbPosition(int(positionMs));
        if (m_aMarked)
            timeline.setSelectionEnd(int(positionMs));
    }
}

void PlaybackController::seekToTimeline() {
    const int target = m_panel.timeline().position();
    m_player->seek(target);
    m_panel.showStatus(clock(target));
    if (m_playState == PlayState::Playing)
        m_player->play();
    else if (m_playState != PlayState::Repositioned) {
        m_playState = PlayState::Repositioned;
        emit playStateChanged(m_playState);
    }
}

void PlaybackController::seekBy(qint64 deltaMs) {
    TimelineSlider& timeline = m_panel.timeline();
    if (!timeline.isEnabled())
        return;
    const qint64 target = std::clamp<qint64>(m_player->positionMs() + deltaMs, 0, timeline.maximum());
    timeline.setPosition(int(target));
    seekToTimeline();
}

void PlaybackController::clearSelection() {
    m_looping = false;
    m_repeat->disarm();
    m_panel.timeline().setSelectionEnd(0);
    m_panel.timeline().setSelectionStart(0);
}

void PlaybackController::endRepeat() {
    // In the silence before a jump back the player stands at B; the learner who ends the
    // repeat there wants playback to go on.
    const bool wasHolding = m_repeat->isHolding();
    m_looping = false;
    m_repeat->disarm();
    if (wasHolding && m_playState == PlayState::Playing)
        m_player->play();
}

void PlaybackController::markA() {
    // A new A starts a new stretch: any repeat running ends here.
    endRepeat();
    TimelineSlider& timeline = m_panel.timeline();
    timeline.setSelectionStart(int(m_player->positionMs()));
    timeline.setSelectionEnd(timeline.selectionStart());
    m_aMarked = true;
    m_markB->setEnabled(true);
    m_clearAB->setEnabled(true);
}

void PlaybackController::markB() {
    const qint64 position = m_player->positionMs();
    // A B at or before A makes no stretch to repeat.
    if (position > m_panel.timeline().selectionStart())
        repeatStretch(m_panel.timeline().selectionStart(), position);
}

void PlaybackController::repeatStretch(qint64 aMs, qint64 bMs) {
    if (bMs <= aMs)
        return;
    m_settings.setStretch(m_audioPath, {aMs, bMs});
    if (!m_panel.timeline().isEnabled() || m_startWhenReady) {
        // Not open yet: the stretch just kept is taken up as the file opens.
        playFrom(aMs);
        return;
    }
    endRepeat();
    TimelineSlider& timeline = m_panel.timeline();
    m_looping = true;
    m_aMarked = false;
    timeline.setSelectionStart(int(aMs));
    timeline.setSelectionEnd(int(bMs));
    m_player->seek(aMs);
    m_player->play();
    m_repeat->arm(m_player.get(), aMs, bMs);
    timeline.setThumbPosition(int(aMs));
    setButtonsEnabled(true, true, true, true);
    // The stretch is playing, so the button offers a pause, whatever it offered before.
    if (m_playState != PlayState::Playing)
        setPlayState(PlayState::Playing, tr("暂停"));
}

void PlaybackController::playFrom(qint64 positionMs) {
    if (m_startWhenReady) {
        m_startAtMs = positionMs;
        return;
    }
    TimelineSlider& timeline = m_panel.timeline();
    if (timeline.isEnabled()) {
        timeline.setPosition(int(std::clamp<qint64>(positionMs, 0, timeline.maximum())));
        seekToTimeline();
        if (m_playState != PlayState::Playing) {
            m_player->play();
            setPlayState(PlayState::Playing, tr("暂停"));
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
    m_panel.showStatus(tr("正在下载资源"));
    setPlayState(PlayState::Downloading, tr("取消下载"));
    m_downloads.start(m_audioUrl, m_audioPath, m_partFolder);
}

void PlaybackController::cancelDownload() {
    m_downloads.cancel();
    setPlayState(PlayState::NeedDownload, tr("重新下载"));
}

void PlaybackController::downloadEnded() {
    QProgressBar& progress = m_panel.downloadProgress();
    progress.setValue(progress.maximum());
    if (m_playState == PlayState::Downloading)
        setPlayState(PlayState::NeedDownload, tr("重新下载"));
}

} // namespace kb
