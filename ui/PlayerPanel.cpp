/*
 * Builds the player panel's widgets and keeps them in step with a PlaybackController. The
 * constructor lays out four rows: the status, note and clock readouts; a fixed-height slot holding
 * either the timeline or the download bar; the transport buttons; and the mute button beside the
 * volume slider. follow() must be called once with the controller. It lends the controller's
 * actions to the buttons and connects each controller signal to the widget it updates. It also
 * passes timeline releases, volume moves and mute back to the controller, while the show* methods
 * only change what is displayed.
 */
#include "ui/PlayerPanel.h"

#include "ui/DownloadController.h"
#include "ui/ElidedLabel.h"
#include "ui/HandlerGuard.h"
#include "ui/Pictures.h"
#include "ui/PlainLabel.h"
#include "ui/PlaybackController.h"
#include "ui/TimelineSlider.h"
#include "ui/VolumeSlider.h"

#include <limits>

#include <QAction>
#include <QBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QStackedLayout>
#include <QToolButton>

namespace kb {

namespace {

constexpr int kButtonHeight = 25;
constexpr int kWideButtonWidth = 75;
constexpr int kNarrowButtonWidth = 40;
constexpr int kTimelineHeight = 31;
constexpr int kVolumeSliderWidth = 162;
constexpr int kSpeakerSize = 16;
// Between the status, the note and the clock: apart enough to read as separate texts.
constexpr int kReadoutSpacing = 16;
const QColor kTimelineColour(128, 0, 0);

// The slider shows the controller's volume levels one to one.
static_assert(VolumeSlider::kMaximum == PlaybackController::kFullVolume);

// Each transport button shows text only, so its caption comes from the action later set as its
// default action. The fixed size keeps the row from shifting when a caption changes length.
QToolButton* transportButton(const char* name, int width, QWidget* parent) {
    auto* b = new QToolButton(parent);
    b->setObjectName(QLatin1String(name));
    b->setToolButtonStyle(Qt::ToolButtonTextOnly);
    b->setFixedSize(width, kButtonHeight);
    return b;
}

} // namespace

PlayerPanel::PlayerPanel(const QString& programFolder, MessagePresenter& boxes, QWidget* parent)
    : QWidget(parent)
    , m_programFolder(programFolder)
    , m_boxes(boxes) {
    setObjectName(QStringLiteral("playerPanel"));

    m_statusLabel = plainLabel(this);
    m_statusLabel->setObjectName(QStringLiteral("statusLabel"));
    m_noteLabel = new ElidedLabel(this);
    m_noteLabel->setObjectName(QStringLiteral("noteLabel"));
    m_noteLabel->hide(); // until there is a note
    m_clockLabel = plainLabel(this);
    m_clockLabel->setObjectName(QStringLiteral("clockLabel"));
    auto* readouts = new QHBoxLayout;
    readouts->setSpacing(kReadoutSpacing);
    readouts->addWidget(m_statusLabel);
    // The note takes what room the status and the clock leave, and no more.
    readouts->addWidget(m_noteLabel, 1);
    // With the note hidden, this stretch still pushes the clock to the right edge.
    readouts->addStretch();
    readouts->addWidget(m_clockLabel);

    m_timeline = new TimelineSlider(this);
    m_timeline->setObjectName(QStringLiteral("timeline"));
    m_timeline->setAccessibleName(tr("播放进度"));
    m_timeline->setToolTip(tr("播放进度 (←/→ 5秒, Ctrl+←/Ctrl+→)"));
    m_timeline->setFixedHeight(kTimelineHeight);
    QPalette maroon = m_timeline->palette();
    maroon.setColor(QPalette::Window, kTimelineColour);
    m_timeline->setPalette(maroon);
    m_timeline->setEnabled(false);
    m_downloadProgress = new QProgressBar(this);
    m_downloadProgress->setObjectName(QStringLiteral("downloadProgress"));
    m_downloadProgress->setAccessibleName(tr("下载进度"));
    m_downloadProgress->setTextVisible(false);
    // The slot's fixed height matches the timeline's, so the rows below stay put when the stacked
    // layout swaps the timeline for the download bar.
    auto* slotHolder = new QWidget(this);
    slotHolder->setFixedHeight(kTimelineHeight);
    m_timelineSlot = new QStackedLayout(slotHolder);
    m_timelineSlot->setContentsMargins(0, 0, 0, 0);
    // The timeline is added first, so it is the page on show until downloadShown asks for the bar.
    m_timelineSlot->addWidget(m_timeline);
    m_timelineSlot->addWidget(m_downloadProgress);

    m_playButton = transportButton("playButton", kWideButtonWidth, this);
    m_stopButton = transportButton("stopButton", kWideButtonWidth, this);
    m_markAButton = transportButton("markAButton", kNarrowButtonWidth, this);
    m_markBButton = transportButton("markBButton", kNarrowButtonWidth, this);
    m_clearABButton = transportButton("clearABButton", kWideButtonWidth, this);
    // Wide enough for one wide and one narrow button together: 75 + 40 = 115.
    m_trainingButton = transportButton("trainingButton", kWideButtonWidth + kNarrowButtonWidth, this);
    m_trainingButton->hide(); // until there is a training mode to show
    auto* buttons = new QHBoxLayout;
    for (QToolButton* b :
         {m_playButton, m_stopButton, m_markAButton, m_markBButton, m_clearABButton, m_trainingButton})
        buttons->addWidget(b);
    buttons->addStretch();

    m_muteButton = new QToolButton(this);
    m_muteButton->setObjectName(QStringLiteral("muteButton"));
    m_muteButton->setAccessibleName(tr("静音"));
    m_muteButton->setAutoRaise(true);
    m_muteButton->setIconSize(QSize(kSpeakerSize, kSpeakerSize));
    m_muteButton->setIcon(loadPicture(QStringLiteral(":/kestrin/images/speaker.png")));
    m_muteButton->setCursor(Qt::PointingHandCursor);
    m_volumeSlider = new VolumeSlider(this);
    m_volumeSlider->setObjectName(QStringLiteral("volumeSlider"));
    m_volumeSlider->setAccessibleName(tr("音量"));
    m_volumeSlider->setFixedWidth(kVolumeSliderWidth);
    auto* volume = new QHBoxLayout;
    volume->addWidget(m_muteButton);
    volume->addWidget(m_volumeSlider);
    volume->addStretch();

    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->addLayout(readouts);
    column->addWidget(slotHolder);
    column->addLayout(buttons);
    column->addLayout(volume);

    m_volumeSlider->setToolTip(tr("音量 (←/→)"));

    m_mute = new QAction(tr("静音"), this);
    m_mute->setObjectName(QStringLiteral("actionMute"));
    // With Qt::WindowShortcut, M reaches the action from anywhere in the panel's window, not only
    // when the button has focus.
    m_mute->setShortcut(Qt::Key_M);
    m_mute->setShortcutContext(Qt::WindowShortcut);
    m_mute->setToolTip(tr("静音 (M)"));
    m_muteButton->setToolTip(m_mute->toolTip());
    // The button and the shortcut both trigger m_mute, so the single handler connected in follow()
    // serves both; before follow() is called, muting does nothing.
    connect(m_muteButton, &QToolButton::clicked, m_mute, &QAction::trigger);
}

PlayerPanel::~PlayerPanel() = default;

void PlayerPanel::follow(PlaybackController& playback) {
    // The buttons take the controller's actions, so their enabled state follows the controller
    // without any code here.
    m_playButton->setDefaultAction(playback.playAction());
    m_stopButton->setDefaultAction(playback.stopAction());
    m_markAButton->setDefaultAction(playback.markAAction());
    m_markBButton->setDefaultAction(playback.markBAction());
    m_clearABButton->setDefaultAction(playback.clearABAction());
    // The caption is set once now because transportChanged fires only on later changes.
    showPlayCaption(playback);
    connect(&playback, &PlaybackController::transportChanged, this,
            [this, &playback] { showPlayCaption(playback); });
    connect(&playback, &PlaybackController::statusChanged, this, &PlayerPanel::showStatus);
    connect(&playback, &PlaybackController::clockChanged, this, &PlayerPanel::showClock);
    connect(&playback, &PlaybackController::downloadShown, this, &PlayerPanel::showDownloadProgress);
    connect(&playback, &PlaybackController::downloadSizeKnown, this, [this](qint64 total) {
        // The bar's range is an int, so a larger total is counted in kBytesPerKB units. For
        // example, 3,000,000,000 bytes exceeds 2,147,483,647, so the range becomes total /
        // kBytesPerKB, and progress values are divided by the same unit. At or below the limit the
        // unit is 1 and bytes are shown as they are.
        m_progressUnit = total > std::numeric_limits<int>::max() ? DownloadController::kBytesPerKB : 1;
        m_downloadProgress->setRange(0, int(total / m_progressUnit));
        m_downloadProgress->setValue(0);
    });
    connect(&playback, &PlaybackController::downloadProgressed, this,
            [this](qint64 received) { m_downloadProgress->setValue(int(received / m_progressUnit)); });
    connect(&playback, &PlaybackController::downloadFilled, this,
            [this] { m_downloadProgress->setValue(m_downloadProgress->maximum()); });
    // Opening resets the minimum and the thumb to 0 before enabling the timeline. Closing only
    // disables it, leaving the last values on show.
    connect(&playback, &PlaybackController::openChanged, this, [this](bool open) {
        if (open) {
            m_timeline->setMinimum(0);
            m_timeline->setPosition(0);
        }
        m_timeline->setEnabled(open);
    });
    connect(&playback, &PlaybackController::durationKnown, this,
            [this](qint64 ms) { m_timeline->setMaximum(int(ms)); });
    connect(&playback, &PlaybackController::thumbMoved, this,
            [this](qint64 ms) { m_timeline->setThumbPosition(int(ms)); });
    connect(&playback, &PlaybackController::stretchChanged, this, [this](qint64 startMs, qint64 endMs) {
        m_timeline->setSelectionStart(int(startMs));
        m_timeline->setSelectionEnd(int(endMs));
    });
    // This lambda's context is the panel, not the controller, so playback must stay alive as long
    // as the panel does.
    connect(m_timeline, &TimelineSlider::released, this,
            [this, &playback] { runGuarded(m_boxes, [&] { playback.seekTo(m_timeline->position()); }); });

    // The volume: the slider and the mute send the learner's wish and show what came of it.
    m_volumeSlider->setValue(playback.volume());
    // The speaker picture changes only for mute here; unmuted, the icon set in the constructor
    // stays until mutedChanged arrives.
    if (playback.muted())
        showSpeaker(true);
    // The slider received the controller's level before its valueChanged is connected, so that
    // starting level is not sent back as a new wish. Afterwards, slider to setVolume to
    // volumeChanged to setValue ends after one round because QSlider emits valueChanged only when
    // its value actually changes.
    connect(&playback, &PlaybackController::volumeChanged, m_volumeSlider, &QSlider::setValue);
    connect(&playback, &PlaybackController::mutedChanged, this, &PlayerPanel::showSpeaker);
    connect(m_volumeSlider, &QSlider::valueChanged, &playback,
            [this, &playback](int level) { runGuarded(m_boxes, [&] { playback.setVolume(level); }); });
    // The new mute state is taken from the controller's own state, not from the icon, so the two
    // cannot drift apart.
    connect(m_mute, &QAction::triggered, &playback,
            [this, &playback] { runGuarded(m_boxes, [&] { playback.setMuted(!playback.muted()); }); });
}

// The training button stays hidden until a toggle is given; its caption and enabled state then
// come from that action.
void PlayerPanel::showTrainingToggle(QAction* toggle) {
    m_trainingButton->setDefaultAction(toggle);
    m_trainingButton->show();
}

void PlayerPanel::showPlayCaption(const PlaybackController& playback) {
    QAction* play = playback.playAction();
    switch (playback.playState()) {
    // Idle gets one caption after the learner stopped or the end was reached, and another for a
    // file not yet played.
    case PlayState::Idle:
        play->setIconText(playback.stoppedByLearner() ? tr("开始") : tr("播放"));
        break;
    case PlayState::Playing:
        play->setIconText(tr("暂停"));
        break;
    case PlayState::Paused:
        play->setIconText(tr("继续"));
        break;
    // NeedDownload gets a retry caption once a download was cancelled or failed, and a
    // first-download caption otherwise.
    case PlayState::NeedDownload:
        play->setIconText(playback.downloadTried() ? tr("重新下载") : tr("开始下载"));
        break;
    case PlayState::Downloading:
        play->setIconText(tr("取消下载"));
        break;
    case PlayState::Repositioned:
        break; // the caption stays what it was
    }
}

void PlayerPanel::showStatus(const QString& text) {
    m_statusLabel->setText(text);
}

// An empty note hides the label, so the readout row spends no spacing on an empty text.
void PlayerPanel::showNote(const QString& text) {
    m_noteLabel->showText(text);
    m_noteLabel->setVisible(!text.isEmpty());
}

void PlayerPanel::showClock(const QString& text) {
    m_clockLabel->setText(text);
}

void PlayerPanel::showDownloadProgress(bool show) {
    // The cast gives both branches of the conditional the same type, QWidget*.
    m_timelineSlot->setCurrentWidget(show ? static_cast<QWidget*>(m_downloadProgress) : m_timeline);
}

void PlayerPanel::showSpeaker(bool muted) {
    // The picture paths are appended directly to m_programFolder, so that folder string must
    // already end with its separator.
    m_muteButton->setIcon(
        loadPicture(m_programFolder + (muted ? QStringLiteral("libs/images/sound_none.png")
                                             : QStringLiteral("libs/images/sound_high.png"))));
}

} // namespace kb
