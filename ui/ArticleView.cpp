/*
 * Builds and arranges the article area: a browser pane for the page, stacked with an optional
 * cover pane, and a transcript panel beside them in a splitter, plus a separate news panel. A
 * script installed in the page marks the cue being spoken and reports clicks on sentences; those
 * reports come back as program messages and are re-emitted as cueClicked. The same script reads
 * the page's text, whose sentences are numbered and emitted through pageSentencesRead. Whether the
 * page, the list or both show depends on the cover pane, on local audio being set, and on the
 * transcript-beside choice, all of which arrange resolves.
 */
#include "ui/ArticleView.h"

#include "content/SentenceSplitter.h"
#include "ui/BrowserPane.h"
#include "ui/PanelHeading.h"
#include "ui/TranscriptPanel.h"

#include <algorithm>

#include <QLabel>
#include <QSplitter>
#include <QStackedWidget>
#include <QVBoxLayout>

namespace kb {

namespace {

// The page's sentences: the program marks the one being spoken with a class the page may
// style, and reports clicks on them. Runs in the program's world; the page's scripts stay off.
const char* const kCueScript = R"(
(function () {
    if (window.kestrinCues)
        return;
    window.kestrinCues = {
        show: function (number) {
            for (const el of document.querySelectorAll('.kb-current-cue'))
                el.classList.remove('kb-current-cue');
            const el = number > 0 ? document.querySelector('[data-cue="' + number + '"], [data-kb-cues~="' +
                                                           number + '"]') : null;
            if (el) {
                el.classList.add('kb-current-cue');
                el.scrollIntoView({block: 'nearest'});
            }
        },
        // The page's own text: its numbered sentences, or else its innermost text blocks.
        read: function () {
            const marked = [];
            for (const el of document.querySelectorAll('[data-cue]')) {
                const number = parseInt(el.getAttribute('data-cue'), 10);
                if (number > 0)
                    marked.push([number, el.textContent]);
            }
            if (marked.length) {
                marked.sort(function (a, b) { return a[0] - b[0]; });
                return {marked: marked.map(function (m) { return m[1]; })};
            }
            const blocks = [];
            const kinds = 'h1,h2,h3,h4,p,li,blockquote,dd,td';
            for (const el of document.querySelectorAll(kinds)) {
                if (el.querySelector(kinds))
                    continue;
                el.setAttribute('data-kb-block', blocks.length);
                blocks.push(el.innerText);
            }
            return {blocks: blocks};
        },
        // Tells each block which sentences it holds: [[block, first, count], ...].
        number: function (ranges) {
            for (const range of ranges) {
                const el = document.querySelector('[data-kb-block="' + range[0] + '"]');
                const numbers = [];
                for (let n = range[1]; n < range[1] + range[2]; ++n)
                    numbers.push(n);
                if (el)
                    el.setAttribute('data-kb-cues', numbers.join(' '));
            }
        }
    };
    document.addEventListener('click', function (event) {
        const el = event.target && event.target.closest ? event.target.closest('[data-cue], [data-kb-cues]')
                                                        : null;
        const number = !el ? 0 : el.hasAttribute('data-cue') ? parseInt(el.getAttribute('data-cue'), 10)
                                                             : parseInt(el.getAttribute('data-kb-cues'), 10);
        if (number > 0)
            console.info('kestrin-box:cue:' + number);
    });
})();
)";

const QString kCueMessage = QStringLiteral("cue:");
// What is read of a page at most: enough for any article, little enough for any page.
constexpr qsizetype kMaxPageBlocks = 5000;
// Counted across all texts of one page by the clean lambda in readPageSentences.
constexpr qsizetype kMaxPageCharacters = 1024 * 1024;
// The list's part of the width until the learner moves the splitter.
constexpr double kListShare = 0.4;

} // namespace

ArticleView::ArticleView(Launcher& launcher, QObject* parent)
    : QObject(parent) {
    setObjectName(QStringLiteral("articleViewer"));
    m_articleView = new BrowserPane(launcher);
    m_articleView->setObjectName(QStringLiteral("articleView"));
    m_articleView->setAccessibleName(tr("文章"));
    // Registered under the name cues. showCue and readPageSentences call into window.kestrinCues,
    // and the script returns early if that object already exists.
    m_articleView->addProgramScript(QStringLiteral("cues"), QString::fromLatin1(kCueScript));
    // Sentences are read after each successful load, but not while local audio is shown;
    // readPageSentences checks the same condition again when the answer arrives.
    connect(m_articleView, &QWebEngineView::loadFinished, this, [this](bool ok) {
        if (ok && m_localAudio.isEmpty())
            readPageSentences();
    });
    connect(m_articleView, &BrowserPane::programMessage, this, [this](const QString& text) {
        bool ok = false;
        // Only cue: followed by a positive integer counts, so cue:12 gives cueClicked(12);
        // anything else is ignored.
        const int number = text.startsWith(kCueMessage) ? text.mid(kCueMessage.size()).toInt(&ok) : 0;
        if (ok && number > 0)
            emit cueClicked(number);
    });
    m_articleStack = new QStackedWidget;
    m_articleStack->setObjectName(QStringLiteral("articleStack"));
    m_articleStack->addWidget(m_articleView);
    m_splitter = new QSplitter(Qt::Horizontal);
    m_splitter->setObjectName(QStringLiteral("articleSplitter"));
    // Neither side can be dragged down to nothing.
    m_splitter->setChildrenCollapsible(false);
    m_splitter->addWidget(m_articleStack);
    connect(m_splitter, &QSplitter::splitterMoved, this, [this] {
        // Kept so arrange can restore it when both sides next appear, and emitted so the caller
        // can store it.
        m_splitState = m_splitter->saveState();
        emit splitChanged(m_splitState);
    });

    m_news = new QWidget;
    m_news->setObjectName(QStringLiteral("newsPanel"));
    QLabel* heading = panelHeading(tr("澜雀快讯"), m_news);
    heading->setObjectName(QStringLiteral("newsHeading"));
    m_newsView = new BrowserPane(launcher, m_news);
    m_newsView->setObjectName(QStringLiteral("newsView"));
    m_newsView->setAccessibleName(tr("澜雀快讯"));
    auto* column = new QVBoxLayout(m_news);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(1);
    column->addWidget(heading);
    column->addWidget(m_newsView, 1);
}

// The window owns the widgets once it has placed them.
ArticleView::~ArticleView() = default;

QWidget* ArticleView::articleWidget() const {
    return m_splitter;
}

void ArticleView::showCue(int number) {
    // Negative numbers become 0, which the script treats as clearing the mark. The guard makes the
    // call do nothing before the script is present.
    m_articleView->runProgramScript(
        QStringLiteral("window.kestrinCues && window.kestrinCues.show(%1);").arg(std::max(number, 0)));
}

void ArticleView::setCoverPane(QWidget* pane) {
    m_coverPane = pane;
    m_articleStack->addWidget(pane);
}

void ArticleView::showCoverPane(bool show) {
    // Without a cover pane, a request to show it falls back to the page.
    m_articleStack->setCurrentWidget(show && m_coverPane ? m_coverPane : m_articleView);
    arrange();
}

void ArticleView::setTranscriptPanel(TranscriptPanel* panel) {
    m_transcript = panel;
    m_splitter->addWidget(panel);
    // Starts hidden; arrange decides when it shows.
    panel->hide();
    arrange();
}

void ArticleView::setTranscriptBeside(bool show) {
    m_transcriptBeside = show;
    arrange();
}

void ArticleView::setSplitState(const QByteArray& state) {
    m_splitState = state;
}

void ArticleView::arrange() {
    // Nothing to arrange until the transcript panel has been set.
    if (!m_transcript)
        return;
    const bool covered = m_coverPane && m_articleStack->currentWidget() == m_coverPane;
    const bool local = !m_localAudio.isEmpty();
    // Covered shows the page only; local audio shows the list only; otherwise the page shows, with
    // the list beside it when m_transcriptBeside is set.
    const bool pageShown = covered || !local;
    const bool listShown = !covered && (local || m_transcriptBeside);
    // Taken before the visibility changes, so sizes are set only when both sides newly come
    // together, not on every call.
    const bool sideBySide = !m_articleStack->isHidden() && !m_transcript->isHidden();
    m_articleStack->setVisible(pageShown);
    m_transcript->setVisible(listShown);
    // Whenever the two come together they share the width as the learner last left it.
    if (pageShown && listShown && !sideBySide &&
        (m_splitState.isEmpty() || !m_splitter->restoreState(m_splitState))) {
        // Default share when no state is saved or it fails to restore: 1000 px with a 6 px handle
        // gives 994, so the list gets 397 and the page 597.
        const int width = m_splitter->width() - m_splitter->handleWidth();
        const int listWidth = int(width * kListShare);
        m_splitter->setSizes({width - listWidth, listWidth});
    }
}

void ArticleView::readPageSentences() {
    // Compared with the file shown when the answer arrives, so an answer for a page that has since
    // been replaced is dropped.
    const QString shown = m_articleView->currentFile();
    m_articleView->runProgramScript(
        QStringLiteral("window.kestrinCues ? window.kestrinCues.read() : null;"),
        [this, shown](const QVariant& v) {
            // A page that goes away (the window closing) answers with nothing, while its view
            // is being torn down: nothing may be asked of the view then.
            if (!v.isValid() || shown != m_articleView->currentFile() || !m_localAudio.isEmpty())
                return;
            const QVariantMap page = v.toMap();
            QStringList sentences;
            qsizetype characters = 0;
            const auto clean = [&characters](const QVariant& text) {
                // Each text is cut to what is left of the character budget, so once the budget is
                // used up, later texts come out empty. The count uses the length before
                // simplifying.
                QString kept = text.toString().left(std::max<qsizetype>(kMaxPageCharacters - characters, 0));
                characters += kept.size();
                return kept.simplified();
            };
            if (const QVariantList marked = page.value(QStringLiteral("marked")).toList();
                !marked.isEmpty()) {
                // A page that numbers its own sentences is used as it is, capped at
                // kMaxPageBlocks, and needs no numbers sent back.
                for (const QVariant& text : marked.mid(0, kMaxPageBlocks))
                    sentences << clean(text);
                emit pageSentencesRead(sentences);
                return;
            }
            // Only the English blocks: a translation beside them is not in the audio.
            // Each block is told its sentences' numbers, so the page marks and plays them.
            QStringList ranges;
            const QVariantList blocks = page.value(QStringLiteral("blocks")).toList().mid(0, kMaxPageBlocks);
            for (qsizetype block = 0; block < blocks.size(); ++block) {
                const std::string text = clean(blocks[block]).toStdString();
                // first is the 1-based number of this block's first sentence. A block gets a range
                // only if it added one, so a block adding sentences 4 and 5 gives [block,4,2].
                const qsizetype first = sentences.size() + 1;
                for (const std::string& sentence : splitSentences(text))
                    if (isLatinText(sentence))
                        sentences << QString::fromStdString(sentence);
                if (sentences.size() >= first)
                    ranges << QStringLiteral("[%1,%2,%3]")
                                  .arg(block)
                                  .arg(first)
                                  .arg(sentences.size() - first + 1);
            }
            // The ranges go back to the page so each block carries data-kb-cues, which show and
            // click handling look for.
            m_articleView->runProgramScript(
                QStringLiteral("window.kestrinCues && window.kestrinCues.number([%1]);")
                    .arg(ranges.join(u',')));
            emit pageSentencesRead(sentences);
        });
}

void ArticleView::showArticle(const QString& path) {
    // Cleared first so the list never shows the previous article's sentences while the new page
    // loads.
    m_localAudio.clear();
    emit pageSentencesRead({});
    if (m_transcript)
        m_transcript->setCaption({});
    m_articleView->showFile(path);
    arrange();
}

void ArticleView::showLocalAudio(const QString& fileName, const QString& length) {
    // The sentence list is cleared only on the switch from a page to local audio, not on a later
    // length update.
    if (m_localAudio.isEmpty())
        emit pageSentencesRead({});
    m_localAudio = fileName;
    const QString lengthLine = length.isEmpty() ? tr("点击播放后显示时长") : tr("时长 %1").arg(length);
    if (m_transcript)
        m_transcript->setCaption(QStringLiteral("%1\n%2  %3").arg(fileName, tr("本地音频"), lengthLine));
    arrange();
}

void ArticleView::setLocalAudioLength(const QString& length) {
    // Applies only while local audio is shown, and reruns showLocalAudio to rewrite the caption
    // with the length.
    if (!m_localAudio.isEmpty())
        showLocalAudio(m_localAudio, length);
}

void ArticleView::showNews(const QString& path) {
    m_newsView->showFile(path);
}

} // namespace kb
