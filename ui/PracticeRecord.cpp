/*
 * Keeps practice counts per day in a date-ordered map, folds days beyond the newest kMaxDays into
 * running totals, and reads and writes all of it as a versioned JSON file. Every add method goes
 * through dayFor() and then changedDay(), which folds, marks the record unsaved, restarts a
 * zero-interval single-shot timer and emits changed, so several adds within one pass of the event
 * loop lead to a single save. load() runs once, from the constructor, and checks every value
 * before it replaces anything. save() runs from the timer, on demand and from the destructor, and
 * rewrites the whole file through writeFileAtomically.
 */
#include "ui/PracticeRecord.h"

#include "content/AtomicFileWriter.h"

#include <algorithm>
#include <exception>
#include <limits>
#include <optional>

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QtDebug>

namespace kb {

namespace {

// load() rejects a file with any other version and leaves the record empty.
constexpr int kFormatVersion = 1;
// No learner practises this many sentences or dictation words in a day; a larger count is
// damage, not practice.
constexpr qint64 kMaxCountPerDay = 1000000;
// The folded totals: decades of practice fit with room to spare.
constexpr qint64 kMaxFoldedCount = qint64(1) << 50;

// The same format is used for reading and for writing, so a saved date reads back unchanged.
const QString kDateFormat = QStringLiteral("yyyy-MM-dd");

// A whole number in 0..maximum from the file, or nothing.
std::optional<qint64> count(const QJsonObject& object, const char* key, qint64 maximum) {
    const QJsonValue value = object.value(QLatin1String(key));
    // An absent key reads as 0, so a file without a field is still accepted.
    if (value.isUndefined())
        return 0;
    const double number = value.toDouble(-1);
    // Non-numbers, negatives, values above maximum and fractions fail; e.g. 2.5 casts to 2, and
    // 2.0 ≠ 2.5. The upper bound is checked before the cast, so the cast stays in range.
    if (!value.isDouble() || number < 0 || number > double(maximum) || number != double(qint64(number)))
        return std::nullopt;
    return qint64(number);
}

qint64 clampedSum(qint64 a, qint64 b, qint64 maximum) {
    // Caps the sum; e.g. a day at 86000 s plus 1000 s gives 86400, kSecondsPerDay.
    return std::min(a + b, maximum);
}

} // namespace

PracticeRecord::PracticeRecord(const QString& stateFolder, QObject* parent)
    : QObject(parent)
    , m_path(QDir(stateFolder).filePath(QLatin1String(kFileName))) {
    // load() does not set m_unsaved, so a file that was read is not written back until something
    // changes.
    load();
    // A burst of changes (a dictation answer and its sentence) is written once.
    m_saveSoon.setSingleShot(true);
    // With interval 0 the save runs once control returns to the event loop, after the current
    // burst of adds.
    m_saveSoon.setInterval(0);
    connect(&m_saveSoon, &QTimer::timeout, this, &PracticeRecord::save);
}

PracticeRecord::~PracticeRecord() {
    // Writes any pending changes; save() returns at once when there are none.
    save();
}

PracticeRecord::Day& PracticeRecord::dayFor(QDate date) {
    // operator[] makes an empty Day for a new date, and a default Day has no valid date, so the
    // date is set each time.
    Day& day = m_days[date];
    day.date = date;
    return day;
}

void PracticeRecord::addListening(QDate date, qint64 seconds) {
    if (!date.isValid() || seconds <= 0)
        return;
    Day& day = dayFor(date);
    day.listenedSeconds = clampedSum(day.listenedSeconds, seconds, kSecondsPerDay);
    changedDay();
}

void PracticeRecord::addSentencePractised(QDate date) {
    if (!date.isValid())
        return;
    Day& day = dayFor(date);
    // The cap of one million fits in an int, so the cast back cannot overflow.
    day.sentences = int(clampedSum(day.sentences, 1, kMaxCountPerDay));
    changedDay();
}

void PracticeRecord::addDictation(QDate date, int right, int total) {
    if (!date.isValid() || total <= 0)
        return;
    Day& day = dayFor(date);
    // right is held to 0..total before adding, e.g. right 7 of total 5 counts as 5, and right -2
    // as 0.
    day.dictationRight = int(clampedSum(day.dictationRight, std::clamp(right, 0, total), kMaxCountPerDay));
    day.dictationTotal = int(clampedSum(day.dictationTotal, total, kMaxCountPerDay));
    changedDay();
}

void PracticeRecord::changedDay() {
    // A new date can push the map past kMaxDays, so folding comes before the save is scheduled.
    fold();
    m_unsaved = true;
    m_saveSoon.start();
    emit changed();
}

std::vector<PracticeRecord::Day> PracticeRecord::days(QDate from, QDate to) const {
    std::vector<Day> result;
    if (!from.isValid() || !to.isValid() || from > to)
        return result;
    // Caps the span at kMaxDays dates ending on `to`: from becomes to − 399 at the latest, giving
    // 400 entries.
    from = std::max(from, to.addDays(1 - kMaxDays));
    for (QDate date = from; date <= to; date = date.addDays(1)) {
        const auto found = m_days.find(date);
        // Dates not in the map come back as Day{date}, all counts zero.
        result.push_back(found != m_days.end() ? found->second : Day{date});
    }
    return result;
}

PracticeRecord::Totals PracticeRecord::totals() const {
    // Starts from the folded totals; only days with listening add to listeningDays.
    Totals sum = m_folded;
    for (const auto& [date, day] : m_days) {
        sum.listenedSeconds += day.listenedSeconds;
        sum.sentences += day.sentences;
        sum.dictationRight += day.dictationRight;
        sum.dictationTotal += day.dictationTotal;
        sum.listeningDays += day.listenedSeconds > 0 ? 1 : 0;
    }
    return sum;
}

int PracticeRecord::streakDays(QDate today) const {
    if (!today.isValid())
        return 0;
    const auto listenedOn = [this](QDate date) {
        const auto found = m_days.find(date);
        return found != m_days.end() && found->second.listenedSeconds > 0;
    };
    // For example, with listening yesterday and the day before but none yet today, the count
    // starts at yesterday and comes to 2.
    QDate day = listenedOn(today) ? today : today.addDays(-1);
    qint64 streak = 0;
    // The loop stops on the first date with no listening, whether a kept day at zero or a date not
    // kept; if that date is the last folded listening day, the check below adds the folded run.
    for (; listenedOn(day); day = day.addDays(-1))
        ++streak;
    // The run may go on among the folded days.
    if (day == m_foldedLastListened)
        streak += m_foldedRun;
    // Held to the int range for the return type.
    return int(std::min<qint64>(streak, std::numeric_limits<int>::max()));
}

void PracticeRecord::fold() {
    // The map is ordered by date, so begin() is always the oldest day; e.g. 401 kept days fold and
    // erase one.
    while (m_days.size() > std::size_t(kMaxDays)) {
        // Folded before the erase, since day refers into the map.
        foldDay(m_days.begin()->second);
        m_days.erase(m_days.begin());
    }
}

void PracticeRecord::foldDay(const Day& day) {
    m_folded.listenedSeconds = clampedSum(m_folded.listenedSeconds, day.listenedSeconds, kMaxFoldedCount);
    m_folded.sentences = clampedSum(m_folded.sentences, day.sentences, kMaxFoldedCount);
    m_folded.dictationRight = clampedSum(m_folded.dictationRight, day.dictationRight, kMaxFoldedCount);
    m_folded.dictationTotal = clampedSum(m_folded.dictationTotal, day.dictationTotal, kMaxFoldedCount);
    // A day without listening adds its counts but leaves the run and the last listening date as
    // they are.
    if (day.listenedSeconds <= 0)
        return;
    m_folded.listeningDays = clampedSum(m_folded.listeningDays, 1, kMaxFoldedCount);
    // The run grows only when this day follows the last folded listening day directly; listening
    // days d, d+1 and then d+3 leave a run of 1. Folding oldest first keeps the days in date order
    // here.
    m_foldedRun = m_foldedLastListened.isValid() && m_foldedLastListened.addDays(1) == day.date
                      ? clampedSum(m_foldedRun, 1, kMaxFoldedCount)
                      : 1;
    m_foldedLastListened = day.date;
}

void PracticeRecord::load() {
    QFile file(m_path);
    // A missing file, one that cannot be opened, or one above 1 MiB leaves the record empty.
    if (!file.open(QIODevice::ReadOnly) || file.size() > kMaxFileBytes)
        return;
    // Bad JSON gives a null document whose object is empty, so the version reads as 0 and the load
    // stops on the next check.
    const QJsonDocument document = QJsonDocument::fromJson(file.read(kMaxFileBytes));
    const QJsonObject root = document.object();
    if (root.value(QLatin1String("version")).toInt() != kFormatVersion)
        return;

    // Totals first: a damaged part leaves the whole record empty rather than half of it.
    const QJsonObject earlier = root.value(QLatin1String("earlier")).toObject();
    Totals folded;
    const auto seconds = count(earlier, "listenedSeconds", kMaxFoldedCount);
    const auto sentences = count(earlier, "sentences", kMaxFoldedCount);
    const auto right = count(earlier, "dictationRight", kMaxFoldedCount);
    const auto total = count(earlier, "dictationTotal", kMaxFoldedCount);
    const auto listeningDays = count(earlier, "listeningDays", kMaxFoldedCount);
    const auto run = count(earlier, "run", kMaxFoldedCount);
    // Any bad total, or more right than total, drops the whole file.
    if (!seconds || !sentences || !right || !total || !listeningDays || !run || *right > *total)
        return;
    const QDate lastListened =
        QDate::fromString(earlier.value(QLatin1String("lastListened")).toString(), kDateFormat);

    std::map<QDate, Day> days;
    for (const QJsonValue& value : root.value(QLatin1String("days")).toArray()) {
        const QJsonObject entry = value.toObject();
        Day day{QDate::fromString(entry.value(QLatin1String("date")).toString(), kDateFormat)};
        const auto daySeconds = count(entry, "listenedSeconds", kSecondsPerDay);
        const auto daySentences = count(entry, "sentences", kMaxCountPerDay);
        const auto dayRight = count(entry, "dictationRight", kMaxCountPerDay);
        const auto dayTotal = count(entry, "dictationTotal", kMaxCountPerDay);
        // An invalid or repeated date, or a bad count, ends the load even after earlier entries
        // were read; no member has been touched yet.
        if (!day.date.isValid() || days.count(day.date) || !daySeconds || !daySentences || !dayRight ||
            !dayTotal || *dayRight > *dayTotal)
            return;
        day.listenedSeconds = *daySeconds;
        day.sentences = int(*daySentences);
        day.dictationRight = int(*dayRight);
        day.dictationTotal = int(*dayTotal);
        days.emplace(day.date, day);
    }

    // Members change only here, once every part has passed.
    m_folded = {*seconds, *sentences, *right, *total, *listeningDays};
    m_foldedLastListened = lastListened;
    // A run means nothing without the date it ends on, so without a last listening date it is set
    // to 0.
    m_foldedRun = lastListened.isValid() ? *run : 0;
    m_days = std::move(days);
    // A file with more than kMaxDays days is folded down at once, without marking the record
    // unsaved.
    fold();
}

void PracticeRecord::save() {
    // A direct call stops a pending timer, so the same changes are not written twice.
    m_saveSoon.stop();
    if (!m_unsaved)
        return;
    // Cleared before the write, so after a failed write the record is written again only on the
    // next change.
    m_unsaved = false;
    QJsonArray days;
    for (const auto& [date, day] : m_days)
        days.append(QJsonObject{{QStringLiteral("date"), date.toString(kDateFormat)},
                                {QStringLiteral("listenedSeconds"), day.listenedSeconds},
                                {QStringLiteral("sentences"), day.sentences},
                                {QStringLiteral("dictationRight"), day.dictationRight},
                                {QStringLiteral("dictationTotal"), day.dictationTotal}});
    QJsonObject earlier{{QStringLiteral("listenedSeconds"), m_folded.listenedSeconds},
                        {QStringLiteral("sentences"), m_folded.sentences},
                        {QStringLiteral("dictationRight"), m_folded.dictationRight},
                        {QStringLiteral("dictationTotal"), m_folded.dictationTotal},
                        {QStringLiteral("listeningDays"), m_folded.listeningDays},
                        {QStringLiteral("run"), m_foldedRun}};
    // Left out when there is none; a missing value reads back as an invalid date, and load() then
    // sets the run to 0.
    if (m_foldedLastListened.isValid())
        earlier.insert(QStringLiteral("lastListened"), m_foldedLastListened.toString(kDateFormat));
    const QByteArray bytes = QJsonDocument(QJsonObject{{QStringLiteral("version"), kFormatVersion},
                                                       {QStringLiteral("earlier"), earlier},
                                                       {QStringLiteral("days"), days}})
                                 .toJson(QJsonDocument::Compact);
    try {
        writeFileAtomically(m_path.toStdString(),
                            std::string_view(bytes.constData(), std::size_t(bytes.size())));
    } catch (const std::exception& e) {
        // The record is a nicety: a full disk or a read-only state folder costs it, nothing more.
        qWarning().noquote() << "Cannot keep the practice record in" << m_path << ":" << e.what();
    }
}

} // namespace kb
