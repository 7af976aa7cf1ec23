/*
 * Shows a bar chart of the minutes listened on each of the last kChartDays days, with the streak
 * and the all-time totals below it, all read from a PracticeRecord. refresh() rebuilds the bars,
 * the date labels, the axis range and the four lines from the record. It runs once from the
 * constructor and again on each changed signal that arrives while the dialog is visible.
 */
#include "ui/PracticeRecordDialog.h"

#include "ui/PracticeRecord.h"
#include "ui/PlainLabel.h"

#include <algorithm>
#include <cmath>

#include <QBarSeries>
#include <QBarSet>
#include <QCategoryAxis>
#include <QChart>
#include <QChartView>
#include <QDate>
#include <QDialogButtonBox>
#include <QLabel>
#include <QPainter>
#include <QValueAxis>
#include <QVBoxLayout>

namespace kb {

namespace {

constexpr double kSecondsPerMinute = 60.0;
// The minutes axis reaches at least this far, so a short day does not look like a full one.
constexpr double kMinAxisMinutes = 10.0;
const QSize kChartMinimumSize(600, 300);
// Bars stand on whole numbers; the axis reaches half a bar past the first and the last.
constexpr double kHalfBar = 0.5;
// Each bar takes 0.8 of its slot, which leaves a gap between days.
constexpr double kBarWidth = 0.8;

} // namespace

PracticeRecordDialog::PracticeRecordDialog(PracticeRecord& record, QWidget* parent)
    : QDialog(parent)
    , m_record(record) {
    setObjectName(QStringLiteral("practiceRecordDialog"));
    setWindowTitle(tr("学习记录"));

    m_minutes = new QBarSet(tr("分钟"));
    auto* series = new QBarSeries;
    series->append(m_minutes);
    series->setBarWidth(kBarWidth);
    auto* chart = new QChart;
    chart->setTitle(tr("最近 %1 天每天听的分钟数").arg(kChartDays));
    chart->legend()->hide();
    chart->addSeries(series);
    m_dates = new QCategoryAxis;
    m_dates->setObjectName(QStringLiteral("practiceDates"));
    // Labels sit on their values, so a label at index i stands under bar i.
    m_dates->setLabelsPosition(QCategoryAxis::AxisLabelsPositionOnValue);
    // The first bar stands at 0 and the last at kChartDays − 1, so the range runs from −0.5 to
    // kChartDays − 0.5.
    m_dates->setRange(-kHalfBar, kChartDays - kHalfBar);
    m_dates->setGridLineVisible(false);
    chart->addAxis(m_dates, Qt::AlignBottom);
    series->attachAxis(m_dates);
    m_minutesAxis = new QValueAxis;
    // The minutes axis shows whole numbers only.
    m_minutesAxis->setLabelFormat(QStringLiteral("%d"));
    chart->addAxis(m_minutesAxis, Qt::AlignLeft);
    series->attachAxis(m_minutesAxis);
    auto* view = new QChartView(chart, this);
    view->setObjectName(QStringLiteral("practiceChart"));
    view->setRenderHint(QPainter::Antialiasing);
    view->setMinimumSize(kChartMinimumSize);

    const auto label = [this](const char* name) {
        QLabel* made = plainLabel(this);
        made->setObjectName(QLatin1String(name));
        return made;
    };
    m_streak = label("streakLabel");
    m_listened = label("listenedLabel");
    m_sentences = label("sentencesLabel");
    m_dictation = label("dictationLabel");

    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Close, this);
    buttons->setObjectName(QStringLiteral("practiceRecordButtons"));
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(view, 1);
    for (QLabel* line : {m_streak, m_listened, m_sentences, m_dictation})
        layout->addWidget(line);
    layout->addWidget(buttons);

    connect(&m_record, &PracticeRecord::changed, this, [this] {
        if (isVisible())
            refresh();
    });
    refresh();
}

void PracticeRecordDialog::refresh() {
    const QDate today = QDate::currentDate();
    // kChartDays dates ending today, e.g. today − 29 through today for 30 days.
    const std::vector<PracticeRecord::Day> days = m_record.days(today.addDays(1 - kChartDays), today);
    QList<qreal> minutes;
    double most = 0;
    for (const PracticeRecord::Day& day : days) {
        // Seconds become fractional minutes, e.g. 90 s gives 1.5.
        minutes << double(day.listenedSeconds) / kSecondsPerMinute;
        most = std::max(most, minutes.back());
    }
    // The old values are removed before the new ones go in, so bars do not pile up across
    // refreshes.
    m_minutes->remove(0, m_minutes->count());
    m_minutes->append(minutes);
    // Thirty dates side by side do not fit: one a week, today's last.
    for (const QString& shown : m_dates->categoriesLabels())
        m_dates->remove(shown);
    // Starting at last − ⌊(n−1)/k⌋·k puts a label on every k-th bar and ends on today's; with 30
    // days and a label every 7, labels fall on 1, 8, 15, 22 and 29.
    for (int i = int(days.size()) - 1 - (int(days.size()) - 1) / kDateLabelEveryDays * kDateLabelEveryDays;
         i < int(days.size()); i += kDateLabelEveryDays)
        m_dates->append(days[std::size_t(i)].date.toString(QStringLiteral("M/d")), i);
    // A top of 3.2 minutes still gives an axis to 10; 23.4 gives 24, which applyNiceNumbers may
    // then round out further.
    m_minutesAxis->setRange(0, std::max(kMinAxisMinutes, std::ceil(most)));
    m_minutesAxis->applyNiceNumbers();

    const PracticeRecord::Totals totals = m_record.totals();
    // %n picks the plural form from the streak count.
    m_streak->setText(tr("连续学习 %n 天", nullptr, m_record.streakDays(today)));
    // Whole minutes by integer division, e.g. 119 s shows as 1 minute.
    m_listened->setText(tr("共听 %1 分钟（%2 天）")
                            .arg(totals.listenedSeconds / qint64(kSecondsPerMinute))
                            .arg(totals.listeningDays));
    m_sentences->setText(tr("练习句子 %1 句").arg(totals.sentences));
    m_dictation->setText(
        tr("听写正确 %1 词，共 %2 词").arg(totals.dictationRight).arg(totals.dictationTotal));
}

} // namespace kb
