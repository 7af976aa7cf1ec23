/*
 * Runs dictation over the current audio's transcript sentences, which SentenceController holds and
 * plays. A checkable action switches the mode on; setActive then moves to the current sentence, or
 * the first one, and plays it. Each checked answer is marked word by word with checkDictation,
 * shown as coloured HTML, and stored per audio path and sentence in AppSettings. The score line
 * sums the stored scores for the audio. The action is enabled only while the sentences carry a
 * transcript, and the mode is switched off when they stop having one.
 */
#include "ui/DictationPanel.h"

#include "ui/AppSettings.h"
#include "ui/DictationCheck.h"
#include "ui/PlainLabel.h"
#include "ui/SentenceController.h"

#include <algorithm>

#include <QAction>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace kb {

namespace {

constexpr int kMargin = 18;

// Every word is HTML-escaped before going into the rich-text result label, so brackets or
// ampersands in an answer show as typed; the colours match the legend built in the constructor.
QString markedHtml(const std::vector<MarkedWord>& marked) {
    QStringList parts;
    for (const MarkedWord& word : marked) {
        const QString written = word.written.toHtmlEscaped();
        const QString expected = word.expected.toHtmlEscaped();
        switch (word.kind) {
        case MarkedWord::Kind::Right:
            parts << QStringLiteral("<span style=\"color:#1d7a3a\">%1</span>").arg(written);
            break;
        case MarkedWord::Kind::Wrong:
            parts << QStringLiteral(
                         "<s style=\"color:#c0392b\">%1</s>&nbsp;<b style=\"color:#1d7a3a\">%2</b>")
                         .arg(written, expected);
            break;
        case MarkedWord::Kind::Missed:
            parts << QStringLiteral("<b style=\"color:#d35400\">[%1]</b>").arg(expected);
            break;
        case MarkedWord::Kind::Extra:
            parts << QStringLiteral("<s style=\"color:#8a8a8a\">%1</s>").arg(written);
            break;
        }
    }
    return parts.join(u' ');
}

} // namespace

DictationPanel::DictationPanel(SentenceController& sentences, AppSettings& settings, QWidget* parent)
    : QWidget(parent)
    , m_sentences(sentences)
    , m_settings(settings) {
    setObjectName(QStringLiteral("dictationPanel"));
    m_mode = new QAction(tr("听写模式"), this);
    m_mode->setObjectName(QStringLiteral("actionDictation"));
    m_mode->setCheckable(true);
    // It is enabled by the sentencesChanged handler below once there is a transcript.
    m_mode->setEnabled(false);
    m_mode->setToolTip(tr("隐藏原文，逐句听写（文章需带有原文字幕）"));
    connect(m_mode, &QAction::toggled, this, &DictationPanel::setActive);

    m_heading = plainLabel(this);
    m_heading->setObjectName(QStringLiteral("dictationHeading"));
    QFont bold = m_heading->font();
    bold.setBold(true);
    bold.setPointSizeF(bold.pointSizeF() * 1.2);
    m_heading->setFont(bold);
    m_answer = new QLineEdit(this);
    m_answer->setObjectName(QStringLiteral("dictationAnswer"));
    m_answer->setAccessibleName(tr("听写答案"));
    m_answer->setPlaceholderText(tr("写下听到的句子，回车检查；空行回车重听"));
    m_answer->installEventFilter(this);
    // Enter checks the answer; on an empty line, check replays the sentence instead.
    connect(m_answer, &QLineEdit::returnPressed, this, &DictationPanel::check);
    m_result = new QLabel(this);
    m_result->setObjectName(QStringLiteral("dictationResult"));
    m_result->setTextFormat(Qt::RichText);
    m_result->setWordWrap(true);
    m_result->setTextInteractionFlags(Qt::TextSelectableByMouse);
    m_transcript = plainLabel(this);
    m_transcript->setObjectName(QStringLiteral("dictationTranscript"));
    m_transcript->setWordWrap(true);
    m_transcript->setTextInteractionFlags(Qt::TextSelectableByMouse);
    m_score = plainLabel(this);
    m_score->setObjectName(QStringLiteral("dictationScore"));
    auto* legend = new QLabel(tr("<span style=\"color:#1d7a3a\">绿色</span>：写对　"
                                 "<s style=\"color:#c0392b\">删除线</s> <b style=\"color:#1d7a3a\">粗体</b>："
                                 "写错与原词　<b style=\"color:#d35400\">[方括号]</b>：漏写　"
                                 "<s style=\"color:#8a8a8a\">灰色</s>：多写"),
                              this);
    legend->setObjectName(QStringLiteral("dictationLegend"));
    legend->setWordWrap(true);

    auto* replay = new QPushButton(tr("重听"), this);
    replay->setObjectName(QStringLiteral("dictationReplay"));
    replay->setToolTip(tr("再听一遍本句（空行回车）"));
    auto* previous = new QPushButton(tr("上一句"), this);
    previous->setObjectName(QStringLiteral("dictationPrevious"));
    previous->setToolTip(tr("上一句 (↑)"));
    auto* next = new QPushButton(tr("下一句"), this);
    next->setObjectName(QStringLiteral("dictationNext"));
    next->setToolTip(tr("下一句 (↓)"));
    // Tab-only focus keeps a click on a button from taking focus away from the answer field, so
    // typing and Enter keep going there.
    for (QPushButton* b : {replay, previous, next})
        b->setFocusPolicy(Qt::TabFocus);
    connect(replay, &QPushButton::clicked, this, [this] { m_sentences.playSentenceOnce(m_index); });
    connect(previous, &QPushButton::clicked, this, [this] { goTo(m_index - 1); });
    connect(next, &QPushButton::clicked, this, [this] { goTo(m_index + 1); });

    auto* buttons = new QHBoxLayout;
    buttons->addWidget(replay);
    buttons->addStretch(1);
    buttons->addWidget(previous);
    buttons->addWidget(next);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(kMargin, kMargin, kMargin, kMargin);
    column->addWidget(m_heading);
    column->addWidget(m_answer);
    column->addLayout(buttons);
    column->addSpacing(kMargin);
    column->addWidget(m_result);
    column->addWidget(m_transcript);
    column->addStretch(1);
    column->addWidget(legend);
    column->addWidget(m_score);

    connect(&m_sentences, &SentenceController::sentencesChanged, this, [this] {
        // Dictation needs the transcript's words: without them it ends.
        if (!m_sentences.hasTranscript())
            m_mode->setChecked(false);
        m_mode->setEnabled(m_sentences.hasTranscript());
        showScore();
    });
}

void DictationPanel::setAudio(const QString& audioPath) {
    m_audioPath = audioPath;
    // A new audio starts from its first sentence, and the score line switches to that audio's
    // stored scores.
    m_index = 0;
    showScore();
}

void DictationPanel::setActive(bool active) {
    emit activeChanged(active);
    if (!active)
        return;
    // A current index below 0 is raised to the first sentence.
    goTo(std::max(m_sentences.currentIndex(), 0));
    m_answer->setFocus();
}

void DictationPanel::goTo(int index) {
    const int count = int(m_sentences.cues().size());
    if (count == 0)
        return;
    // Steps past either end stop there: Up on sentence 0 stays on sentence 0 and replays it.
    m_index = std::clamp(index, 0, count - 1);
    QString heading = tr("听写：第 %1 / %2 句").arg(m_index + 1).arg(count);
    // A draft's words are the recogniser's guesses, not an answer key.
    if (m_sentences.isDraft())
        heading += QStringLiteral("  ") + tr("（机器转写，原文可能有误）");
    m_heading->setText(heading);
    // Clearing the answer, the marks and the transcript keeps the new sentence's text hidden until
    // it is checked.
    m_answer->clear();
    m_result->clear();
    m_transcript->clear();
    m_sentences.playSentenceOnce(m_index);
}

void DictationPanel::check() {
    const QString answer = m_answer->text().trimmed();
    // An empty line means listen again; an index past the cues also just replays.
    if (answer.isEmpty() || std::size_t(m_index) >= m_sentences.cues().size()) {
        m_sentences.playSentenceOnce(m_index);
        return;
    }
    // The cue text is read as UTF-8.
    const QString expected = QString::fromStdString(m_sentences.cues()[std::size_t(m_index)].text);
    const std::vector<MarkedWord> marked = checkDictation(expected, answer);
    m_result->setText(markedHtml(marked));
    m_transcript->setText(expected);
    // Kept for the sentence's card, which shows the answer with its marks.
    m_settings.setDictationAnswer(m_audioPath, m_index, answer);
    // A sentence with no words, such as punctuation only, gives total 0: the answer is still kept,
    // but no score is stored or emitted.
    if (const int total = expectedWords(marked); total > 0) {
        m_settings.setDictationScore(m_audioPath, m_index, {rightWords(marked), total});
        emit answerScored(m_index, rightWords(marked), total);
    }
    m_answer->clear();
    showScore();
}

void DictationPanel::showScore() {
    int right = 0;
    int total = 0;
    // The map holds at most one score per sentence index, so its size is the number of sentences
    // dictated; for example, scores of 3/4 and 5/5 show 8 / 9 words and 2 sentences.
    const QMap<int, AppSettings::WordScore> scores = m_settings.dictationScores(m_audioPath);
    for (const AppSettings::WordScore& score : scores) {
        right += score.right;
        total += score.total;
    }
    m_score->setText(tr("本篇得分：%1 / %2 词，已听写 %3 / %4 句")
                         .arg(right)
                         .arg(total)
                         .arg(scores.size())
                         .arg(m_sentences.cues().size()));
}

bool DictationPanel::eventFilter(QObject* watched, QEvent* event) {
    if (watched == m_answer && event->type() == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent*>(event)->key();
        // Up and Down are taken before the line edit sees them and move to the previous or next
        // sentence.
        if (key == Qt::Key_Up || key == Qt::Key_Down) {
            goTo(m_index + (key == Qt::Key_Up ? -1 : 1));
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}

} // namespace kb
