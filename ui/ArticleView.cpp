#include "ui/ArticleView.h"

#include "ui/BrowserPane.h"
#include "ui/PanelHeading.h"

#include <algorithm>

#include <QLabel>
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
    return m_articleStack;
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
}

void ArticleView::showArticle(const QString& path) {
    m_localAudio.clear();
    m_articleView->showFile(path);
}

void ArticleView::showLocalAudio(const QString& fileName, const QString& length) {
    m_localAudio = fileName;
    const QString lengthLine =
        length.isEmpty() ? tr("点击播放后显示时长") : tr("时长 %1").arg(length.toHtmlEscaped());
    m_articleView->showHtml(QStringLiteral("<html><head><meta charset=\"utf-8\"><title>%1</title></head>"
                                           "<body style=\"font-family: sans-serif; margin: 24px\">"
                                           "<h2>%1</h2><p>%2</p><p>%3</p></body></html>")
                                .arg(fileName.toHtmlEscaped(), tr("本地音频").toHtmlEscaped(), lengthLine));
}

void ArticleView::setLocalAudioLength(const QString& length) {
    if (!m_localAudio.isEmpty())
        showLocalAudio(m_localAudio, length);
}

void ArticleView::showNews(const QString& path) {
    m_newsView->showFile(path);
}

} // namespace kb
