#pragma once

#include "ui/AppSettings.h"

#include <QAbstractTableModel>
#include <QMap>
#include <QSet>
#include <QString>

namespace kb {

class SentenceController;

// The sentences of the audio that plays, a row each: a star marking it hard, where it starts,
// its text (the transcript's, or its number when the sentences were found in the pauses) and
// its last dictation score. Rows are made up when the view asks for them, so a long transcript
// costs no item per sentence. The text is plain text, never markup.
class TranscriptModel : public QAbstractTableModel {
    Q_OBJECT
public:
    enum Column { StarColumn, TimeColumn, TextColumn, ScoreColumn, CardColumn, ColumnCount };

    TranscriptModel(const SentenceController& sentences, AppSettings& settings, QObject* parent = nullptr);

    // The file whose stars and scores are shown and kept; "" for none. A star keeps where the
    // file came from (the article's title and its branch of the course) with the sentence.
    void setAudio(const QString& audioPath, const QString& title = {}, const QString& coursePath = {});
    // Reads the dictation scores and the sentences sent to Anki again (others keep them in the
    // settings).
    void reloadScores();
    void reloadSent();
    // Whether any sentence of the file went to Anki: the list spends no width on the mark before.
    bool anySent() const { return !m_sent.isEmpty(); }
    bool isHard(int row) const { return m_hard.contains(row); }
    void setHard(int row, bool hard);

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;

private:
    void reset();
    QString text(int row) const;
    QString startClock(int row) const;

    const SentenceController& m_sentences;
    AppSettings& m_settings;
    QString m_audioPath;
    QString m_title;
    QString m_coursePath;
    QSet<int> m_hard;
    QSet<int> m_sent;
    QMap<int, AppSettings::WordScore> m_scores;
    // The hours are shown only when a sentence starts an hour or more in.
    bool m_clockHasHours = false;
};

} // namespace kb
