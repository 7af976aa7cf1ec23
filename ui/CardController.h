#pragma once

#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <stop_token>

namespace kb {

class AppSettings;
class BackgroundTask;
class SecretStore;

// A sentence as it goes onto a card or into a clip: where it is in which audio, what it says,
// where it came from and what the learner last wrote for it.
struct CardSentence {
    QString audioPath;
    int index = 0;
    qint64 startMs = 0;
    qint64 endMs = 0;
    QString text;        // "" for a sentence found in the pauses, which has none
    QString translation; // or ""
    QString title;       // the article's, or the file's name
    QString coursePath;  // its branch of the course ("" for a file of the learner's own)
    QString answer;      // the last dictation answer, or ""
};

// Makes sentence cards and clips off the window's thread, one job at a time: cuts each
// sentence's clip (its bounds and the chosen padding, evened out in loudness), then sends the
// cards to the running Anki, packs them as an .apkg file, or leaves the clips as the learner's
// own files. News comes back as signals; closing the window stops the job.
//
// Anki is reached at the address of the settings, with the AnkiConnect API key the learner
// gave: the key lives in the desktop's secret store (asked for at start when one was kept
// there), or without a store for this run only, never in the settings.
class CardController : public QObject {
    Q_OBJECT
public:
    // The deck cards go to when the learner named none.
    static const QString kDefaultDeck;

    CardController(AppSettings& settings, const QString& cacheFolder, QObject* parent = nullptr);
    ~CardController() override;

    // The key of the AnkiConnect API key in the secret store.
    static const QString kAnkiKeyName;

    QString ankiKey() const { return m_ankiKey; }
    // Keeps key for the next calls, and in the secret store when there is one ("" removes it).
    void setAnkiKey(const QString& key);
    // Whether a key outlasts this run.
    bool canKeepAnkiKey() const;

    bool busy() const;
    // To the running Anki, in the deck and note type of the settings. A sentence Anki already
    // holds counts as sent.
    void send(const QList<CardSentence>& sentences);
    // As an .apkg file at path, in deck.
    void exportPackage(const QList<CardSentence>& sentences, const QString& path, const QString& deck);
    // As clip files in folder, named by course, article and sentence number, in the format the
    // settings name.
    void exportClips(const QList<CardSentence>& sentences, const QString& folder);
    // The decks and note types the running Anki has, asked at address with key.
    void readAnki(const QString& address, const QString& key);
    void stop();

    // The name a clip of sentence gets in folder, without its extension.
    static QString clipBaseName(const CardSentence& sentence);

signals:
    // For the status line.
    void progress(const QString& text);
    void done(const QString& text);
    // For a message box.
    void failed(const QString& text);
    void sentToAnki(const QString& audioPath, int index);
    void ankiRead(const QStringList& decks, const QStringList& noteTypes);

private:
    using Job = std::function<void(std::stop_token stop)>;
    // Runs job on a thread of its own; false (and says so) while another one runs.
    bool start(Job job);
    // From the job's thread, in order, to this object's.
    void deliver(std::function<void()> call);
    // Clips made so far, for the status line.
    std::function<void(int done, int total)> clipProgress();

    AppSettings& m_settings;
    QString m_clipFolder;
    SecretStore* m_secrets = nullptr;
    QString m_ankiKey;
    bool m_ankiKeyChosen = false; // this run: the store's answer comes too late
    std::unique_ptr<BackgroundTask> m_job;
    bool m_running = false;
    quint64 m_jobNumber = 0;
};

} // namespace kb
