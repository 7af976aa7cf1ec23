/*
 * Serves the rows of a table view from the sentence controller and the settings. Row count, times
 * and texts come live from the controller. The stars, dictation scores and sent-card marks are
 * copied out of the settings for the current audio path, and data() reads those copies. reset()
 * refreshes all three copies and the hours flag whenever the sentences or the audio change;
 * reloadScores and reloadSent each refresh one copy and repaint only its column. setHard is the
 * one path that writes back, updating the copy and the settings together.
 */
#include "ui/TranscriptModel.h"

#include "audio/TimeFormat.h"
#include "ui/SentenceController.h"

#include <string>

#include <QColor>

namespace kb {

namespace {

// One hour in milliseconds: 3,600,000.
constexpr qint64 kMsPerHour = 3600 * 1000;
// formatClock's "hh:" in front of the minutes.
constexpr int kHoursChars = 3;
const QColor kHardStarColour(0xd4, 0x9a, 0x06);
const QColor kEasyStarColour(0xa0, 0xa0, 0xa0);
const QColor kGuessedTimeColour(0xb0, 0x60, 0x20);
// Far more than a sentence: only a hostile or broken file has lines this long.
constexpr std::size_t kMaxShownBytes = 2000;
// A UTF-8 continuation byte has its top two bits set to 10, so masking with 0xc0 and finding 0x80
// marks a byte inside a character, never at its start.
constexpr unsigned char kUtf8TailMask = 0xc0;
constexpr unsigned char kUtf8Tail = 0x80;

} // namespace

TranscriptModel::TranscriptModel(const SentenceController& sentences, AppSettings& settings, QObject* parent)
    : QAbstractTableModel(parent)
    , m_sentences(sentences)
    , m_settings(settings) {
    // A new sentence list reads the stars, scores and marks again for the current path. A moved
    // sentence changes only its start, so only that row's time cell is repainted.
    connect(&sentences, &SentenceController::sentencesChanged, this, &TranscriptModel::reset);
    connect(&sentences, &SentenceController::sentenceMoved, this,
            [this](int row) { emit dataChanged(index(row, TimeColumn), index(row, TimeColumn)); });
}

// The path keys every settings lookup in reset(), so it is stored before the reset runs.
void TranscriptModel::setAudio(const QString& audioPath, const QString& title, const QString& coursePath) {
    m_audioPath = audioPath;
    m_title = title;
    m_coursePath = coursePath;
    reset();
}

void TranscriptModel::reset() {
    beginResetModel();
    const std::vector<Sentence>& sentences = m_sentences.sentences();
    // Whether hours show is decided from the last sentence's start alone, for every row: 3,600,000
    // ms or more there shows the hours on all rows, and an empty list shows none.
    m_clockHasHours = !sentences.empty() && sentences.back().startMs >= kMsPerHour;
    m_hard = m_settings.hardSentences(m_audioPath);
    m_scores = m_settings.dictationScores(m_audioPath);
    m_sent = m_settings.sentToAnki(m_audioPath);
    endResetModel();
}

void TranscriptModel::reloadScores() {
    m_scores = m_settings.dictationScores(m_audioPath);
    // index(-1, ...) would be invalid on an empty list, so the repaint is skipped when there are
    // no rows.
    if (rowCount() > 0)
        emit dataChanged(index(0, ScoreColumn), index(rowCount() - 1, ScoreColumn));
}

void TranscriptModel::reloadSent() {
    m_sent = m_settings.sentToAnki(m_audioPath);
    if (rowCount() > 0)
        emit dataChanged(index(0, CardColumn), index(rowCount() - 1, CardColumn));
}

void TranscriptModel::setHard(int row, bool hard) {
    // Out-of-range rows, and a star already in the wanted state, write nothing and emit nothing.
    if (row < 0 || row >= rowCount() || isHard(row) == hard)
        return;
    if (hard)
        m_hard.insert(row);
    else
        m_hard.remove(row);
    const Sentence& s = m_sentences.sentences()[std::size_t(row)];
    // Sentences found in the pauses have a number, not a text: the list of stars numbers them.
    const bool hasText = std::size_t(row) < m_sentences.cues().size();
    // The settings get a record of the sentence: its span, its text when it has one, and where the
    // file came from. Unstarring passes the same record with false.
    m_settings.setHardSentence(
        {m_audioPath, row, s.startMs, s.endMs, hasText ? text(row) : QString(), m_title, m_coursePath}, hard);
    emit dataChanged(index(row, StarColumn), index(row, StarColumn));
}

int TranscriptModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : int(m_sentences.sentences().size());
}

int TranscriptModel::columnCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : ColumnCount;
}

QString TranscriptModel::text(int row) const {
    const std::vector<Cue>& cues = m_sentences.cues();
    // Rows past the cues are pause-found sentences and show a 1-based number, so row 4 reads as
    // sentence 5.
    if (std::size_t(row) >= cues.size())
        return tr("第 %1 句").arg(row + 1);
    // A cue's lines are where a screen broke it, not the sentence's. Its translation goes under
    // the text: the rows are as high as their wrapped text.
    // A sentence longer than any a learner reads at once is cut: laying out megabytes of one
    // line would stall the window.
    const auto shown = [](const std::string& line) {
        std::size_t bytes = line.size();
        if (bytes > kMaxShownBytes) {
            bytes = kMaxShownBytes; // cut where a character starts
            // Steps back over continuation bytes so the cut lands on a character's first byte. If
            // a three-byte character starts at byte 1999, bytes goes from 2000 to 1999 and that
            // character is dropped whole.
            while (bytes > 0 && (static_cast<unsigned char>(line[bytes]) & kUtf8TailMask) == kUtf8Tail)
                --bytes;
        }
        QString text = QString::fromUtf8(line.data(), qsizetype(bytes));
        // The ellipsis marks a cut line only; a line at or under the limit is shown as it is.
        if (bytes < line.size())
            text += u'…';
        return text.replace(u'\n', u' ');
    };
    const Cue& cue = cues[std::size_t(row)];
    QString text = shown(cue.text);
    if (!cue.secondLine.empty())
        text += u'\n' + shown(cue.secondLine);
    return text;
}

QString TranscriptModel::startClock(int row) const {
    const QString clock =
        QString::fromStdString(formatClock(m_sentences.sentences()[std::size_t(row)].startMs));
    // Without hours, the first three characters (formatClock's "hh:") are dropped.
    return m_clockHasHours ? clock : clock.mid(kHoursChars);
}

QVariant TranscriptModel::data(const QModelIndex& index, int role) const {
    const int row = index.row();
    // A row past the current count gets an empty value rather than indexing past the sentences.
    if (!index.isValid() || row >= rowCount())
        return {};
    switch (index.column()) {
    case StarColumn:
        switch (role) {
        case Qt::DisplayRole:
            return isHard(row) ? QStringLiteral("★") : QStringLiteral("☆");
        case Qt::ForegroundRole:
            return isHard(row) ? kHardStarColour : kEasyStarColour;
        case Qt::ToolTipRole:
        case Qt::AccessibleTextRole:
            return tr("难句");
        case Qt::TextAlignmentRole:
            return int(Qt::AlignHCenter | Qt::AlignTop);
        }
        break;
    case TimeColumn:
        if (role == Qt::DisplayRole)
            return startClock(row);
        // A sentence the speech did not place has its time from the pauses: a guess.
        if (role == Qt::ForegroundRole && m_sentences.isUnplaced(row))
            return kGuessedTimeColour;
        if (role == Qt::ToolTipRole && m_sentences.isUnplaced(row))
            return tr("未能与录音对齐，时间按停顿估计");
        if (role == Qt::TextAlignmentRole)
            return int(Qt::AlignLeft | Qt::AlignTop);
        break;
    case TextColumn:
        if (role == Qt::DisplayRole)
            return text(row);
        break;
    case ScoreColumn: {
        // Rows with no stored score leave every role empty, so the cell stays blank.
        const auto score = m_scores.constFind(row);
        if (score == m_scores.constEnd())
            break;
        if (role == Qt::DisplayRole)
            return QStringLiteral("%1/%2").arg(score->right).arg(score->total);
        if (role == Qt::ToolTipRole)
            return tr("听写：写对 %1 词，共 %2 词").arg(score->right).arg(score->total);
        if (role == Qt::TextAlignmentRole)
            return int(Qt::AlignRight | Qt::AlignTop);
        break;
    }
    case CardColumn:
        // Only rows in the sent set show a mark, and the mark reuses the grey of an unstarred
        // star.
        if (!m_sent.contains(row))
            break;
        if (role == Qt::DisplayRole)
            return QStringLiteral("Anki");
        if (role == Qt::ForegroundRole)
            return kEasyStarColour;
        if (role == Qt::ToolTipRole || role == Qt::AccessibleTextRole)
            return tr("已发送到 Anki");
        if (role == Qt::TextAlignmentRole)
            return int(Qt::AlignRight | Qt::AlignTop);
        break;
    }
    return {};
}

} // namespace kb
