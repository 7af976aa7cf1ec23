#pragma once

#include <QWidget>

class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;
class QSpinBox;

namespace kb {

class AppSettings;
class CardController;

// The settings page for sentence cards: where they go (the running Anki, or .apkg files), where
// AnkiConnect answers and its API key, the deck and note type (read from Anki when it runs),
// the padding around a sentence's clip and the format clips are exported in. The key goes to
// the card maker, which keeps it out of the settings.
class CardSettingsPage : public QWidget {
    Q_OBJECT
public:
    CardSettingsPage(AppSettings& settings, CardController* cards, QWidget* parent = nullptr);

    // Shows what is kept; keeps what is shown.
    void load();
    void keep();
    // Whether what is shown can be kept; otherwise says why on the page.
    bool check();

private:
    void showAnkiLists(const QStringList& decks, const QStringList& noteTypes);

    AppSettings& m_settings;
    CardController* m_cards = nullptr;
    QRadioButton* m_toAnki = nullptr;
    QRadioButton* m_toPackage = nullptr;
    QLineEdit* m_ankiAddress = nullptr;
    QLineEdit* m_ankiKey = nullptr;
    QLabel* m_keyStoreNote = nullptr;
    QString m_shownKey; // what load() showed, so that an unchanged key is left alone
    QComboBox* m_deck = nullptr;
    QComboBox* m_noteType = nullptr;
    QPushButton* m_readAnki = nullptr;
    QLabel* m_ankiMessage = nullptr;
    QSpinBox* m_padBefore = nullptr;
    QSpinBox* m_padAfter = nullptr;
    QComboBox* m_clipFormat = nullptr;
};

} // namespace kb
