#include "ui/PracticeMenu.h"

#include "audio/ABRepeat.h"
#include "audio/MediaDevice.h"
#include "ui/BrowserPane.h"
#include "ui/HandlerGuard.h"
#include "ui/JvTrackBar.h"
#include "ui/Unit7.h"

#include <QAction>
#include <QActionGroup>
#include <QApplication>
#include <QKeyEvent>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>

#include <algorithm>

namespace kb {

namespace {
constexpr int kNormalSpeedIndex = 2;

// Presses a window button the way a click would, and only when a click could.
void press(QPushButton* button) {
    if (button->isEnabled())
        button->click();
}
} // namespace

PracticeMenu::PracticeMenu(TForm7& form, QAction* before)
    : QObject(&form)
    , m_form(form) {
    m_menu = new QMenu(QStringLiteral("练习"), &form);
    m_menu->setObjectName(QStringLiteral("practiceMenu"));
    form.MainMenu1->insertMenu(before, m_menu);

    transport("actionPlayPause", QStringLiteral("播放/暂停"), QKeySequence(Qt::Key_Space),
              &PracticeMenu::playPause);
    transport("actionStop", QStringLiteral("停止"), QKeySequence(Qt::Key_S), &PracticeMenu::stop);
    m_menu->addSeparator();
    transport("actionMarkA", QStringLiteral("设为A点"), QKeySequence(Qt::Key_A), &PracticeMenu::markA);
    transport("actionMarkB", QStringLiteral("设为B点"), QKeySequence(Qt::Key_B), &PracticeMenu::markB);
    transport("actionClearAB", QStringLiteral("清除AB"), QKeySequence(Qt::Key_C), &PracticeMenu::clearAB);
    m_menu->addSeparator();
    transport("actionBack", QStringLiteral("后退5秒"), QKeySequence(Qt::CTRL | Qt::Key_Left),
              &PracticeMenu::back);
    transport("actionForward", QStringLiteral("前进5秒"), QKeySequence(Qt::CTRL | Qt::Key_Right),
              &PracticeMenu::forward);
    m_menu->addSeparator();
    transport("actionSlower", QStringLiteral("减速"), QKeySequence(Qt::Key_BracketLeft),
              &PracticeMenu::slower);
    transport("actionFaster", QStringLiteral("加速"), QKeySequence(Qt::Key_BracketRight),
              &PracticeMenu::faster);

    QMenu* speed = m_menu->addMenu(QStringLiteral("播放速度"));
    speed->setObjectName(QStringLiteral("speedMenu"));
    m_speeds = choices(speed, "speed",
                       {QStringLiteral("0.5×"), QStringLiteral("0.75×"), QStringLiteral("1.0×"),
                        QStringLiteral("1.25×"), QStringLiteral("1.5×")},
                       kNormalSpeedIndex, &PracticeMenu::applySpeed);
    QMenu* repeats = m_menu->addMenu(QStringLiteral("重复次数"));
    repeats->setObjectName(QStringLiteral("repeatMenu"));
    choices(repeats, "repeat",
            {QStringLiteral("无限"), QStringLiteral("1"), QStringLiteral("2"), QStringLiteral("3"),
             QStringLiteral("5")},
            0, &PracticeMenu::applyRepeatCount);
    QMenu* pauses = m_menu->addMenu(QStringLiteral("重复间停顿"));
    pauses->setObjectName(QStringLiteral("pauseMenu"));
    choices(pauses, "pause",
            {QStringLiteral("0秒"), QStringLiteral("1秒"), QStringLiteral("2秒"), QStringLiteral("3秒")}, 0,
            &PracticeMenu::applyPause);

    qApp->installEventFilter(this);
}

QAction* PracticeMenu::transport(const char* name, const QString& text, const QKeySequence& key,
                                 void (PracticeMenu::*run)()) {
    QAction* action = m_menu->addAction(text);
    action->setObjectName(QLatin1String(name));
    action->setShortcut(key);
    action->setShortcutContext(Qt::WindowShortcut);
    connect(action, &QAction::triggered, this,
            [this, run] { runGuarded(m_form.boxes(), [&] { (this->*run)(); }); });
    return action;
}

QActionGroup* PracticeMenu::choices(QMenu* parent, const char* name, const QStringList& texts, int checked,
                                    void (PracticeMenu::*apply)(int)) {
    auto* group = new QActionGroup(parent);
    group->setExclusive(true);
    for (int i = 0; i < texts.size(); ++i) {
        QAction* action = parent->addAction(texts[i]);
        action->setObjectName(QStringLiteral("%1%2").arg(QLatin1String(name)).arg(i));
        action->setCheckable(true);
        action->setChecked(i == checked);
        group->addAction(action);
        connect(action, &QAction::triggered, this,
                [this, apply, i] { runGuarded(m_form.boxes(), [&] { (this->*apply)(i); }); });
    }
    return group;
}

void PracticeMenu::playPause() {
    press(m_form.PlayButton);
}
void PracticeMenu::stop() {
    press(m_form.StopButton);
}
void PracticeMenu::markA() {
    press(m_form.AButton);
}
void PracticeMenu::markB() {
    press(m_form.BButton);
}
void PracticeMenu::clearAB() {
    press(m_form.ClearABButton);
}
void PracticeMenu::back() {
    m_form.seekBy(-kSeekStepMs);
}
void PracticeMenu::forward() {
    m_form.seekBy(kSeekStepMs);
}

int PracticeMenu::speedIndex() const {
    return int(m_speeds->actions().indexOf(m_speeds->checkedAction()));
}

void PracticeMenu::setSpeedIndex(int index) {
    index = std::clamp(index, 0, int(kSpeeds.size()) - 1);
    m_speeds->actions().at(index)->setChecked(true);
    applySpeed(index);
}

void PracticeMenu::slower() {
    setSpeedIndex(speedIndex() - 1);
}
void PracticeMenu::faster() {
    setSpeedIndex(speedIndex() + 1);
}

void PracticeMenu::applySpeed(int index) {
    m_form.MediaPlayer1->setRate(kSpeeds[std::size_t(index)]);
}

void PracticeMenu::applyRepeatCount(int index) {
    const int count = kRepeatCounts[std::size_t(index)];
    m_form.abRepeat->setPassLimit(count == 0 ? ABRepeat::unlimitedPasses : count);
}

void PracticeMenu::applyPause(int index) {
    constexpr int kMsPerSecond = 1000;
    m_form.abRepeat->setHoldMs(kPauseSeconds[std::size_t(index)] * kMsPerSecond);
}

bool PracticeMenu::typingInPage(const QWidget* focus) {
    // A page's focus widget takes text input exactly while a form field of the page has focus.
    for (const QWidget* w = focus; w; w = w->parentWidget())
        if (qobject_cast<const BrowserPane*>(w))
            return focus->testAttribute(Qt::WA_InputMethodEnabled);
    return false;
}

bool PracticeMenu::eventFilter(QObject* watched, QEvent* event) {
    // Keys typed into a page's form field are text, not shortcuts.
    if (event->type() == QEvent::ShortcutOverride && watched->isWidgetType() &&
        typingInPage(static_cast<QWidget*>(watched))) {
        event->accept();
        return true;
    }
    return QObject::eventFilter(watched, event);
}

} // namespace kb
