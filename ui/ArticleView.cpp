#include "ui/ArticleView.h"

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
            const el = number > 0 ? document.querySelector('[data-cue="' + number + '"]') : null;
            if (el) {
                el.classList.add('kb-current-cue');
                el.scrollIntoView({block: 'nearest'});
            }
        }
    };
    document.addEventListener('click', function (event) {
        const el = event.target && event.target.closest ? event.target.closest('[data-cue]') : null;
        const number = el ? parseInt(el.getAttribute('data-cue'), 10) : 0;
        if (number > 0)
            console.info('kestrin-box:cue:' + number);
    });
})();
)";

const QString kCueMessage = QStringLiteral("cue:");
// The list's part of the width until the learner moves the splitter.
constexpr double kListShare = 0.4;

} // namespace

ArticleView::ArticleView(Launcher& launcher, QObject* parent)
    : QObject(parent) {
    setObjectName(QStringLiteral("articleViewer"));
    m_articleView = new BrowserPane(launcher);
    m_articleView->setObjectName(QStringLiteral("articleView"));
    m_articleView->setAccessibleName(tr("文章"));
    m_articleView->addProgramScript(QStringLiteral("cues"), QString::fromLatin1(kCueScript));
    connect(m_articleView, &BrowserPane::programMessage, this, [this](const QString& text) {
        bool ok = false;
        const int number = text.startsWith(kCueMessage) ? text.mid(kCueMessage.size()).toInt(&ok) : 0;
        if (ok && number > 0)
            emit cueClicked(number);
    });
    m_articleStack = new QStackedWidget;
    m_articleStack->setObjectName(QStringLiteral("articleStack"));
    m_articleStack->addWidget(m_articleView);
    m_splitter = new QSplitter(Qt::Horizontal);
    m_splitter->setObjectName(QStringLiteral("articleSplitter"));
    m_splitter->setChildrenCollapsible(false);
    m_splitter->addWidget(m_articleStack);
    connect(m_splitter, &QSplitter::splitterMoved, this, [this] {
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
    m_articleView->runProgramScript(
        QStringLiteral("window.kestrinCues && window.kestrinCues.show(%1);").arg(std::max(number, 0)));
}

void ArticleView::setCoverPane(QWidget* pane) {
    m_coverPane = pane;
    m_articleStack->addWidget(pane);
}

void ArticleView::showCoverPane(bool show) {
    m_articleStack->setCurrentWidget(show && m_coverPane ? m_coverPane : m_articleView);
    arrange();
}

void ArticleView::setTranscriptPanel(TranscriptPanel* panel) {
    m_transcript = panel;
    m_splitter->addWidget(panel);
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
    if (!m_transcript)
        return;
    const bool covered = m_coverPane && m_articleStack->currentWidget() == m_coverPane;
    const bool local = !m_localAudio.isEmpty();
    const bool pageShown = covered || !local;
    const bool listShown = !covered && (local || m_transcriptBeside);
    const bool sideBySide = !m_articleStack->isHidden() && !m_transcript->isHidden();
    m_articleStack->setVisible(pageShown);
    m_transcript->setVisible(listShown);
    // Whenever the two come together they share the width as the learner last left it.
    if (pageShown && listShown && !sideBySide &&
        (m_splitState.isEmpty() || !m_splitter->restoreState(m_splitState))) {
        const int width = m_splitter->width() - m_splitter->handleWidth();
        const int listWidth = int(width * kListShare);
        m_splitter->setSizes({width - listWidth, listWidth});
    }
}

void ArticleView::showArticle(const QString& path) {
    m_localAudio.clear();
    if (m_transcript)
        m_transcript->setCaption({});
    m_articleView->showFile(path);
    arrange();
}

void ArticleView::showLocalAudio(const QString& fileName, const QString& length) {
    m_localAudio = fileName;
    const QString lengthLine = length.isEmpty() ? tr("点击播放后显示时长") : tr("时长 %1").arg(length);
    if (m_transcript)
        m_transcript->setCaption(QStringLiteral("%1\n%2  %3").arg(fileName, tr("本地音频"), lengthLine));
    arrange();
}

void ArticleView::setLocalAudioLength(const QString& length) {
    if (!m_localAudio.isEmpty())
        showLocalAudio(m_localAudio, length);
}

void ArticleView::showNews(const QString& path) {
    m_newsView->showFile(path);
}

} // namespace kb
