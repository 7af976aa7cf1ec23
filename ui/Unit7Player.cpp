// The main window's player: the Play button's roles, the timeline with the A-B repeat, volume.
#include "ui/Unit7.h"

#include "audio/ABRepeat.h"
#include "audio/MediaDevice.h"
#include "audio/getnowtime.h"
#include "audio/sound.h"
#include "ui/ClickableImage.h"
#include "ui/JvTrackBar.h"
#include "ui/JvTracker.h"
#include "ui/Pictures.h"

#include <QLabel>
#include <QPushButton>
#include <QTimer>

#include <algorithm>

namespace kb {

// ---- Player: the Play button's roles, Stop, and opening and closing playback ----

void TForm7::setPlayState(PlayState state, const QString& buttonText) {
    playState = state;
    PlayButton->setText(buttonText);
}

void TForm7::PlayButtonClick() {
    switch (playState) {
    case psIdle:
        startPlayer();
        break;
    case psPlaying:
        setPlayState(psPaused, QStringLiteral("继续"));
        // During the silence before a repeat the device already stands at B; a pause then
        // means "stay at A until I go on".
        if (!abRepeat->cancelHold())
            MediaPlayer1->pause();
        break;
    case psPaused:
        MediaPlayer1->resume();
        setPlayState(psPlaying, QStringLiteral("暂停"));
        break;
    case psRepositioned:
        MediaPlayer1->play();
        setPlayState(psPlaying, QStringLiteral("暂停"));
        break;
    case psNeedDownload:
        beginDownLoad();
        break;
    case psDownloading:
        stopDownLoad();
        break;
    default:
        break;
    }
}

void TForm7::StopButtonClick() {
    stopPlayer();
}

void TForm7::startPlayer() {
    TrackBar1->setEnabled(true);
    TrackBar1->setMinimum(0);
    TrackBar1->setPosition(0);
    setPlayState(psPlaying, QStringLiteral("暂停"));
    try {
        MediaPlayer1->open(audioPath.toStdString());
    } catch (...) {
        // A file that will not open leaves a player that can be tried again, not one stuck
        // in "暂停" whose every click fails anew.
        setPlayState(psIdle, QStringLiteral("播放"));
        TrackBar1->setEnabled(false);
        throw;
    }
    TrackBar1->setMaximum(int(MediaPlayer1->lengthMs()));
    Label2->setText(QString::fromStdString(getnowtime(MediaPlayer1->lengthMs())));
    Label2->adjustSize();
    MediaPlayer1->play();
    StopButton->setEnabled(true);
    AButton->setEnabled(true);
    Timer1->start();
}

void TForm7::stopPlayer() {
    MediaPlayer1->stop();
    Timer1->stop();
    setPlayState(psIdle, QStringLiteral("开始"));
    TrackBar1->setThumbPosition(0);
    clearSelection();
    StopButton->setEnabled(false);
    AButton->setEnabled(false);
    BButton->setEnabled(false);
    ClearABButton->setEnabled(false);
    TrackBar1->setEnabled(false);
}

// ---- Timeline, time display and the A-B repeat ----

void TForm7::clearSelection() {
    abLooping = false;
    abRepeat->disarm();
    TrackBar1->setSelEnd(0);
    TrackBar1->setSelStart(0);
}

void TForm7::endRepeat() {
    // In the silence before a jump back the device stands at B; the learner who ends the
    // repeat there wants playback to go on.
    const bool wasHolding = abRepeat->isHolding();
    abLooping = false;
    abRepeat->disarm();
    if (wasHolding && playState == psPlaying)
        MediaPlayer1->play();
}

void TForm7::Timer1Timer() {
    TrackBar1->setMaximum(int(MediaPlayer1->lengthMs()));
    const std::int64_t position = MediaPlayer1->positionMs();
    Label1->setText(QString::fromStdString(getnowtime(position)));
    Label1->adjustSize();
    if (abLooping) {
        if (position < TrackBar1->selEnd()) {
            TrackBar1->setThumbPosition(int(position));
        } else {
            TrackBar1->setThumbPosition(TrackBar1->selStart());
            // The repeat watcher normally got there first; this catches a stretch it missed.
            // A paused player stays paused.
            if (MediaPlayer1->isPlaying()) {
                MediaPlayer1->setPositionMs(TrackBar1->selStart());
                MediaPlayer1->play();
            }
        }
    } else {
        TrackBar1->setThumbPosition(int(position));
        if (aMarked)
            TrackBar1->setSelEnd(int(position));
    }
    if (MediaPlayer1->atEnd())
        stopPlayer();
}

void TForm7::TrackBar2Change() {
    MediaPlayer1->setPositionMs(TrackBar1->position());
    Label1->setText(QString::fromStdString(getnowtime(MediaPlayer1->positionMs())));
    Label1->adjustSize();
    if (playState == psPlaying)
        MediaPlayer1->play();
    else
        playState = psRepositioned;
}

void TForm7::seekBy(int deltaMs) {
    if (!TrackBar1->isEnabled())
        return;
    const std::int64_t target =
        std::clamp<std::int64_t>(MediaPlayer1->positionMs() + deltaMs, 0, TrackBar1->maximum());
    TrackBar1->setPosition(int(target));
    TrackBar2Change();
}

void TForm7::AButtonClick() {
    // A new A starts a new stretch: any repeat running ends here.
    endRepeat();
    TrackBar1->setSelStart(int(MediaPlayer1->positionMs()));
    TrackBar1->setSelEnd(TrackBar1->selStart());
    aMarked = true;
    BButton->setEnabled(true);
    ClearABButton->setEnabled(true);
}

void TForm7::BButtonClick() {
    const std::int64_t position = MediaPlayer1->positionMs();
    // A B at or before A makes no stretch to repeat.
    if (position <= TrackBar1->selStart())
        return;
    abLooping = true;
    TrackBar1->setSelEnd(int(position));
    MediaPlayer1->setPositionMs(TrackBar1->selStart());
    MediaPlayer1->play();
    abRepeat->arm(MediaPlayer1.get(), TrackBar1->selStart(), TrackBar1->selEnd());
    TrackBar1->setThumbPosition(TrackBar1->selStart());
    aMarked = false;
    // The stretch is playing, so the button offers a pause, whatever it offered before.
    if (playState == psPaused || playState == psRepositioned)
        setPlayState(psPlaying, QStringLiteral("暂停"));
}

void TForm7::ClearABButtonClick() {
    endRepeat();
    clearSelection();
    aMarked = false;
    BButton->setEnabled(false);
}

// ---- Volume ----

void TForm7::JvTracker1ChangedValue(int NewValue) {
    if (NewValue > 0 && NewValue < kVolumeSliderMax) {
        theVolume->setLeftVolume(NewValue);
        theVolume->setRightVolume(NewValue);
        volumeLevel = NewValue;
    } else if (NewValue > kVolumeSliderMax) {
        JvTracker1->setValue(kVolumeSliderMax);
    } else if (NewValue < 0) {
        JvTracker1->setValue(0);
    }
}

void TForm7::Image4Click() {
    if (theVolume->Mute()) {
        theVolume->setMute(false);
        theVolume->setLeftVolume(volumeLevel);
        theVolume->setRightVolume(volumeLevel);
        JvTracker1->setValue(volumeLevel);
        Image4->setPixmap(loadPicture(appPath + QStringLiteral("libs/images/sound_high.png")));
    } else {
        theVolume->setMute(true);
        Image4->setPixmap(loadPicture(appPath + QStringLiteral("libs/images/sound_none.png")));
    }
}

} // namespace kb
