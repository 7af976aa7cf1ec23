#pragma once

#include <QObject>
#include <QString>

class QStackedWidget;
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
    // A file of the learner's own in place of an article: its name, and its length once known.
    void showLocalAudio(const QString& fileName, const QString& length);
    // The length of the local file shown, when the player has found it; nothing otherwise.
    void setLocalAudioLength(const QString& length);

    // Marks the page's element with data-cue="number" (counted from 1) as the one being
    // spoken; 0 marks none.
    void showCue(int number);
    // A pane shown in the article's place while the text must stay hidden (dictation).
    void setCoverPane(QWidget* pane);
    void showCoverPane(bool show);

signals:
    // The learner clicked the page's element with data-cue="number".
    void cueClicked(int number);

private:
    QStackedWidget* m_articleStack = nullptr;
    BrowserPane* m_articleView = nullptr;
    QWidget* m_coverPane = nullptr;
    QWidget* m_news = nullptr;
    BrowserPane* m_newsView = nullptr;
    QString m_localAudio; // the file name shown, or "" while an article is shown
};

} // namespace kb
