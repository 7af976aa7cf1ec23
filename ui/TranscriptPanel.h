#pragma once

#include <QTimer>
#include <QWidget>

class QAction;
class QLabel;
class QModelIndex;
class QTreeView;

namespace kb {

class AppSettings;
class MessagePresenter;
class SentenceController;
class TranscriptModel;

// The sentences of the audio as a list beside the article, or in its place for a file of the
// learner's own: each with its start time, its text, a star for the hard ones and its
// dictation score. The one being spoken is chosen and kept in view; a click (or Enter) plays
// a sentence, a double-click repeats it. The text can be hidden to listen before reading.
class TranscriptPanel : public QWidget {
    Q_OBJECT
public:
    TranscriptPanel(SentenceController& sentences, AppSettings& settings, MessagePresenter& boxes,
                    QWidget* parent = nullptr);

    // Checked while the list is wanted beside an article; both actions are remembered.
    QAction* showAction() const { return m_show; }
    QAction* hideTextAction() const { return m_hideText; }
    // The file whose stars and scores are shown; "" for none. title and coursePath say where
    // it came from, for the stars.
    void setAudio(const QString& audioPath, const QString& title = {}, const QString& coursePath = {});
    // Stars sentence index (as a click on its star does).
    void star(int index);
    // A line over the list (a local file's name and length); "" for none.
    void setCaption(const QString& text);
    // Dictation may have scored sentences, and cards gone to Anki, since the list was shown.
    void reloadScores();
    void reloadSent();

signals:
    // The learner asked for a sentence's card from the list's menu.
    void sendToAnkiRequested(int index);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void followSentence(int index);
    void rowClicked(const QModelIndex& index);
    void rowDoubleClicked(const QModelIndex& index);
    void showTextColumn();
    void showCardColumn();
    void showRowMenu(const QPoint& at);

    SentenceController& m_sentences;
    AppSettings& m_settings;
    MessagePresenter& m_boxes;
    TranscriptModel* m_model = nullptr;
    QAction* m_show = nullptr;
    QAction* m_hideText = nullptr;
    QLabel* m_caption = nullptr;
    QTreeView* m_list = nullptr;
    // Row heights follow the text column's width; measured again once a resize is over.
    QTimer m_relayout;
};

} // namespace kb
