#pragma once

#include <QWidget>

class QAction;
class QLabel;
class QProgressBar;
class QStackedLayout;
class QToolButton;

namespace kb {

class MessagePresenter;
class PlaybackController;
class ElidedLabel;
class TimelineSlider;
class VolumeSlider;

// The controls below the article: the status and clock readouts, the timeline (or the
// download's progress bar in its place), the transport buttons and the volume with its mute
// button. The playback controller drives what it shows, the volume and the mute included.
class PlayerPanel : public QWidget {
    Q_OBJECT
public:
    PlayerPanel(const QString& programFolder, MessagePresenter& boxes, QWidget* parent = nullptr);
    ~PlayerPanel() override;

    // Shows what the controller reports (the Play button's caption worked out here) and sends
    // it what the learner does with the buttons and the timeline.
    void follow(PlaybackController& playback);
    // A button beside the transport for training mode's on/off.
    void showTrainingToggle(QAction* toggle);

    // The program's status (the download, the place, what the learner did).
    void showStatus(const QString& text);
    // The sentences' notes (how far the analysis is, what came of the transcript), in a label
    // of their own beside the status; "" hides it.
    void showNote(const QString& text);
    void showClock(const QString& text);
    // The download's progress bar takes the timeline's place, or gives it back.
    void showDownloadProgress(bool show);

    TimelineSlider& timeline() const { return *m_timeline; }
    QProgressBar& downloadProgress() const { return *m_downloadProgress; }

    // The mute under its key, for the menu.
    QAction* muteAction() const { return m_mute; }

private:
    void showSpeaker(bool muted);
    void showPlayCaption(const PlaybackController& playback);

    QString m_programFolder;
    MessagePresenter& m_boxes;
    QAction* m_mute = nullptr;
    QLabel* m_statusLabel = nullptr;
    ElidedLabel* m_noteLabel = nullptr;
    QLabel* m_clockLabel = nullptr;
    QStackedLayout* m_timelineSlot = nullptr;
    TimelineSlider* m_timeline = nullptr;
    QProgressBar* m_downloadProgress = nullptr;
    // The progress bar counts in these many bytes, so files past 2 GiB still fit its range.
    qint64 m_progressUnit = 1;
    QToolButton* m_playButton = nullptr;
    QToolButton* m_stopButton = nullptr;
    QToolButton* m_markAButton = nullptr;
    QToolButton* m_markBButton = nullptr;
    QToolButton* m_clearABButton = nullptr;
    QToolButton* m_trainingButton = nullptr;
    QToolButton* m_muteButton = nullptr;
    VolumeSlider* m_volumeSlider = nullptr;
};

} // namespace kb
