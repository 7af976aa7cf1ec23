#pragma once

#include "ui/AppSettings.h"
#include "ui/CardController.h"

#include <QList>
#include <QObject>
#include <QString>

class QAction;
class QWidget;

namespace kb {

class MessagePresenter;
class SentenceController;

// What the learner does with sentences worth keeping: "发送到 Anki" (K) on the current one,
// "导出难句到 Anki…" (the starred sentences of this file, its branch of the course, or every
// file, as an .apkg) and "导出句子音频…" (the current sentence or the starred ones as files).
// It gathers the sentences; CardController makes the cards.
class CardActions : public QObject {
    Q_OBJECT
public:
    // Which starred sentences go.
    enum class Scope { CurrentSentence, ThisFile, ThisBranch, EveryFile };

    CardActions(SentenceController& sentences, AppSettings& settings, CardController& cards, QWidget& window,
                QObject* parent = nullptr);

    QAction* sendAction() const { return m_send; }
    QAction* exportDeckAction() const { return m_exportDeck; }
    QAction* exportClipsAction() const { return m_exportClips; }

    // The audio that plays and where it came from.
    void setSource(const QString& audioPath, const QString& title, const QString& coursePath);

    // Sentence index of the audio that plays to the running Anki; with cards going to a package
    // file instead, it is starred for the next export.
    void sendSentence(int index);
    // Starred sentences, as the hard sentences list has them, to the running Anki.
    void sendStarred(const QList<AppSettings::HardSentence>& stars);
    // The chosen starred sentences as an .apkg at path, or as clips in folder.
    void exportDeck(Scope scope, const QString& path);
    void exportClips(Scope scope, const QString& folder);

    // The sentences of scope, with all a card needs.
    QList<CardSentence> sentencesOf(Scope scope) const;

signals:
    // The learner asked to star sentence index (cards go to a package file).
    void starRequested(int index);
    void status(const QString& text);

private:
    CardSentence current(int index) const;
    CardSentence fromStar(const AppSettings::HardSentence& star) const;
    bool canCut(const AppSettings::HardSentence& star) const;
    void askForDeck();
    void askForClips();

    SentenceController& m_sentences;
    AppSettings& m_settings;
    CardController& m_cards;
    QWidget& m_window;
    QString m_audioPath;
    QString m_title;
    QString m_coursePath;
    QAction* m_send = nullptr;
    QAction* m_exportDeck = nullptr;
    QAction* m_exportClips = nullptr;
};

} // namespace kb
