#pragma once

#include "content/AddressPolicy.h"
#include "content/ProxyRoute.h"
#include "ui/AppFolders.h"

#include <QObject>
#include <QSet>
#include <QString>

#include <chrono>
#include <memory>

namespace kb {

struct ArticleRef;
class AppSettings;
class CourseSources;
class FeedStore;
class NetworkWorker;
struct CourseSource;
struct PodcastEpisode;
class TlsContext;

// Opens an article chosen in the catalogue: its page (fetched once, then kept in the data
// folder) and the address of its audio, both fetched on a worker thread. One article opens
// at a time; a choice made while one opens is ignored. An article opened before opens without
// the server too: its page is on disk and its audio address is remembered. An article of a
// course folder is read from the folder: its page and transcripts copied to the cache (read
// without following a link), its audio played where it is. A podcast episode shows its show
// notes as the page; its audio is downloaded like an article's (under the feed's address
// rules), and a transcript the feed names (SubRip or WebVTT) is fetched beside it.
class ArticleController : public QObject {
    Q_OBJECT
public:
    ArticleController(QString serverBase, AppFolders folders, AppSettings& settings,
                      const CourseSources& sources, const FeedStore& feeds,
                      std::shared_ptr<const TlsContext> tls, std::chrono::milliseconds idleTimeout,
                      ProxyChooser proxyFor, QObject* parent = nullptr);
    ~ArticleController() override;

    void open(const ArticleRef& article);
    bool isOpening() const { return m_opening; }
    // Where a server article's audio is on disk, when it has been downloaded; "" otherwise.
    QString downloadedAudio(const ArticleRef& article) const;
    // The ids of the articles whose audio is on disk.
    QSet<QString> downloadedArticles() const;
    // Where a transcript that comes with the audio at url is kept, without its extension
    // (NAME.vtt, NAME.srt, ... beside the audio in the data folder); "" for none.
    QString transcriptBaseFor(const QString& url) const;

signals:
    // An article starts opening: whatever played belongs to the previous one.
    void openingStarted();
    void pageChanged(const QString& path);
    // The article's audio: its address ("" for a course folder's), where it is (or will be) on
    // disk, and where its transcripts are, without their extension ("" for none).
    void audioOffered(const QString& url, const QString& path, const QString& transcriptBase);
    // The article got as far as it could; the text says why it stopped.
    void openingFailed(const QString& status);
    // The transcript kept for base (see transcriptBaseFor) was fetched again, or removed since
    // the server has none.
    void transcriptChanged(const QString& base);

private:
    void fetchAudioAddress(const std::string& id);
    void openFromFolder(const QString& folder, const QString& sourceKey, const std::string& id);
    void openEpisode(const CourseSource& feed, const std::string& id);
    // Fetches the first transcript the feed names in a format the program reads, to base + its
    // extension.
    void fetchEpisodeTranscript(const PodcastEpisode& episode, const AddressPolicy& addresses,
                                const QString& base);
    void offerAudio(const QString& addressText);
    // Fetches the transcript beside the audio at url, when the server has one.
    void fetchTranscript(const QString& url);
    // Where the audio of this address is kept, or "" for an address the program does not
    // fetch from; then `refusal`, when given, says why.
    QString audioPathFor(const QString& url, QString* refusal = nullptr) const;
    void fail(const QString& status);

    QString m_serverBase;
    AppFolders m_folders;
    AppSettings& m_settings;
    const CourseSources& m_sources;
    const FeedStore& m_feeds;
    AddressPolicy m_addresses;
    NetworkWorker* m_worker = nullptr;
    bool m_opening = false;
};

} // namespace kb
