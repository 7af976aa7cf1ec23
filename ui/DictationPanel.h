#pragma once

#include <QWidget>

class QAction;
class QLabel;
class QLineEdit;

namespace kb {

class AppSettings;
class SentenceController;

// Dictation, in the article's place so its text stays hidden: each sentence of the transcript
// plays, the learner writes what they heard and presses Enter, and the answer comes back with
// its missed, wrong and extra words marked and the sentence below it. Enter on an empty line
// plays the sentence again; Up and Down go to the previous and next one. The last score of
// every sentence is kept for the file.
class DictationPanel : public QWidget {
    Q_OBJECT
public:
    DictationPanel(SentenceController& sentences, AppSettings& settings, QWidget* parent = nullptr);

    // Checked while dictation is on; enabled while the sentences come with a transcript.
    QAction* modeAction() const { return m_mode; }
    int sentenceIndex() const { return m_index; }
    // The file whose score is kept; "" for none.
    void setAudio(const QString& audioPath);

    void check();
    void goTo(int index);

signals:
    // Dictation starts (true) or ends: the article's text is to be hidden or shown.
    void activeChanged(bool active);
    // An answer for sentence index got right of total words.
    void answerScored(int index, int right, int total);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void setActive(bool active);
    void showScore();

    SentenceController& m_sentences;
    AppSettings& m_settings;
    QAction* m_mode = nullptr;
    QString m_audioPath;
    int m_index = 0;
    QLabel* m_heading = nullptr;
    QLineEdit* m_answer = nullptr;
    QLabel* m_result = nullptr;
    QLabel* m_transcript = nullptr;
    QLabel* m_score = nullptr;
};

} // namespace kb
