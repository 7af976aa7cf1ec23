#pragma once

#include <QDialog>

class QBarSet;
class QCategoryAxis;
class QLabel;
class QValueAxis;

namespace kb {

class PracticeRecord;

// The practice record ("学习记录"): a bar for the minutes listened on each of the last
// kChartDays days, and below it the streak and the totals. It follows the record while open.
class PracticeRecordDialog : public QDialog {
    Q_OBJECT
public:
    static constexpr int kChartDays = 30;
    // A date under every this many bars, ending with today's.
    static constexpr int kDateLabelEveryDays = 7;

    explicit PracticeRecordDialog(PracticeRecord& record, QWidget* parent = nullptr);

    // Shows the record as it is now, up to today.
    void refresh();

private:
    PracticeRecord& m_record;
    QBarSet* m_minutes = nullptr;
    QCategoryAxis* m_dates = nullptr;
    QValueAxis* m_minutesAxis = nullptr;
    QLabel* m_streak = nullptr;
    QLabel* m_listened = nullptr;
    QLabel* m_sentences = nullptr;
    QLabel* m_dictation = nullptr;
};

} // namespace kb
