#pragma once

#include <QObject>
#include <QString>

class QWidget;

namespace kb {

class BrowserPane;
class Launcher;

// The two page panes: the article on the left, and the news under the catalogue with its
// heading. They sit apart in the window, so this hands out two widgets for it to place.
class ArticleView : public QObject {
    Q_OBJECT
public:
    ArticleView(Launcher& launcher, QObject* parent = nullptr);
    ~ArticleView() override;

    QWidget* articleWidget() const;
    QWidget* newsWidget() const { return m_news; }

    void showArticle(const QString& path);
    void showNews(const QString& path);

private:
    BrowserPane* m_articleView = nullptr;
    QWidget* m_news = nullptr;
    BrowserPane* m_newsView = nullptr;
};

} // namespace kb
