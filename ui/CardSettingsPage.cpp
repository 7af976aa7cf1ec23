/*
 * Builds the card settings page and moves values between its fields and AppSettings: load() fills
 * the fields from the settings and from the card controller's key, check() tests the typed
 * AnkiConnect address, and keep() writes the fields back. Defaults (AnkiConnect's address, the
 * default deck, the program's own note type) are shown in the fields but stored as empty strings,
 * and load() and keep() map between the two forms. With a CardController, the page can ask it for
 * Anki's decks and note types and shows its answers and failures below the fields. Without one,
 * the key field and the read button stay disabled.
 */
#include "ui/CardSettingsPage.h"

#include "content/AnkiConnect.h"
#include "content/SentenceNoteType.h"
#include "ui/AppSettings.h"
#include "ui/CardController.h"
#include "ui/PlainLabel.h"
#include "ui/ServerAddress.h"

#include <optional>

#include <QComboBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QVBoxLayout>

namespace kb {

namespace {

// Step of the padding boxes' arrows only; a typed value such as 125 is still taken when it is
// within range.
constexpr int kPadStepMs = 50;

// Built from the name's data and size, so fromUtf8 reads exactly that many bytes and no
// terminating null is needed.
QString ownNoteType() {
    return QString::fromUtf8(SentenceNoteType::kName.data(), qsizetype(SentenceNoteType::kName.size()));
}

// Used as the field's placeholder, for the comparisons in load() and keep(), and as the example in
// check()'s message.
QString defaultAnkiAddress() {
    return QString::fromUtf8(AnkiConnect::kDefaultAddress.data(),
                             qsizetype(AnkiConnect::kDefaultAddress.size()));
}

// The address as typed, AnkiConnect's own when nothing is; nothing when it is no address.
std::optional<QString> typedAddress(const QLineEdit* field) {
    const QString text = field->text().trimmed();
    // Trimmed first, so a field of spaces counts as empty. serverBaseFrom's result, not the typed
    // text, is what keep() stores and readAnki receives, and its empty optional is what check()
    // reports as invalid.
    return text.isEmpty() ? std::optional(defaultAnkiAddress()) : serverBaseFrom(text);
}

} // namespace

// cards may be null. In that case no signal is connected, the key field and read button are
// disabled, and load() shows an empty key.
CardSettingsPage::CardSettingsPage(AppSettings& settings, CardController* cards, QWidget* parent)
    : QWidget(parent)
    , m_settings(settings)
    , m_cards(cards) {
    setObjectName(QStringLiteral("cardsPage"));
    auto* where = new QGroupBox(tr("卡片去向"), this);
    m_toAnki = new QRadioButton(tr("直接发送到正在运行的 Anki（需要 AnkiConnect 插件）"), where);
    m_toAnki->setObjectName(QStringLiteral("cardsToAnki"));
    m_toPackage = new QRadioButton(tr("导出为 Anki 卡片包（.apkg）"), where);
    m_toPackage->setObjectName(QStringLiteral("cardsToPackage"));
    m_ankiAddress = new QLineEdit(where);
    m_ankiAddress->setObjectName(QStringLiteral("ankiAddress"));
    m_ankiAddress->setPlaceholderText(defaultAnkiAddress());
    m_ankiKey = new QLineEdit(where);
    m_ankiKey->setObjectName(QStringLiteral("ankiKey"));
    m_ankiKey->setEchoMode(QLineEdit::Password);
    // Without the card maker there is nothing to keep a key for this run.
    m_ankiKey->setEnabled(cards != nullptr);
    m_keyStoreNote = plainLabel(where);
    m_keyStoreNote->setObjectName(QStringLiteral("ankiKeyStoreNote"));
    m_keyStoreNote->setText(tr("没有可用的密钥存储：密钥不会保存，只在本次运行中使用。"));
    m_keyStoreNote->setWordWrap(true);
    m_keyStoreNote->hide();
    m_deck = new QComboBox(where);
    m_deck->setObjectName(QStringLiteral("cardsDeck"));
    m_deck->setEditable(true);
    m_noteType = new QComboBox(where);
    m_noteType->setObjectName(QStringLiteral("cardsNoteType"));
    m_noteType->setEditable(true);
    m_readAnki = new QPushButton(tr("从 Anki 读取"), where);
    m_readAnki->setObjectName(QStringLiteral("cardsReadAnki"));
    m_readAnki->setEnabled(cards != nullptr);
    m_ankiMessage = plainLabel(where);
    m_ankiMessage->setObjectName(QStringLiteral("cardsAnkiMessage"));
    m_ankiMessage->setWordWrap(true);
    auto* deckRow = new QHBoxLayout;
    deckRow->addWidget(m_deck, 1);
    deckRow->addWidget(m_readAnki);
    auto* whereFields = new QFormLayout(where);
    whereFields->addRow(m_toAnki);
    whereFields->addRow(m_toPackage);
    whereFields->addRow(tr("AnkiConnect 地址"), m_ankiAddress);
    whereFields->addRow(tr("API 密钥（可不填）"), m_ankiKey);
    whereFields->addRow(m_keyStoreNote);
    whereFields->addRow(tr("牌组"), deckRow);
    whereFields->addRow(tr("笔记类型"), m_noteType);
    whereFields->addRow(m_ankiMessage);

    auto* clips = new QGroupBox(tr("句子音频"), this);
    // Makes both padding boxes alike: range 0 to kMaxPadMs, step kPadStepMs and the same suffix,
    // each parented to the clips group box, which owns it.
    const auto padBox = [clips](const char* name) {
        auto* box = new QSpinBox(clips);
        box->setObjectName(QLatin1String(name));
        box->setRange(0, AppSettings::CardChoice::kMaxPadMs);
        box->setSingleStep(kPadStepMs);
        box->setSuffix(tr(" 毫秒"));
        return box;
    };
    m_padBefore = padBox("cardsPadBefore");
    m_padAfter = padBox("cardsPadAfter");
    m_clipFormat = new QComboBox(clips);
    m_clipFormat->setObjectName(QStringLiteral("clipFormat"));
    // The item data ("mp3", "opus") is what keep() stores and what load() looks up with findData;
    // the shown label plays no part in either.
    m_clipFormat->addItem(QStringLiteral("MP3"), QStringLiteral("mp3"));
    m_clipFormat->addItem(QStringLiteral("Opus"), QStringLiteral("opus"));
    auto* clipFields = new QFormLayout(clips);
    clipFields->addRow(tr("句子前留白"), m_padBefore);
    clipFields->addRow(tr("句子后留白"), m_padAfter);
    clipFields->addRow(tr("导出音频的格式"), m_clipFormat);

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(where);
    layout->addWidget(clips);
    layout->addStretch(1);

    if (cards) {
        connect(m_readAnki, &QPushButton::clicked, this, [this, cards] {
            // What is typed, before it is kept: the learner tries the address out.
            if (!check())
                return;
            m_ankiMessage->setText(tr("正在读取 Anki 的牌组和笔记类型…"));
            // check() returned true only when typedAddress has a value, so this dereference reads
            // a filled optional. The key sent is the typed one, not the kept one.
            cards->readAnki(*typedAddress(m_ankiAddress), m_ankiKey->text());
        });
        // The desktop is asked about its store only once a key is typed.
        connect(m_ankiKey, &QLineEdit::textEdited, this, [this, cards](const QString& key) {
            // textEdited fires on the learner's edits but not on load()'s setText, so loading
            // never asks about the store. The note shows only for a non-empty key that cannot
            // outlast this run.
            m_keyStoreNote->setVisible(!key.isEmpty() && !cards->canKeepAnkiKey());
        });
        connect(cards, &CardController::ankiRead, this, &CardSettingsPage::showAnkiLists);
        // Any failed signal from the controller lands here, not only one caused by readAnki.
        connect(cards, &CardController::failed, this,
                [this](const QString& text) { m_ankiMessage->setText(text); });
    }
    // Runs last, once every field exists, so the fields show the kept values.
    load();
}

void CardSettingsPage::load() {
    const AppSettings::CardChoice choice = m_settings.cardChoice();
    m_toAnki->setChecked(choice.destination == AppSettings::CardChoice::Destination::RunningAnki);
    m_toPackage->setChecked(choice.destination == AppSettings::CardChoice::Destination::PackageFile);
    const QString address = m_settings.ankiAddress();
    // The default address is shown as an empty field under its placeholder, so that keep() stores
    // it as "" again.
    m_ankiAddress->setText(address == defaultAnkiAddress() ? QString() : address);
    // Remembered so that keep() can tell whether the learner changed the key.
    m_shownKey = m_cards ? m_cards->ankiKey() : QString();
    m_ankiKey->setText(m_shownKey);
    m_keyStoreNote->hide();
    m_deck->setEditText(choice.deck.isEmpty() ? CardController::kDefaultDeck : choice.deck);
    m_noteType->setEditText(choice.noteType.isEmpty() ? ownNoteType() : choice.noteType);
    m_padBefore->setValue(choice.padBeforeMs);
    m_padAfter->setValue(choice.padAfterMs);
    // A stored format that is not in the list gives index -1 and no selection; keep() would then
    // store the empty string of an invalid QVariant.
    m_clipFormat->setCurrentIndex(m_clipFormat->findData(m_settings.clipFormat()));
    m_ankiMessage->clear();
}

bool CardSettingsPage::check() {
    // An empty field passes, because typedAddress turns it into the default address.
    if (typedAddress(m_ankiAddress))
        return true;
    m_ankiMessage->setText(
        tr("AnkiConnect 地址无效。请写 http 或 https 地址，例如 %1").arg(defaultAnkiAddress()));
    m_ankiAddress->setFocus();
    return false;
}

void CardSettingsPage::keep() {
    // An invalid address leaves the stored one as it was, while every other field below is still
    // kept.
    if (const auto address = typedAddress(m_ankiAddress))
        m_settings.setAnkiAddress(*address == defaultAnkiAddress() ? QString() : *address);
    // setAnkiKey is called only for a changed key, so an unchanged one does not rewrite the secret
    // store; a cleared field passes "", which removes the key.
    if (m_cards && m_ankiKey->text() != m_shownKey) {
        m_cards->setAnkiKey(m_ankiKey->text());
        m_shownKey = m_ankiKey->text();
    }
    AppSettings::CardChoice choice;
    // With neither button checked, the destination is the running Anki.
    choice.destination = m_toPackage->isChecked() ? AppSettings::CardChoice::Destination::PackageFile
                                                  : AppSettings::CardChoice::Destination::RunningAnki;
    const QString deck = m_deck->currentText().trimmed();
    // Trimmed first; the default deck's name is stored as "", the same form load() reads back.
    choice.deck = deck == CardController::kDefaultDeck ? QString() : deck;
    const QString noteType = m_noteType->currentText().trimmed();
    choice.noteType = noteType == ownNoteType() ? QString() : noteType;
    choice.padBeforeMs = m_padBefore->value();
    choice.padAfterMs = m_padAfter->value();
    m_settings.setCardChoice(choice);
    m_settings.setClipFormat(m_clipFormat->currentData().toString());
}

void CardSettingsPage::showAnkiLists(const QStringList& decks, const QStringList& noteTypes) {
    // Anki's names are shown as they are: a combo box item is never markup.
    const QString deck = m_deck->currentText();
    const QString noteType = m_noteType->currentText();
    m_deck->clear();
    m_deck->addItems(decks);
    m_deck->setEditText(deck);
    m_noteType->clear();
    m_noteType->addItems(noteTypes);
    if (!noteTypes.contains(ownNoteType()))
        m_noteType->addItem(ownNoteType()); // made in Anki with the first card
    m_noteType->setEditText(noteType);
    // %n chooses the plural form from the number of decks; for example, 3 decks gives the form for
    // three.
    m_ankiMessage->setText(tr("已从 Anki 读到 %n 个牌组", nullptr, int(decks.size())));
}

} // namespace kb
