#pragma once

#include "ui/AppSettings.h"

#include <QDialog>

class QLabel;
class QTreeWidget;

namespace kb {

// The hard sentences ("难句本"): every starred sentence of every file, by file, with where it
// starts and what it says. Choosing one (a double click, or Enter) asks for its file to be
// opened there.
class HardSentencesDialog : public QDialog {
    Q_OBJECT
public:
    enum Column { FileColumn, TimeColumn, TextColumn, CardColumn, ColumnCount };

    explicit HardSentencesDialog(const AppSettings& settings, QWidget* parent = nullptr);

    // Lists the stars as they are now.
    void refresh();
    QTreeWidget& list() const { return *m_list; }

signals:
    void sentenceChosen(const QString& audioPath, qint64 startMs);
    // "发送到 Anki": the chosen sentences, or all of them when none is chosen.
    void sendToAnkiRequested(const QList<AppSettings::HardSentence>& sentences);

private:
    const AppSettings& m_settings;
    QList<AppSettings::HardSentence> m_shown; // in the list's order
    QTreeWidget* m_list = nullptr;
    QLabel* m_empty = nullptr;
};

} // namespace kb
