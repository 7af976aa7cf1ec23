#pragma once

#include <map>
#include <vector>

#include <QDate>
#include <QObject>
#include <QString>
#include <QTimer>

namespace kb {

// The learner's practice day by day: minutes listened, sentences practised and dictation
// words right, for the record window and the streak. Kept in the state folder's practice.json,
// rewritten whole (it stays small) once the changes of the moment are in, and when the record
// goes. Only the last kMaxDays days with any
// practice are kept one by one; older ones are folded into the totals, together with the run of
// listening days they ended in, so the totals and the streak outlive the days themselves. A
// file that cannot be read (missing, damaged, too big) reads as an empty record: it costs the
// learner the record, never a start.
class PracticeRecord : public QObject {
    Q_OBJECT
public:
    static constexpr int kMaxDays = 400;
    static constexpr qint64 kSecondsPerDay = 24 * 60 * 60;
    static constexpr qint64 kMaxFileBytes = 1024 * 1024;
    static constexpr const char* kFileName = "practice.json";

    struct Day {
        QDate date;
        qint64 listenedSeconds = 0;
        int sentences = 0;
        int dictationRight = 0;
        int dictationTotal = 0;
        bool operator==(const Day&) const = default;
    };
    struct Totals {
        qint64 listenedSeconds = 0;
        qint64 sentences = 0;
        qint64 dictationRight = 0;
        qint64 dictationTotal = 0;
        // Days with any listening.
        qint64 listeningDays = 0;
        bool operator==(const Totals&) const = default;
    };

    explicit PracticeRecord(const QString& stateFolder, QObject* parent = nullptr);
    ~PracticeRecord() override;

    QString filePath() const { return m_path; }

    // A day never holds more than a day's seconds; invalid dates and counts below 1 are ignored.
    void addListening(QDate date, qint64 seconds);
    void addSentencePractised(QDate date);
    // right of total words; right is clamped to 0..total.
    void addDictation(QDate date, int right, int total);

    // Every date from `from` to `to` (at most kMaxDays of them, the latest), with zeros where
    // nothing was practised or the day was folded away.
    std::vector<Day> days(QDate from, QDate to) const;
    Totals totals() const;
    // Listening days in a row up to today, or up to yesterday while today has none yet (the
    // learner has not lost a streak they can still keep today).
    int streakDays(QDate today) const;

    // Writes the changes not written yet now, rather than once the event loop comes round.
    void save();

signals:
    void changed();

private:
    Day& dayFor(QDate date);
    void fold();
    void foldDay(const Day& day);
    void load();
    void changedDay();

    QString m_path;
    std::map<QDate, Day> m_days;
    // What the folded days add up to, and the run of listening days that ends on the last
    // folded listening day.
    Totals m_folded;
    QDate m_foldedLastListened;
    qint64 m_foldedRun = 0;
    bool m_unsaved = false;
    QTimer m_saveSoon;
};

} // namespace kb
