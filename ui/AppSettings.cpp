/*
 * Keeps two INI files through QSettings: the learner's preferences in settings.ini under the
 * config folder, and the program's state in state.ini under the state folder. Building it first
 * moves state keys out of an old settings.ini once, then drops the per-file records of audio files
 * that are gone. Each audio file's values live under "files/<hash of its path>/…", and every write
 * through setFileValue also stores the plain path there, which pruning and allHardSentences use to
 * find the file again. Reads parse text and fall back to a default on anything missing or out of
 * range; writes stay in QSettings until sync().
 */
#include "ui/AppSettings.h"

#include "content/AnkiConnect.h"
#include "ui/ServerAddress.h"

#include <algorithm>
#include <array>
#include <iterator>
#include <limits>
#include <optional>

#include <QCryptographicHash>
#include <QDir>
#include <QFileInfo>

namespace kb {

namespace {

// Only the first 16 hex characters of the SHA-1 are used, so every record's group name has the
// same length whatever the path holds.
constexpr int kKeyHashChars = 16;
// Stored as "version" in state.ini when the move from settings.ini runs.
constexpr int kStateVersion = 1;
// What the program keeps about the learner's use, as opposed to the preferences they chose: the
// keys (and groups of keys) that live in state.ini.
constexpr const char* kStateKeys[] = {"window", "articles", "audioAddresses", "files", "transcript/split"};

// A whole number from the file, or nothing when the text is not one.
std::optional<qint64> readWhole(const QVariant& value) {
    // Going through toString lets a number written by setValue and a text read back from the file
    // parse the same way; "", "12abc" and "1.5" all give nullopt.
    bool ok = false;
    const qint64 n = value.toString().toLongLong(&ok);
    return ok ? std::optional(n) : std::nullopt;
}

// Article ids and file paths may hold any character; keys hold their hash.
QString hashed(const QString& text) {
    // A hex digest gives a key of only [0-9a-f], so a path's "/" cannot split it into groups and
    // no other character of the path can break the INI key.
    return QString::fromLatin1(
        QCryptographicHash::hash(text.toUtf8(), QCryptographicHash::Sha1).toHex().left(kKeyHashChars));
}

} // namespace

AppSettings::AppSettings(const QString& configFolder, const QString& stateFolder)
    : m_preferences(QDir(configFolder).filePath(QStringLiteral("settings.ini")), QSettings::IniFormat)
    , m_state(QDir(stateFolder).filePath(QStringLiteral("state.ini")), QSettings::IniFormat) {
    // The move must come first, so that records carried over from settings.ini are pruned in the
    // same run.
    moveStateOutOfPreferences();
    pruneRecordsOfMissingFiles();
}

void AppSettings::moveStateOutOfPreferences() {
    // Earlier versions kept both in settings.ini. Once state.ini exists, this was done.
    if (QFileInfo::exists(m_state.fileName()) || !QFileInfo::exists(m_preferences.fileName()))
        return;
    QStringList moved;
    // allKeys gives full slash-separated keys: "window/geometry" matches the prefix "window"
    // through "window/", while "transcript/shown" matches none and stays a preference.
    for (const QString& key : m_preferences.allKeys()) {
        const bool isState =
            std::any_of(std::begin(kStateKeys), std::end(kStateKeys), [&](const char* prefix) {
                return key == QLatin1String(prefix) || key.startsWith(QLatin1String(prefix) + u'/');
            });
        if (isState) {
            m_state.setValue(key, m_preferences.value(key));
            moved << key;
        }
    }
    // Written now even when there was nothing to move, so this never runs again; the old keys
    // go only once their copy is safely written.
    m_state.setValue(QStringLiteral("version"), kStateVersion);
    m_state.sync();
    // If the write failed, the old keys stay in settings.ini and state.ini does not exist, so the
    // next start tries the move again.
    if (m_state.status() != QSettings::NoError || !QFileInfo::exists(m_state.fileName()))
        return;
    // No reader of these keys looks in m_preferences, so if the program stops between the two
    // syncs, the leftover copies are never read.
    for (const QString& key : moved)
        m_preferences.remove(key);
    m_preferences.sync();
}

void AppSettings::pruneRecordsOfMissingFiles() {
    // Records of earlier versions carry no path: whether their file is gone cannot be known.
    m_state.beginGroup(QStringLiteral("files"));
    // Each child group is one file's hashed record; the list is a copy, so removing records inside
    // the loop is allowed.
    for (const QString& record : m_state.childGroups()) {
        const QString path = m_state.value(record + QStringLiteral("/path")).toString();
        if (path.isEmpty() || QFileInfo::exists(path))
            continue;
        // Stars and scores are the learner's work: kept even when the file is gone for now.
        const bool hasStars = !m_state.value(record + QStringLiteral("/hard")).toString().isEmpty();
        m_state.beginGroup(record + QStringLiteral("/dictation"));
        const bool hasScores = !m_state.childKeys().isEmpty();
        m_state.endGroup();
        if (!hasStars && !hasScores)
            m_state.remove(record);
    }
    m_state.endGroup();
}

int AppSettings::choice(const QString& name, int count, int defaultIndex) const {
    const auto index = readWhole(m_preferences.value(QStringLiteral("practice/") + name));
    // With count 3, a stored "2" gives 2, while "3", "-1" or "x" give defaultIndex; checking
    // against count also keeps the value within int before the cast.
    return index && *index >= 0 && *index < count ? int(*index) : defaultIndex;
}

void AppSettings::setChoice(const QString& name, int index) {
    m_preferences.setValue(QStringLiteral("practice/") + name, index);
}

int AppSettings::volumeLevel(int maximum, int defaultLevel) const {
    const auto level = readWhole(m_preferences.value(QStringLiteral("volume/level")));
    // Unlike choice, the upper bound is inclusive: level maximum itself is accepted.
    return level && *level >= 0 && *level <= maximum ? int(*level) : defaultLevel;
}

void AppSettings::setVolumeLevel(int level) {
    m_preferences.setValue(QStringLiteral("volume/level"), level);
}

bool AppSettings::flag(const QString& key, bool defaultValue) const {
    const QString text = m_preferences.value(key).toString();
    // "true" reads as true and "false" as false; anything else, a missing key included, reads as
    // defaultValue.
    return text == u"true" || (defaultValue && text != u"false");
}

void AppSettings::setFlag(const QString& key, bool on) {
    m_preferences.setValue(key, on ? QStringLiteral("true") : QStringLiteral("false"));
}

bool AppSettings::muted() const {
    return flag(QStringLiteral("volume/muted"), false);
}

void AppSettings::setMuted(bool muted) {
    setFlag(QStringLiteral("volume/muted"), muted);
}

bool AppSettings::transcriptShown() const {
    return flag(QStringLiteral("transcript/shown"), true);
}

void AppSettings::setTranscriptShown(bool shown) {
    setFlag(QStringLiteral("transcript/shown"), shown);
}

bool AppSettings::transcriptTextHidden() const {
    return flag(QStringLiteral("transcript/textHidden"), false);
}

void AppSettings::setTranscriptTextHidden(bool hidden) {
    setFlag(QStringLiteral("transcript/textHidden"), hidden);
}

bool AppSettings::autoAlign() const {
    return flag(QStringLiteral("speech/autoAlign"), true);
}

void AppSettings::setAutoAlign(bool on) {
    setFlag(QStringLiteral("speech/autoAlign"), on);
}

ProxyChoice AppSettings::proxyChoice() const {
    ProxyChoice choice;
    const QString mode = m_preferences.value(QStringLiteral("network/proxyMode")).toString();
    // Any other text, or none, leaves choice.mode as ProxyChoice's default; setProxyChoice writes
    // "system" for every mode but these two.
    if (mode == u"direct")
        choice.mode = ProxyChoice::Mode::Direct;
    else if (mode == u"manual")
        choice.mode = ProxyChoice::Mode::Manual;
    choice.address = m_preferences.value(QStringLiteral("network/proxyAddress")).toString();
    choice.user = m_preferences.value(QStringLiteral("network/proxyUser")).toString();
    return choice;
}

void AppSettings::setProxyChoice(const ProxyChoice& choice) {
    const char* mode = choice.mode == ProxyChoice::Mode::Direct   ? "direct"
                       : choice.mode == ProxyChoice::Mode::Manual ? "manual"
                                                                  : "system";
    m_preferences.setValue(QStringLiteral("network/proxyMode"), QLatin1String(mode));
    m_preferences.setValue(QStringLiteral("network/proxyAddress"), choice.address);
    m_preferences.setValue(QStringLiteral("network/proxyUser"), choice.user);
}

AppSettings::CardChoice AppSettings::cardChoice() const {
    CardChoice choice;
    // Only "package" selects the package file; any other text keeps RunningAnki, which
    // setCardChoice writes as "anki".
    if (m_preferences.value(QStringLiteral("cards/destination")).toString() == u"package")
        choice.destination = CardChoice::Destination::PackageFile;
    choice.deck = m_preferences.value(QStringLiteral("cards/deck")).toString();
    choice.noteType = m_preferences.value(QStringLiteral("cards/noteType")).toString();
    // Both pads fall back alone: a stored "2500" is over kMaxPadMs, so padBeforeMs reads as 150,
    // while "0" is kept.
    const auto pad = [this](const char* key, int defaultMs) {
        const auto ms = readWhole(m_preferences.value(QLatin1String(key)));
        return ms && *ms >= 0 && *ms <= CardChoice::kMaxPadMs ? int(*ms) : defaultMs;
    };
    choice.padBeforeMs = pad("cards/padBeforeMs", CardChoice::kDefaultPadBeforeMs);
    choice.padAfterMs = pad("cards/padAfterMs", CardChoice::kDefaultPadAfterMs);
    return choice;
}

void AppSettings::setCardChoice(const CardChoice& choice) {
    m_preferences.setValue(QStringLiteral("cards/destination"),
                           choice.destination == CardChoice::Destination::PackageFile
                               ? QStringLiteral("package")
                               : QStringLiteral("anki"));
    m_preferences.setValue(QStringLiteral("cards/deck"), choice.deck);
    m_preferences.setValue(QStringLiteral("cards/noteType"), choice.noteType);
    m_preferences.setValue(QStringLiteral("cards/padBeforeMs"), choice.padBeforeMs);
    m_preferences.setValue(QStringLiteral("cards/padAfterMs"), choice.padAfterMs);
}

QString AppSettings::ankiAddress() const {
    // The stored text counts only when serverBaseFrom makes an address of it; otherwise
    // AnkiConnect's own address is used.
    if (const auto address =
            serverBaseFrom(m_preferences.value(QStringLiteral("cards/ankiAddress")).toString()))
        return *address;
    // kDefaultAddress is taken by its data and size, so the string is built from an explicit
    // length.
    return QString::fromUtf8(AnkiConnect::kDefaultAddress.data(),
                             qsizetype(AnkiConnect::kDefaultAddress.size()));
}

void AppSettings::setAnkiAddress(const QString& address) {
    m_preferences.setValue(QStringLiteral("cards/ankiAddress"), address);
}

bool AppSettings::ankiKeyKept() const {
    return flag(QStringLiteral("cards/ankiKeyKept"), false);
}

void AppSettings::setAnkiKeyKept(bool kept) {
    setFlag(QStringLiteral("cards/ankiKeyKept"), kept);
}

QString AppSettings::clipFormat() const {
    // Anything but "opus", "" included, reads as "mp3"; setClipFormat stores what it is given, so
    // only this read keeps the value to two formats.
    return m_preferences.value(QStringLiteral("cards/clipFormat")).toString() == u"opus"
               ? QStringLiteral("opus")
               : QStringLiteral("mp3");
}

void AppSettings::setClipFormat(const QString& format) {
    m_preferences.setValue(QStringLiteral("cards/clipFormat"), format);
}

QByteArray AppSettings::transcriptSplit() const {
    return m_state.value(QStringLiteral("transcript/split")).toByteArray();
}

void AppSettings::setTranscriptSplit(const QByteArray& state) {
    m_state.setValue(QStringLiteral("transcript/split"), state);
}

namespace {

AppSettings::ServerChoice readServerChoice(const QSettings& preferences) {
    const std::optional<QString> base =
        serverBaseFrom(preferences.value(QStringLiteral("sources/server")).toString());
    // The CA file is read only beside a usable server address; when the server text is unusable,
    // both fields come back "".
    return {base.value_or(QString()),
            base ? preferences.value(QStringLiteral("sources/caFile")).toString() : QString()};
}

} // namespace

// Opens its own QSettings on settings.ini so the choice can be read before any AppSettings exists;
// the server keys are never moved to state.ini, so no migration is needed first.
AppSettings::ServerChoice AppSettings::serverChoice(const QString& configFolder) {
    return readServerChoice(
        QSettings(QDir(configFolder).filePath(QStringLiteral("settings.ini")), QSettings::IniFormat));
}

AppSettings::ServerChoice AppSettings::serverChoice() const {
    return readServerChoice(m_preferences);
}

void AppSettings::setServerChoice(const ServerChoice& choice) {
    m_preferences.setValue(QStringLiteral("sources/server"), choice.base);
    m_preferences.setValue(QStringLiteral("sources/caFile"), choice.caFile);
}

namespace {

QStringList readList(const QSettings& preferences, const QString& key) {
    // Empty entries and repeats are dropped at each read, keeping the first of each in order; the
    // setters store the list as given.
    QStringList list = preferences.value(key).toStringList();
    list.removeAll(QString());
    list.removeDuplicates();
    return list;
}

} // namespace

QStringList AppSettings::courseFolders() const {
    return readList(m_preferences, QStringLiteral("sources/folders"));
}

QStringList AppSettings::podcastFeeds() const {
    return readList(m_preferences, QStringLiteral("sources/feeds"));
}

void AppSettings::setPodcastFeeds(const QStringList& feeds) {
    m_preferences.setValue(QStringLiteral("sources/feeds"), feeds);
}

void AppSettings::setCourseFolders(const QStringList& folders) {
    m_preferences.setValue(QStringLiteral("sources/folders"), folders);
}

QByteArray AppSettings::windowGeometry() const {
    return m_state.value(QStringLiteral("window/geometry")).toByteArray();
}

void AppSettings::setWindowGeometry(const QByteArray& geometry) {
    m_state.setValue(QStringLiteral("window/geometry"), geometry);
}

QString AppSettings::lastArticle() const {
    return m_state.value(QStringLiteral("articles/last")).toString();
}

void AppSettings::setLastArticle(const QString& dataText) {
    m_state.setValue(QStringLiteral("articles/last"), dataText);
}

QString AppSettings::audioAddress(const QString& articleId) const {
    return m_state.value(QStringLiteral("audioAddresses/") + articleId).toString();
}

void AppSettings::setAudioAddress(const QString& articleId, const QString& url) {
    m_state.setValue(QStringLiteral("audioAddresses/") + articleId, url);
}

QHash<QString, QString> AppSettings::audioAddresses() const {
    QHash<QString, QString> addresses;
    // beginGroup on the mutable m_state must always be paired with endGroup, since the group is
    // shared state that would prefix every later key.
    m_state.beginGroup(QStringLiteral("audioAddresses"));
    for (const QString& id : m_state.childKeys())
        addresses.insert(id, m_state.value(id).toString());
    m_state.endGroup();
    return addresses;
}

QString AppSettings::fileKey(const QString& audioPath, const char* what) const {
    // For example, what "position" gives "files/<16 hex characters>/position".
    return QStringLiteral("files/%1/%2").arg(hashed(audioPath), QLatin1String(what));
}

void AppSettings::setFileValue(const QString& audioPath, const QString& what, const QVariant& value) {
    // what may hold "/", as in "dictation/3", making subgroups inside the record; the path is
    // rewritten on every value so each record written here carries it.
    m_state.setValue(QStringLiteral("files/%1/%2").arg(hashed(audioPath), what), value);
    m_state.setValue(fileKey(audioPath, "path"), audioPath);
}

qint64 AppSettings::readMs(const QString& key) const {
    const auto ms = readWhole(m_state.value(key));
    // Zero, negative and unreadable values all read as 0, so a file with nothing stored gives
    // position 0 and an empty Stretch.
    return ms && *ms > 0 ? *ms : 0;
}

qint64 AppSettings::resumePosition(const QString& audioPath) const {
    return readMs(fileKey(audioPath, "position"));
}

void AppSettings::setResumePosition(const QString& audioPath, qint64 positionMs) {
    setFileValue(audioPath, QStringLiteral("position"), positionMs);
}

AppSettings::Stretch AppSettings::stretch(const QString& audioPath) const {
    return {readMs(fileKey(audioPath, "a")), readMs(fileKey(audioPath, "b"))};
}

void AppSettings::setStretch(const QString& audioPath, Stretch stretch) {
    setFileValue(audioPath, QStringLiteral("a"), stretch.aMs);
    setFileValue(audioPath, QStringLiteral("b"), stretch.bMs);
}

QMap<int, AppSettings::WordScore> AppSettings::dictationScores(const QString& audioPath) const {
    QMap<int, WordScore> scores;
    m_state.beginGroup(fileKey(audioPath, "dictation"));
    for (const QString& key : m_state.childKeys()) {
        bool keyOk = false;
        const int sentence = key.toInt(&keyOk);
        // A value "3/5" gives {3, 5}; "6/5", "3/0", "3" or a key that is no number are skipped,
        // since value() on a missing part yields "" and its toInt fails.
        const QStringList parts = m_state.value(key).toString().split(u'/');
        bool rightOk = false;
        bool totalOk = false;
        const WordScore score{parts.value(0).toInt(&rightOk), parts.value(1).toInt(&totalOk)};
        if (keyOk && sentence >= 0 && parts.size() == 2 && rightOk && totalOk && score.total > 0 &&
            score.right >= 0 && score.right <= score.total)
            scores.insert(sentence, score);
    }
    m_state.endGroup();
    return scores;
}

void AppSettings::setDictationScore(const QString& audioPath, int sentence, WordScore score) {
    // Stored as "files/<hash>/dictation/<sentence>" = "right/total", the form dictationScores
    // parses back.
    setFileValue(audioPath, QStringLiteral("dictation/%1").arg(sentence),
                 QStringLiteral("%1/%2").arg(score.right).arg(score.total));
}

QMap<int, QString> AppSettings::dictationAnswers(const QString& audioPath) const {
    QMap<int, QString> answers;
    m_state.beginGroup(fileKey(audioPath, "answers"));
    for (const QString& key : m_state.childKeys()) {
        const auto sentence = readWhole(key);
        // The key is checked to fit an int before the cast, so a huge number written by hand is
        // skipped rather than wrapped.
        if (sentence && *sentence >= 0 && *sentence <= std::numeric_limits<int>::max())
            answers.insert(int(*sentence), m_state.value(key).toString());
    }
    m_state.endGroup();
    return answers;
}

void AppSettings::setDictationAnswer(const QString& audioPath, int sentence, const QString& answer) {
    setFileValue(audioPath, QStringLiteral("answers/%1").arg(sentence), answer);
}

QSet<int> AppSettings::sentToAnki(const QString& audioPath) const {
    return indexList(fileKey(audioPath, "anki"));
}

void AppSettings::setSentToAnki(const QString& audioPath, int sentence) {
    // A read, insert and rewrite of the whole list; sending a sentence twice leaves the list as it
    // was.
    QSet<int> sent = sentToAnki(audioPath);
    sent.insert(sentence);
    setIndexList(audioPath, QStringLiteral("anki"), sent);
}

QString AppSettings::attachedTranscript(const QString& audioPath) const {
    return m_state.value(fileKey(audioPath, "transcript")).toString();
}

void AppSettings::setAttachedTranscript(const QString& audioPath, const QString& transcriptPath) {
    setFileValue(audioPath, QStringLiteral("transcript"), transcriptPath);
}

QSet<int> AppSettings::indexList(const QString& key) const {
    QSet<int> sentences;
    // "1,5,x,-2,5" gives {1, 5}; a missing value splits to one "" that fails toInt, so the result
    // is empty.
    for (const QString& text : m_state.value(key).toString().split(u',')) {
        bool ok = false;
        const int sentence = text.toInt(&ok);
        if (ok && sentence >= 0)
            sentences.insert(sentence);
    }
    return sentences;
}

void AppSettings::setIndexList(const QString& audioPath, const QString& what, const QSet<int>& sentences) {
    // Sorted so the stored text does not depend on QSet's order: {7, 1, 5} is written "1,5,7", and
    // an empty set writes "".
    QList<int> sorted(sentences.begin(), sentences.end());
    std::sort(sorted.begin(), sorted.end());
    QStringList texts;
    for (int index : sorted)
        texts << QString::number(index);
    setFileValue(audioPath, what, texts.join(u','));
}

QSet<int> AppSettings::hardSentences(const QString& audioPath) const {
    return indexList(fileKey(audioPath, "hard"));
}

void AppSettings::setHardSentence(const HardSentence& sentence, bool hard) {
    // A negative index is ignored, so neither the list nor a detail entry is written for it.
    if (sentence.index < 0)
        return;
    QSet<int> starred = hardSentences(sentence.audioPath);
    const QString what = QStringLiteral("hardSentences/%1").arg(sentence.index);
    if (hard) {
        starred.insert(sentence.index);
        // The details are kept as a five-item list (start, end, text, title, course path) so
        // allHardSentences can list the star without its file open.
        setFileValue(sentence.audioPath, what,
                     QStringList{QString::number(sentence.startMs), QString::number(sentence.endMs),
                                 sentence.text, sentence.title, sentence.coursePath});
    } else {
        starred.remove(sentence.index);
        // Removed by its full key from the root, since m_state has no group open here.
        m_state.remove(QStringLiteral("files/%1/%2").arg(hashed(sentence.audioPath), what));
    }
    setIndexList(sentence.audioPath, QStringLiteral("hard"), starred);
}

QList<AppSettings::HardSentence> AppSettings::allHardSentences() const {
    QList<HardSentence> all;
    m_state.beginGroup(QStringLiteral("files"));
    // The group is closed before the loop because hardSentences builds its keys from the root
    // through fileKey.
    const QStringList records = m_state.childGroups();
    m_state.endGroup();
    for (const QString& record : records) {
        const QString path = m_state.value(QStringLiteral("files/%1/path").arg(record)).toString();
        // Without its path (an earlier version's record) a star cannot be opened.
        if (path.isEmpty() || hashed(path) != record)
            continue;
        const QSet<int> stars = hardSentences(path);
        QList<int> starred(stars.begin(), stars.end());
        std::sort(starred.begin(), starred.end());
        for (int index : starred) {
            HardSentence sentence{path, index, 0, 0, {}, {}, {}};
            const QStringList kept =
                m_state.value(QStringLiteral("files/%1/hardSentences/%2").arg(record).arg(index))
                    .toStringList();
            const auto startMs = readWhole(kept.value(0));
            const auto endMs = readWhole(kept.value(1));
            // Earlier versions kept the times and the text only.
            if ((kept.size() == 3 || kept.size() == 5) && startMs && endMs && *startMs >= 0 &&
                *endMs > *startMs) {
                sentence.startMs = *startMs;
                sentence.endMs = *endMs;
                sentence.text = kept[2];
                sentence.title = kept.value(3);
                sentence.coursePath = kept.value(4);
            }
            all.push_back(sentence);
        }
    }
    // Records come in hash order, so they are put in path order; the stable sort keeps each file's
    // sentences in the index order sorted above.
    std::stable_sort(all.begin(), all.end(),
                     [](const HardSentence& a, const HardSentence& b) { return a.audioPath < b.audioPath; });
    return all;
}

QList<AppSettings::MovedSentence> AppSettings::movedSentences(const QString& audioPath) const {
    QList<MovedSentence> moved;
    m_state.beginGroup(fileKey(audioPath, "moved"));
    for (const QString& key : m_state.childKeys()) {
        const auto foundStartMs = readWhole(key);
        // The key is where the sentence was found and the value "foundEnd,start,end": key "1000"
        // with "2500,900,2600" gives {1000, 2500, 900, 2600}; entries whose found or moved end is
        // not after its start are skipped.
        const QStringList parts = m_state.value(key).toString().split(u',');
        std::array<std::optional<qint64>, 3> ms;
        for (std::size_t i = 0; i < ms.size(); ++i)
            ms[i] = readWhole(parts.value(qsizetype(i)));
        if (foundStartMs && parts.size() == 3 && ms[0] && ms[1] && ms[2] && *foundStartMs >= 0 &&
            *ms[0] > *foundStartMs && *ms[1] >= 0 && *ms[2] > *ms[1])
            moved.push_back({*foundStartMs, *ms[0], *ms[1], *ms[2]});
    }
    m_state.endGroup();
    // childKeys come in text order ("10000" before "9000"), so the list is sorted by the number.
    std::sort(moved.begin(), moved.end(),
              [](const MovedSentence& a, const MovedSentence& b) { return a.foundStartMs < b.foundStartMs; });
    return moved;
}

void AppSettings::setMovedSentences(const QString& audioPath, const QList<MovedSentence>& moved) {
    // The whole group is cleared first, so a move missing from the new list is gone, and an empty
    // list leaves none; two moves with the same foundStartMs share a key, so the later one is
    // kept.
    m_state.remove(fileKey(audioPath, "moved"));
    for (const MovedSentence& m : moved)
        setFileValue(audioPath, QStringLiteral("moved/%1").arg(m.foundStartMs),
                     QStringLiteral("%1,%2,%3").arg(m.foundEndMs).arg(m.startMs).arg(m.endMs));
}

} // namespace kb
