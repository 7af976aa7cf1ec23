#pragma once

#include "ui/ProxyChoice.h"

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QMap>
#include <QSet>
#include <QSettings>
#include <QString>
#include <QStringList>

namespace kb {

// What the program remembers between runs. The learner's preferences (the practice settings,
// the volume, the sentence list's options) are in the config folder's settings.ini; its state
// (the window's place, the last article, the servers' audio addresses, and per audio file where
// the learner was, the stretch they repeated, stars and scores) in the state folder's
// state.ini, moved there once from the settings.ini of earlier versions. A file's record goes
// when the file is gone, unless it holds stars or scores. A value that cannot be
// read (missing, garbled, out of range) reads as its default: a damaged file costs the learner
// a setting, never a start.
class AppSettings {
public:
    // The stretch last repeated in a file; empty when bMs <= aMs.
    struct Stretch {
        qint64 aMs = 0;
        qint64 bMs = 0;
        bool isEmpty() const { return bMs <= aMs; }
    };

    // A sentence the learner starred as hard, with what it said and where it was when starred,
    // so that it can be listed without its file open.
    struct HardSentence {
        QString audioPath;
        int index = 0;
        qint64 startMs = 0;
        qint64 endMs = 0;
        QString text; // "" when starred by an earlier version, or the sentence had no text
        // Where it came from, for a card: the article's title and its branch of the course
        // ("" when starred by an earlier version, or from a file of the learner's own).
        QString title;
        QString coursePath;
    };

    // A sentence whose bounds the learner moved: it is known by where it was found, so that the
    // move never lands on another sentence when the file's sentences come out differently.
    struct MovedSentence {
        qint64 foundStartMs = 0;
        qint64 foundEndMs = 0;
        qint64 startMs = 0;
        qint64 endMs = 0;
    };

    // How many words of a sentence's transcript a dictation answer got right.
    struct WordScore {
        int right = 0;
        int total = 0;
    };

    // Where sentence cards go, and how much of the audio around a sentence its clip takes.
    struct CardChoice {
        enum class Destination { RunningAnki, PackageFile };
        static constexpr int kDefaultPadBeforeMs = 150;
        static constexpr int kDefaultPadAfterMs = 300;
        static constexpr int kMaxPadMs = 2000;
        Destination destination = Destination::RunningAnki;
        QString deck;     // "" for the program's own deck
        QString noteType; // "" for the program's own note type
        int padBeforeMs = kDefaultPadBeforeMs;
        int padAfterMs = kDefaultPadAfterMs;
    };

    // The content server the learner chose, and an extra CA file to trust for it; "" for the
    // program's own.
    struct ServerChoice {
        QString base;
        QString caFile;
    };

    AppSettings(const QString& configFolder, const QString& stateFolder);

    // Read before the window is made, from the preferences alone.
    static ServerChoice serverChoice(const QString& configFolder);
    ServerChoice serverChoice() const;
    void setServerChoice(const ServerChoice& choice);

    // An index into the practice menu's choices, 0 to count - 1.
    int choice(const QString& name, int count, int defaultIndex) const;
    void setChoice(const QString& name, int index);

    int volumeLevel(int maximum, int defaultLevel) const;
    void setVolumeLevel(int level);
    bool muted() const;
    void setMuted(bool muted);

    // The sentence list: shown beside an article, its text hidden (listening before reading),
    // and how it shares the width with the page (QSplitter state).
    bool transcriptShown() const;
    void setTranscriptShown(bool shown);
    bool transcriptTextHidden() const;
    void setTranscriptTextHidden(bool hidden);
    // Texts without times are aligned with their audio, and drafts made where there is none.
    bool autoAlign() const;
    void setAutoAlign(bool on);
    QByteArray transcriptSplit() const;
    void setTranscriptSplit(const QByteArray& state);

    // The course folders the learner chose, read beside the content server.
    QStringList courseFolders() const;
    void setCourseFolders(const QStringList& folders);
    // The podcast feeds the learner follows, by address.
    QStringList podcastFeeds() const;
    void setPodcastFeeds(const QStringList& feeds);

    CardChoice cardChoice() const;
    void setCardChoice(const CardChoice& choice);
    // Where AnkiConnect answers: an http or https address, AnkiConnect's own when none was
    // chosen or the one in the file is no such address.
    QString ankiAddress() const;
    void setAnkiAddress(const QString& address);
    // Whether an AnkiConnect API key waits in the secret store, so that it is asked for at
    // start; the key itself is never kept here.
    bool ankiKeyKept() const;
    void setAnkiKeyKept(bool kept);
    // The format sentence clips are exported in: "mp3" or "opus".
    QString clipFormat() const;
    void setClipFormat(const QString& format);

    // How the program reaches the network; the password is never kept here.
    ProxyChoice proxyChoice() const;
    void setProxyChoice(const ProxyChoice& choice);

    QByteArray windowGeometry() const;
    void setWindowGeometry(const QByteArray& geometry);

    // The catalogue data text ("id|extra") of the article opened last, or "".
    QString lastArticle() const;
    void setLastArticle(const QString& dataText);
    // The audio address the server gave for an article (whose id is a plain file name), so it
    // opens without the server; all of them at once, by article id.
    QString audioAddress(const QString& articleId) const;
    void setAudioAddress(const QString& articleId, const QString& url);
    QHash<QString, QString> audioAddresses() const;

    qint64 resumePosition(const QString& audioPath) const;
    void setResumePosition(const QString& audioPath, qint64 positionMs);
    Stretch stretch(const QString& audioPath) const;
    void setStretch(const QString& audioPath, Stretch stretch);
    // The last dictation score of each sentence (by its index) of a file.
    QMap<int, WordScore> dictationScores(const QString& audioPath) const;
    void setDictationScore(const QString& audioPath, int sentence, WordScore score);
    // The last dictation answer to each sentence (by its index) of a file, as written.
    QMap<int, QString> dictationAnswers(const QString& audioPath) const;
    void setDictationAnswer(const QString& audioPath, int sentence, const QString& answer);
    // The sentences (by index) of a file that went to Anki as cards.
    QSet<int> sentToAnki(const QString& audioPath) const;
    void setSentToAnki(const QString& audioPath, int sentence);
    // The transcript file the learner attached to an audio file, or "".
    QString attachedTranscript(const QString& audioPath) const;
    void setAttachedTranscript(const QString& audioPath, const QString& transcriptPath);
    // The sentences (by index) of a file the learner marked as hard.
    QSet<int> hardSentences(const QString& audioPath) const;
    // Stars or unstars one sentence of sentence.audioPath.
    void setHardSentence(const HardSentence& sentence, bool hard);
    // Every file's starred sentences, by file, then in the order of the file.
    QList<HardSentence> allHardSentences() const;
    // The sentences of a file whose bounds the learner moved.
    QList<MovedSentence> movedSentences(const QString& audioPath) const;
    void setMovedSentences(const QString& audioPath, const QList<MovedSentence>& moved);

    void sync() {
        m_preferences.sync();
        m_state.sync();
    }

private:
    void moveStateOutOfPreferences();
    void pruneRecordsOfMissingFiles();
    QString fileKey(const QString& audioPath, const char* what) const;
    // Writes one value of a file's record, and the file's path beside it.
    void setFileValue(const QString& audioPath, const QString& what, const QVariant& value);
    qint64 readMs(const QString& key) const;
    // A file's list of sentence indexes ("1,5,7").
    QSet<int> indexList(const QString& key) const;
    void setIndexList(const QString& audioPath, const QString& what, const QSet<int>& sentences);
    bool flag(const QString& key, bool defaultValue) const;
    void setFlag(const QString& key, bool on);

    mutable QSettings m_preferences;
    mutable QSettings m_state;
};

} // namespace kb
