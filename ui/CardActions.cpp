/*
 * Turns the learner's choices into lists of CardSentence and hands them to CardController, which
 * does the cutting, sending and writing. setSource must be called whenever the playing audio
 * changes, since current(), fromStar() and the scopes compare stars against that path. A sentence
 * of the playing file is built from SentenceController's live sentence and cue lists; a star of
 * another file is built from what the star kept. The three actions either act at once (K) or first
 * ask for a scope and a destination, then call the public send and export methods.
 */
#include "ui/CardActions.h"

#include "content/Transcript.h"
#include "ui/SentenceController.h"

#include <QAction>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QInputDialog>
#include <QWidget>

namespace kb {

CardActions::CardActions(SentenceController& sentences, AppSettings& settings, CardController& cards,
                         QWidget& window, QObject* parent)
    : QObject(parent)
    , m_sentences(sentences)
    , m_settings(settings)
    , m_cards(cards)
    , m_window(window) {
    setObjectName(QStringLiteral("cardActions"));
    m_send = new QAction(tr("发送到 Anki"), this);
    m_send->setObjectName(QStringLiteral("actionSendToAnki"));
    m_send->setShortcut(Qt::Key_K);
    m_send->setToolTip(tr("把当前句子做成 Anki 卡片"));
    // K sends the sentence the controller targets now; sendSentence turns away -1 and out-of-range
    // indexes with a status.
    connect(m_send, &QAction::triggered, this, [this] { sendSentence(m_sentences.targetIndex()); });
    m_exportDeck = new QAction(tr("导出难句到 Anki…"), this);
    m_exportDeck->setObjectName(QStringLiteral("actionExportDeck"));
    connect(m_exportDeck, &QAction::triggered, this, &CardActions::askForDeck);
    m_exportClips = new QAction(tr("导出句子音频…"), this);
    m_exportClips->setObjectName(QStringLiteral("actionExportClips"));
    connect(m_exportClips, &QAction::triggered, this, &CardActions::askForClips);
    // Every note Anki accepted or already had is recorded by file and sentence index, so the
    // settings know which sentences went.
    connect(&cards, &CardController::sentToAnki, this,
            [this](const QString& audioPath, int index) { m_settings.setSentToAnki(audioPath, index); });
}

void CardActions::setSource(const QString& audioPath, const QString& title, const QString& coursePath) {
    // An empty path means nothing plays: sendSentence and the current-sentence scope then refuse.
    m_audioPath = audioPath;
    m_title = title;
    m_coursePath = coursePath;
}

CardSentence CardActions::current(int index) const {
    // index must lie within the sentence list; the cues may be fewer, so text and translation stay
    // empty past their end.
    const Sentence& s = m_sentences.sentences()[std::size_t(index)];
    CardSentence sentence;
    sentence.audioPath = m_audioPath;
    sentence.index = index;
    sentence.startMs = s.startMs;
    sentence.endMs = s.endMs;
    if (std::size_t(index) < m_sentences.cues().size()) {
        const Cue& cue = m_sentences.cues()[std::size_t(index)];
        sentence.text = QString::fromStdString(cue.text).replace(u'\n', u' ');
        sentence.translation = QString::fromStdString(cue.secondLine).replace(u'\n', u' ');
    }
    // A source without a title is named by its file, e.g. /x/lesson 3.mp3 gives lesson 3.
    sentence.title = m_title.isEmpty() ? QFileInfo(m_audioPath).completeBaseName() : m_title;
    sentence.coursePath = m_coursePath;
    // The learner's dictation answer for this sentence, empty where none was kept; CardController
    // marks it against the text.
    sentence.answer = m_settings.dictationAnswers(m_audioPath).value(index);
    return sentence;
}

// A star from before times were kept with them, or of a file that is gone, has no clip.
bool CardActions::canCut(const AppSettings::HardSentence& star) const {
    // Bounds that enclose no time still pass for the playing file, because fromStar can take that
    // file's live bounds instead.
    return (star.endMs > star.startMs || star.audioPath == m_audioPath) && QFileInfo::exists(star.audioPath);
}

CardSentence CardActions::fromStar(const AppSettings::HardSentence& star) const {
    // The file that plays has its sentences as they are now, bounds moved since included.
    if (star.audioPath == m_audioPath && star.index >= 0 &&
        std::size_t(star.index) < m_sentences.sentences().size())
        return current(star.index);
    CardSentence sentence;
    sentence.audioPath = star.audioPath;
    sentence.index = star.index;
    sentence.startMs = star.startMs;
    sentence.endMs = star.endMs;
    // A star keeps the text as the list shows it: the translation on a line of its own.
    sentence.text = star.text.section(u'\n', 0, 0);
    // section(u'\n', 1) keeps everything after the first line, so Hello\nBonjour gives text Hello
    // and translation Bonjour, and a one-line star gives no translation.
    sentence.translation = star.text.section(u'\n', 1);
    sentence.title = star.title.isEmpty() ? QFileInfo(star.audioPath).completeBaseName() : star.title;
    sentence.coursePath = star.coursePath;
    sentence.answer = m_settings.dictationAnswers(star.audioPath).value(star.index);
    return sentence;
}

QList<CardSentence> CardActions::sentencesOf(Scope scope) const {
    QList<CardSentence> chosen;
    if (scope == Scope::CurrentSentence) {
        if (const int index = m_sentences.targetIndex(); index >= 0 && !m_audioPath.isEmpty())
            chosen << current(index);
        return chosen;
    }
    for (const AppSettings::HardSentence& star : m_settings.allHardSentences()) {
        if (!canCut(star))
            continue;
        const bool inFile = star.audioPath == m_audioPath;
        // Without a course path for the playing audio, the branch shrinks to this file.
        const bool inBranch = m_coursePath.isEmpty() ? inFile : star.coursePath == m_coursePath;
        // Stars that cannot be cut are dropped before the scope test, so the result keeps
        // allHardSentences' order minus those.
        if (scope == Scope::EveryFile || (scope == Scope::ThisFile && inFile) ||
            (scope == Scope::ThisBranch && inBranch))
            chosen << fromStar(star);
    }
    return chosen;
}

void CardActions::sendSentence(int index) {
    if (index < 0 || std::size_t(index) >= m_sentences.sentences().size() || m_audioPath.isEmpty()) {
        emit status(tr("没有可发送的句子"));
        return;
    }
    // With cards going to a package file, the sentence is starred through starRequested instead of
    // being sent now.
    if (m_settings.cardChoice().destination == AppSettings::CardChoice::Destination::PackageFile) {
        emit starRequested(index);
        emit status(tr("已加入难句本，可用“导出难句到 Anki…”导出"));
        return;
    }
    m_cards.send({current(index)});
}

void CardActions::sendStarred(const QList<AppSettings::HardSentence>& stars) {
    QList<CardSentence> sentences;
    for (const AppSettings::HardSentence& star : stars)
        if (canCut(star))
            sentences << fromStar(star);
    if (sentences.isEmpty())
        emit status(tr("没有可发送的句子"));
    else
        m_cards.send(sentences);
}

void CardActions::exportDeck(Scope scope, const QString& path) {
    const QList<CardSentence> sentences = sentencesOf(scope);
    if (sentences.isEmpty()) {
        emit status(tr("没有可导出的难句"));
        return;
    }
    // The package takes the chosen deck; CardController falls back to its default deck when that
    // is empty.
    m_cards.exportPackage(sentences, path, m_settings.cardChoice().deck);
}

void CardActions::exportClips(Scope scope, const QString& folder) {
    const QList<CardSentence> sentences = sentencesOf(scope);
    if (sentences.isEmpty()) {
        emit status(tr("没有可导出的句子"));
        return;
    }
    m_cards.exportClips(sentences, folder);
}

void CardActions::askForDeck() {
    const QStringList scopes = {tr("本文件的难句"), tr("本课程分支的难句"), tr("全部难句")};
    bool ok = false;
    const QString scope =
        QInputDialog::getItem(&m_window, tr("导出难句到 Anki"), tr("导出哪些难句："), scopes, 0, false, &ok);
    if (!ok)
        return;
    const QString path = QFileDialog::getSaveFileName(
        &m_window, tr("导出难句到 Anki"), QDir::home().filePath(QStringLiteral("kestrin-box.apkg")),
        tr("Anki 卡片包 (*.apkg)"));
    if (path.isEmpty())
        return;
    // byChoice is read in the order of scopes; getItem is not editable, so the returned text is
    // always one of them.
    const Scope byChoice[] = {Scope::ThisFile, Scope::ThisBranch, Scope::EveryFile};
    exportDeck(byChoice[scopes.indexOf(scope)],
               path.endsWith(QLatin1String(".apkg")) ? path : path + ".apkg");
}

void CardActions::askForClips() {
    const QStringList scopes = {tr("当前句子"), tr("本文件的难句"), tr("全部难句")};
    bool ok = false;
    const QString scope =
        QInputDialog::getItem(&m_window, tr("导出句子音频"), tr("导出哪些句子："), scopes, 0, false, &ok);
    if (!ok)
        return;
    const QString folder =
        QFileDialog::getExistingDirectory(&m_window, tr("导出句子音频到"), QDir::homePath());
    if (folder.isEmpty())
        return;
    const Scope byChoice[] = {Scope::CurrentSentence, Scope::ThisFile, Scope::EveryFile};
    // Here the current-sentence scope takes the place of the branch scope the deck dialog offers.
    exportClips(byChoice[scopes.indexOf(scope)], folder);
}

} // namespace kb
