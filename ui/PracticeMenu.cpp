/*
 * Builds the practice menu from actions owned by the playback and sentence controllers plus a few
 * of its own, and turns the learner's picks into calls on those controllers. Remembered choices
 * (repeat count, pause, shadowing pause) go through choices(), which reads the saved index, checks
 * it and applies it at once. Speed goes through addChoices() alone, because the controller keeps
 * it and the speedChanged connection moves the check. Each triggered handler is wrapped in
 * runGuarded with m_boxes, and an application-wide event filter keeps shortcuts from taking keys
 * typed into a page's form field.
 */
#include "ui/PracticeMenu.h"

#include "audio/ABRepeat.h"
#include "ui/AppSettings.h"
#include "ui/BrowserPane.h"
#include "ui/HandlerGuard.h"
#include "ui/PlaybackController.h"
#include "ui/SentenceController.h"

#include <QAction>
#include <QActionGroup>
#include <QApplication>
#include <QKeyEvent>
#include <QMenu>

#include <algorithm>
#include <tuple>

namespace kb {

PracticeMenu::PracticeMenu(PlaybackController& controller, SentenceController& sentences, QAction* dictation,
                           QAction* transcript, QAction* mute, AppSettings& settings, MessagePresenter& boxes,
                           QWidget* parent)
    : QObject(parent)
    , m_controller(controller)
    , m_sentences(sentences)
    , m_settings(settings)
    , m_boxes(boxes) {
    m_menu = new QMenu(tr("练习"), parent);
    m_menu->setObjectName(QStringLiteral("practiceMenu"));

    m_menu->addActions({controller.playAction(), controller.stopAction()});
    m_menu->addSeparator();
    m_menu->addActions({controller.markAAction(), controller.markBAction(), controller.clearABAction()});
    m_menu->addSeparator();
    m_menu->addActions({controller.backAction(), controller.forwardAction()});
    QAction* restart = m_menu->addAction(tr("从头开始"));
    restart->setObjectName(QStringLiteral("actionRestart"));
    restart->setToolTip(tr("忘掉上次听到的位置，从头播放"));
    connect(restart, &QAction::triggered, this,
            [this] { runGuarded(m_boxes, [this] { m_controller.restartFromBeginning(); }); });
    m_menu->addSeparator();
    m_menu->addActions({sentences.previousAction(), sentences.nextAction(), sentences.repeatAction()});
    m_menu->addAction(sentences.shadowingAction());
    QMenu* shadowingPauses = m_menu->addMenu(tr("跟读停顿"));
    shadowingPauses->setObjectName(QStringLiteral("shadowingPauseMenu"));
    // One text for each of SentenceController::kShadowingFactors.
    choices(shadowingPauses, "shadowingPause",
            {tr("句长 × 1.0"), tr("句长 × 1.25"), tr("句长 × 1.5"), tr("句长 × 2.0")}, 0,
            &PracticeMenu::applyShadowingPause);
    m_menu->addActions({dictation, transcript, sentences.autoAlignAction()});
    m_menu->addSeparator();
    // Each tuple holds the object name, the caption, the key and the member to run, so both speed
    // steps get the same setup.
    for (const auto& [name, text, key, run] :
         {std::tuple{"actionSlower", tr("减速"), Qt::Key_BracketLeft, &PracticeMenu::slower},
          std::tuple{"actionFaster", tr("加速"), Qt::Key_BracketRight, &PracticeMenu::faster}}) {
        QAction* action = m_menu->addAction(text);
        action->setObjectName(QLatin1String(name));
        action->setShortcut(key);
        action->setShortcutContext(Qt::WindowShortcut);
        // The tooltip shows the key in the platform's own spelling after the caption, e.g. "减速
        // ([)".
        action->setToolTip(
            QStringLiteral("%1 (%2)").arg(text, action->shortcut().toString(QKeySequence::NativeText)));
        // The init-capture copies the member pointer into the lambda, because the tuple the
        // binding refers to is gone once the loop ends.
        connect(action, &QAction::triggered, this,
                [this, run = run] { runGuarded(m_boxes, [&] { (this->*run)(); }); });
    }

    QMenu* speed = m_menu->addMenu(tr("播放速度"));
    speed->setObjectName(QStringLiteral("speedMenu"));
    // The controller keeps the speed (and remembers it); the check only shows it.
    m_speeds = addChoices(speed, "speed",
                          {QStringLiteral("0.5×"), QStringLiteral("0.75×"), QStringLiteral("1.0×"),
                           QStringLiteral("1.25×"), QStringLiteral("1.5×")},
                          PlaybackController::speedIndexOf(controller.speed()), &PracticeMenu::applySpeed);
    connect(&controller, &PlaybackController::speedChanged, this, [this](double rate) {
        // The action is picked by position, so the five captions must stay one for one with
        // PlaybackController::kSpeeds; in the exclusive group, checking one unchecks the old one.
        m_speeds->actions().at(PlaybackController::speedIndexOf(rate))->setChecked(true);
    });
    QMenu* repeats = m_menu->addMenu(tr("重复次数"));
    repeats->setObjectName(QStringLiteral("repeatMenu"));
    // Index 0, "无限", maps to kRepeatCounts[0], which is 0, and so to unlimited passes.
    choices(repeats, "repeat",
            {tr("无限"), QStringLiteral("1"), QStringLiteral("2"), QStringLiteral("3"), QStringLiteral("5")},
            0, &PracticeMenu::applyRepeatCount);
    QMenu* pauses = m_menu->addMenu(tr("重复间停顿"));
    pauses->setObjectName(QStringLiteral("pauseMenu"));
    choices(pauses, "pause", {tr("0秒"), tr("1秒"), tr("2秒"), tr("3秒")}, 0, &PracticeMenu::applyPause);

    m_menu->addSeparator();
    m_menu->addAction(mute);

    // Installed on the application, so every object's events pass through eventFilter first, page
    // widgets included.
    qApp->installEventFilter(this);
}

QActionGroup* PracticeMenu::choices(QMenu* parent, const char* name, const QStringList& texts,
                                    int defaultIndex, void (PracticeMenu::*apply)(int)) {
    const int checked = m_settings.choice(QLatin1String(name), int(texts.size()), defaultIndex);
    // setChecked does not emit triggered, so apply is called by hand next; the controllers thus
    // start with the remembered value even when nothing was ever saved.
    QActionGroup* group = addChoices(parent, name, texts, checked, apply);
    (this->*apply)(checked);
    return group;
}

QActionGroup* PracticeMenu::addChoices(QMenu* parent, const char* name, const QStringList& texts, int checked,
                                       void (PracticeMenu::*apply)(int)) {
    // The group is parented to the submenu, so it goes away with it.
    auto* group = new QActionGroup(parent);
    group->setExclusive(true);
    for (int i = 0; i < texts.size(); ++i) {
        QAction* action = parent->addAction(texts[i]);
        // Object names run name0, name1, …, e.g. "repeat0" to "repeat4".
        action->setObjectName(QStringLiteral("%1%2").arg(QLatin1String(name)).arg(i));
        action->setCheckable(true);
        action->setChecked(i == checked);
        group->addAction(action);
        // i is captured by value, so each action applies its own index.
        connect(action, &QAction::triggered, this,
                [this, apply, i] { runGuarded(m_boxes, [&] { (this->*apply)(i); }); });
    }
    return group;
}

int PracticeMenu::speedIndex() const {
    return PlaybackController::speedIndexOf(m_controller.speed());
}

void PracticeMenu::setSpeedIndex(int index) {
    // faster() from the last speed asks for one index past the end, and slower() from the first
    // asks for -1; the clamp brings both back, so the speed stays where it is.
    applySpeed(std::clamp(index, 0, int(PlaybackController::kSpeeds.size()) - 1));
}

void PracticeMenu::slower() {
    setSpeedIndex(speedIndex() - 1);
}
void PracticeMenu::faster() {
    setSpeedIndex(speedIndex() + 1);
}

void PracticeMenu::applySpeed(int index) {
    // Unlike the other apply methods this writes no setting.
    m_controller.setSpeed(PlaybackController::kSpeeds[std::size_t(index)]);
}

void PracticeMenu::applyRepeatCount(int index) {
    // For example, index 4 gives 5 passes, while index 0 gives 0 and so ABRepeat::unlimitedPasses.
    const int count = kRepeatCounts[std::size_t(index)];
    m_controller.repeat().setPassLimit(count == 0 ? ABRepeat::unlimitedPasses : count);
    m_settings.setChoice(QStringLiteral("repeat"), index);
}

void PracticeMenu::applyPause(int index) {
    constexpr int kMsPerSecond = 1000;
    // For example, index 2 gives 2 seconds, that is a 2000 ms hold.
    m_controller.repeat().setHoldMs(kPauseSeconds[std::size_t(index)] * kMsPerSecond);
    m_settings.setChoice(QStringLiteral("pause"), index);
}

void PracticeMenu::applyShadowingPause(int index) {
    // The index lines up with the four captions given to choices() in the constructor.
    m_sentences.setShadowingFactor(SentenceController::kShadowingFactors[std::size_t(index)]);
    m_settings.setChoice(QStringLiteral("shadowingPause"), index);
}

// Walks up the parent chain from the focus widget; a null focus, or one outside any BrowserPane,
// gives false. The attribute is read from the focus widget itself, not from the pane.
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
    // Every other event goes on as usual.
    return QObject::eventFilter(watched, event);
}

} // namespace kb
