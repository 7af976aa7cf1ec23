#include "ui/ArticleView.h"

#include "ui/BrowserPane.h"
#include "ui/PanelHeading.h"

#include <QLabel>
#include <QVBoxLayout>

namespace kb {

ArticleView::ArticleView(Launcher& launcher, QObject* parent)
    : QObject(parent) {
    setObjectName(QStringLiteral("articleViewer"));
    m_articleView = new BrowserPane(launcher);
    m_articleView->setObjectName(QStringLiteral("articleView"));
    m_articleView->setAccessibleName(tr("文章"));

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
    return m_articleView;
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
