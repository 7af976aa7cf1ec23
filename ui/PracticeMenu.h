#pragma once

#include <QObject>

#include <array>

class QAction;
class QActionGroup;
class QMenu;
class QWidget;

namespace kb {

class AppSettings;
class MessagePresenter;
class PlaybackController;
class SentenceController;

// The "练习" menu: the controller's transport actions with their keys, going back to the
// start, moving by sentence, shadowing and dictation, the sentence list, the playback speed, how often a
// stretch repeats, the pause before each repeat and the shadowing pause (remembered for the next run), and
// the mute.
class PracticeMenu : public QObject {
    Q_OBJECT
public:
    static constexpr std::array<int, 5> kRepeatCounts{0, 1, 2, 3, 5}; // 0: 无限
    static constexpr std::array<int, 4> kPauseSeconds{0, 1, 2, 3};
    PracticeMenu(PlaybackController& controller, SentenceController& sentences, QAction* dictation,
                 QAction* transcript, QAction* mute, AppSettings& settings, MessagePresenter& boxes,
                 QWidget* parent);

    QMenu* menu() const { return m_menu; }
    // The speed as an index into PlaybackController::kSpeeds; the check follows the controller.
    int speedIndex() const;
    void setSpeedIndex(int index);

    // Whether a key press should go to the focused widget instead of a shortcut: true while
    // the user types in a form field of a page.
    static bool typingInPage(const QWidget* focus);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    // Choices remembered here: the last run's is checked and applied at once.
    QActionGroup* choices(QMenu* parent, const char* name, const QStringList& texts, int defaultIndex,
                          void (PracticeMenu::*apply)(int));
    QActionGroup* addChoices(QMenu* parent, const char* name, const QStringList& texts, int checked,
                             void (PracticeMenu::*apply)(int));

    void slower();
    void faster();
    void applySpeed(int index);
    void applyRepeatCount(int index);
    void applyPause(int index);
    void applyShadowingPause(int index);

    PlaybackController& m_controller;
    SentenceController& m_sentences;
    AppSettings& m_settings;
    MessagePresenter& m_boxes;
    QMenu* m_menu = nullptr;
    QActionGroup* m_speeds = nullptr;
};

} // namespace kb
