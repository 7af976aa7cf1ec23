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
    m_articleView->setAccessibleName(QStringLiteral("文章"));

    m_news = new QWidget;
    m_news->setObjectName(QStringLiteral("newsPanel"));
    QLabel* heading = panelHeading(QStringLiteral("澜雀快讯"), m_news);
    heading->setObjectName(QStringLiteral("newsHeading"));
    m_newsView = new BrowserPane(launcher, m_news);
    m_newsView->setObjectName(QStringLiteral("newsView"));
    m_newsView->setAccessibleName(QStringLiteral("澜雀快讯"));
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
    m_articleView->showFile(path);
}

void ArticleView::showNews(const QString& path) {
    m_newsView->showFile(path);
}

} // namespace kb
