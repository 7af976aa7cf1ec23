#pragma once

#include <QByteArray>
#include <QObject>
#include <QString>

class QSplitter;
class QStackedWidget;
class QWidget;

namespace kb {

class BrowserPane;
class Launcher;
class TranscriptPanel;

// The two page panes: the article on the left, and the news under the catalogue with its
// heading. They sit apart in the window, so this hands out two widgets for it to place. The
// sentence list sits beside the article, or takes its place for a file of the learner's own.
class ArticleView : public QObject {
    Q_OBJECT
public:
    ArticleView(Launcher& launcher, QObject* parent = nullptr);
    ~ArticleView() override;

    QWidget* articleWidget() const;
    QWidget* newsWidget() const { return m_news; }

    void showArticle(const QString& path);
    void showNews(const QString& path);
    // A file of the learner's own in place of an article: the sentence list, headed by the
    // file's name and its length once known.
    void showLocalAudio(const QString& fileName, const QString& length);
    // The length of the local file shown, when the player has found it; nothing otherwise.
    void setLocalAudioLength(const QString& length);

    // Marks the page's element with data-cue="number" (counted from 1) as the one being
    // spoken; 0 marks none.
    void showCue(int number);
    // A pane shown in the article's place while the text must stay hidden (dictation); the
    // sentence list goes too.
    void setCoverPane(QWidget* pane);
    void showCoverPane(bool show);

    void setTranscriptPanel(TranscriptPanel* panel);
    // Whether the list is shown beside an article (it always is for a local file).
    void setTranscriptBeside(bool show);
    // How the page and the list share the width (QSplitter state); the learner's changes come
    // back through splitChanged.
    void setSplitState(const QByteArray& state);

signals:
    // The learner clicked the page's element with data-cue="number".
    void cueClicked(int number);
    // The sentences of the article's page, in the order they are numbered (data-cue="1"
    // first), or, on a page without numbers, its English paragraphs split into sentences and
    // numbered so; {} for a page without any, and for a file of the learner's own.
    void pageSentencesRead(const QStringList& sentences);
    void splitChanged(const QByteArray& state);

private:
    void arrange();
    void readPageSentences();

    QSplitter* m_splitter = nullptr;
    QStackedWidget* m_articleStack = nullptr;
    BrowserPane* m_articleView = nullptr;
    QWidget* m_coverPane = nullptr;
    QWidget* m_news = nullptr;
    BrowserPane* m_newsView = nullptr;
    QString m_localAudio; // the file name shown, or "" while an article is shown
    TranscriptPanel* m_transcript = nullptr;
    bool m_transcriptBeside = false;
    QByteArray m_splitState;
};

} // namespace kb
