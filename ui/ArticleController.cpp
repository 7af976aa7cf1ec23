/*
 * Opens one article at a time and reports progress through signals, from one of three places. A
 * server article's page is fetched into the data folder once and then read from disk, and its
 * audio address is asked for next. A course folder's page and transcripts are copied into the
 * cache on a pool thread. A feed episode's page is built from its show notes. Network steps go
 * through the NetworkWorker, whose completion lambdas run the next step. m_opening is set once an
 * article with a valid id starts, and is cleared by fail, offerAudio or the success paths, which
 * end with openingFailed or audioOffered. After the audio is offered, a transcript is fetched
 * beside it without holding up the opening.
 */
#include "ui/ArticleController.h"

#include "content/ArticleRef.h"
#include "content/AtomicFileWriter.h"
#include "content/ContentError.h"
#include "content/CourseFolder.h"
#include "content/PodcastFeed.h"
#include "content/Fetch.h"
#include "content/FieldList.h"
#include "content/HttpClient.h"
#include "content/HttpError.h"
#include "content/SafePath.h"
#include "content/ServerApi.h"
#include "content/Transcript.h"
#include "ui/AppSettings.h"
#include "ui/CourseSources.h"
#include "ui/FeedStore.h"
#include "ui/HandlerGuard.h"
#include "ui/LogCategories.h"
#include "ui/NetworkWorker.h"

#include <memory>
#include <optional>
#include <vector>

#include <QDateTime>
#include <QFileInfo>
#include <QUrl>
#include <QFutureWatcher>
#include <QtConcurrent/QtConcurrentRun>

namespace kb {

ArticleController::ArticleController(QString serverBase, AppFolders folders, AppSettings& settings,
                                     const CourseSources& sources, const FeedStore& feeds,
                                     std::shared_ptr<const TlsContext> tls,
                                     std::chrono::milliseconds idleTimeout, ProxyChooser proxyFor,
                                     QObject* parent)
    : QObject(parent)
    , m_serverBase(std::move(serverBase))
    , m_folders(std::move(folders))
    , m_settings(settings)
    , m_sources(sources)
    , m_feeds(feeds)
    , m_addresses(m_serverBase.toStdString()) {
    setObjectName(QStringLiteral("articleController"));
    // Small-fetch options with the caller's idle read timeout and proxy choice. The worker is
    // given this controller as its QObject parent, so Qt deletes it with the controller.
    HttpClientOptions options = HttpClientOptions::smallFetches();
    options.idleReadTimeoutMs = idleTimeout;
    options.proxyFor = std::move(proxyFor);
    m_worker = new NetworkWorker(options, std::move(tls), this);
}

ArticleController::~ArticleController() = default;

void ArticleController::open(const ArticleRef& article) {
    // A second open while one is in progress is dropped before openingStarted, so the article
    // being opened keeps its place.
    if (m_opening)
        return;
    const std::string& id = article.id;
    emit openingStarted();
    // The id becomes a file name under resources/pages, so anything but a plain file name is
    // refused before a path is built. m_opening is not set on this path, so the next open still
    // runs.
    if (!isPlainFileName(id)) {
        emit openingFailed(tr("文章编号无效，无法打开这篇文章"));
        return;
    }
    m_opening = true;
    // A non-empty source names a course source by its key; an empty one means the program's own
    // server.
    if (!article.source.empty()) {
        const CourseSource* source = m_sources.find(QString::fromStdString(article.source));
        if (!source) {
            fail(tr("这篇文章所在的课程文件夹已不在课程来源里"));
            return;
        }
        if (source->kind == CourseSource::Kind::Feed)
            openEpisode(*source, id);
        else
            openFromFolder(source->address, source->key(), id);
        return;
    }
    // The page's path in the data folder doubles as the cache check: id 42 gives
    // resources/pages/42.html under m_folders.data.
    const QString page = m_folders.data + QStringLiteral("resources/pages/") + QString::fromStdString(id) +
                         QStringLiteral(".html");
    // The page is already on disk, so it is shown at once and only the audio address goes to the
    // network.
    if (QFileInfo(page).isFile()) {
        emit pageChanged(page);
        fetchAudioAddress(id);
        return;
    }
    // The wait page shows while the worker downloads into the same path the check above looked at,
    // so the next open of this id finds the file.
    emit pageChanged(m_folders.page(QStringLiteral("resources/pages/commands/wait.html")));
    const std::string url = articlePageUrl(m_serverBase.toStdString(), id);
    const PathBelow file = m_folders.inData(page);
    // The first lambda does the fetch with the worker's HttpClient. The second receives its
    // exception (null on success) and continues the chain by showing the page and asking for the
    // audio address.
    m_worker->post([url, file](HttpClient& client) { fetchToFile(client, url, file); },
                   [this, id, page](std::exception_ptr failure) {
                       if (failure) {
                           fail(tr("无法打开这篇文章：") + exceptionText(failure));
                           return;
                       }
                       emit pageChanged(page);
                       fetchAudioAddress(id);
                   });
}

void ArticleController::fetchAudioAddress(const std::string& id) {
    // Shared so the fetch lambda can fill it and the completion lambda can read it afterwards.
    auto address = std::make_shared<std::string>();
    const std::string url = audioAddressUrl(m_serverBase.toStdString(), id);
    const QString articleId = QString::fromStdString(id);
    m_worker->post(
        [url, address](HttpClient& client) {
            *address = fetchText(client, url, MemorySink::kAddressMaxBytes);
        },
        [this, address, articleId](std::exception_ptr failure) {
            if (failure) {
                // Without the server, the address it gave last time still leads to the file.
                const QString remembered = m_settings.audioAddress(articleId);
                // Falls back only when the remembered address still maps to an acceptable audio
                // path; otherwise the network error is reported.
                if (!remembered.isEmpty() && !audioPathFor(remembered).isEmpty())
                    offerAudio(remembered);
                else
                    fail(tr("无法打开这篇文章：") + exceptionText(failure));
                return;
            }
            // Only an address that passes audioPathFor is remembered, so a refused one never
            // overwrites a good remembered one. offerAudio still runs and reports the refusal.
            const QString given = QString::fromStdString(*address).trimmed();
            if (!audioPathFor(given).isEmpty())
                m_settings.setAudioAddress(articleId, given);
            offerAudio(given);
        });
}

QString ArticleController::downloadedAudio(const ArticleRef& article) const {
    if (!article.source.empty())
        return {}; // a course folder's audio is not the program's to delete
    const QString path = audioPathFor(m_settings.audioAddress(QString::fromStdString(article.id)));
    return !path.isEmpty() && QFileInfo(path).isFile() ? path : QString();
}

QSet<QString> ArticleController::downloadedArticles() const {
    QSet<QString> ids;
    // An address counts only if its file exists, so an article whose address was saved but whose
    // file is absent is left out.
    const QHash<QString, QString> addresses = m_settings.audioAddresses();
    for (auto it = addresses.begin(); it != addresses.end(); ++it)
        if (const QString path = audioPathFor(it.value()); !path.isEmpty() && QFileInfo(path).isFile())
            ids.insert(it.key());
    return ids;
}

QString ArticleController::audioPathFor(const QString& url, QString* refusal) const {
    const FieldList segments(url.toStdString(), '/', SplitMode::Strict);
    const bool web = url.startsWith(QStringLiteral("http://"), Qt::CaseInsensitive) ||
                     url.startsWith(QStringLiteral("https://"), Qt::CaseInsensitive);
    const std::string fileName = segments.count() > 0 ? segments.fields().back() : std::string();
    // Nothing is fetched or written for an address that is not a plain web file, nor for a
    // plain http one from an https server.
    QString why;
    // Two refusal texts: an http(s) address the policy rejects is unsafe, and anything else wrong
    // (not http(s), or no plain file name) is invalid.
    if (web && !m_addresses.allows(url.toStdString()))
        why = tr("服务器给出的音频地址不安全，已拒绝");
    else if (!web || !isPlainFileName(fileName))
        why = tr("服务器给出的音频地址无效，无法下载");
    if (!why.isEmpty()) {
        if (refusal)
            *refusal = why;
        return {};
    }
    const QString name = QString::fromStdString(fileName);
    // A file left by an earlier version is used where it exists, so it is not downloaded again.
    // Otherwise the path is the data-folder one, which may not exist yet.
    const QString earlier = m_folders.audioFromEarlierVersion(name);
    return QFileInfo(earlier).isFile() ? earlier : m_folders.audio(name);
}

void ArticleController::offerAudio(const QString& url) {
    // Cleared before either outcome, so both a refusal and an offer end the opening.
    m_opening = false;
    QString refusal;
    const QString path = audioPathFor(url, &refusal);
    if (path.isEmpty()) {
        emit openingFailed(refusal);
        return;
    }
    emit audioOffered(url, path, transcriptBaseFor(url));
    // Asked for only after the offer, so a slow or missing transcript never delays playback.
    fetchTranscript(url);
}

namespace {

// The address of an audio file without its extension: transcripts sit beside it under the same
// name, with their own.
QString addressWithoutExtension(const QString& audioUrl) {
    const qsizetype nameAt = audioUrl.lastIndexOf(u'/') + 1;
    const qsizetype dot = audioUrl.lastIndexOf(u'.');
    return dot > nameAt ? audioUrl.left(dot) : audioUrl;
}

bool isNotFound(const HttpError& e) {
    constexpr int kNotFound = 404;
    // Only an HTTP status of 404 counts; any other status or a connection error is a real failure.
    return e.kind() == HttpError::Kind::Status && e.response().status == kNotFound;
}

// One transcript format's address on the server and its place in the data folder.
struct TranscriptSource {
    std::string address;
    PathBelow place;
};

} // namespace

QString ArticleController::transcriptBaseFor(const QString& url) const {
    // Same acceptance rule as the audio: an address whose audio would be refused gets no
    // transcript place.
    if (audioPathFor(url).isEmpty())
        return {};
    // Kept in the data folder, also for audio an earlier version left in the program's.
    return m_folders.audio(QFileInfo(addressWithoutExtension(url)).fileName());
}

void ArticleController::fetchTranscript(const QString& url) {
    const QString base = transcriptBaseFor(url);
    if (base.isEmpty())
        return;
    // One entry per extension in kTranscriptExtensions, and that order is the order the server is
    // asked in.
    std::vector<TranscriptSource> sources;
    for (const std::string_view extension : kTranscriptExtensions) {
        const QString suffix = u'.' + QString::fromLatin1(extension.data(), qsizetype(extension.size()));
        sources.push_back(
            {(addressWithoutExtension(url) + suffix).toStdString(), m_folders.inData(base + suffix)});
    }
    // The server is asked for each format in turn; the first it has is kept, and transcripts
    // of the other formats kept from before go, so that the one beside the audio is the
    // server's. A 404 for all of them means the server has none (any more).
    auto found = std::make_shared<std::optional<std::size_t>>();
    m_worker->post(
        [sources, found](HttpClient& client) {
            // Stops at the first success; a 404 moves on to the next format. Any other error
            // leaves the task before the removal loop, so older files stay and the completion
            // lambda gets the failure.
            for (std::size_t i = 0; i < sources.size() && !*found; ++i) {
                try {
                    fetchToFile(client, sources[i].address, sources[i].place);
                    *found = i;
                } catch (const HttpError& e) {
                    if (!isNotFound(e))
                        throw;
                }
            }
            // When nothing was found, value_or yields sources.size(), which matches no index, so
            // every kept transcript is removed.
            for (std::size_t i = 0; i < sources.size(); ++i)
                if (i != found->value_or(sources.size()))
                    removeFileBelow(sources[i].place);
        },
        [this, base, address = url](std::exception_ptr failure) {
            // A cancelled fetch is neither reported nor logged; other failures only produce a
            // warning.
            if (!failure) {
                emit transcriptChanged(base);
            } else if (!NetworkWorker::wasCancelled(failure)) {
                // Without the server, a transcript kept from before still serves.
                qCWarning(kbArticle).noquote() << "Transcript beside" << address
                                               << "not fetched:" << exceptionText(failure, FailureText::Log);
            }
        });
}

namespace {

// What opening a course folder's article came to.
struct FolderArticle {
    QString page;
    QString audio;
    QString transcriptBase;
    QString failure;
};

// Copies what the page and the transcripts are into the cache, read through the folder's own
// rules, and finds the audio; on a pool thread, so a slow drive costs the window nothing.
FolderArticle readFolderArticle(const QString& folderPath, const QString& cacheFolder,
                                const std::string& id) {
    try {
        // Everything from here runs on the pool thread, and any exception, including a bad id,
        // becomes the failure text in the catch below. The watcher's handler therefore only checks
        // that field.
        const CourseFolder folder(folderPath.toStdString());
        const std::filesystem::path copies = cacheFolder.toStdString();
        if (!CourseFolder::isArticleId(id))
            throw ContentError::courseFileError(ContentError::Kind::NotInCourse, folder.path(),
                                                CourseFolder::pagePath(id));
        FolderArticle article;
        const std::filesystem::path page = copies / (id + ".html");
        // The page is copied into the cache as id.html; the read is capped at kPageMaxBytes.
        writeFileAtomically(PathBelow(copies, page),
                            folder.read(CourseFolder::pagePath(id), MemorySink::kPageMaxBytes));
        article.page = QString::fromStdString(page.string());
        const auto audio = folder.audioFile(id);
        // No audio: only the page is returned, and the caller shows it and then reports the
        // missing audio.
        if (!audio)
            return article;
        article.audio = QString::fromStdString(audio->string());
        // Transcripts are looked up under the audio's stem: lesson1.mp3 gives audios/lesson1.vtt
        // in the folder, copied to lesson1.vtt in the cache.
        const std::string name = audio->stem().string();
        const std::filesystem::path base = copies / name;
        // A text without times (NAME.txt) too: it is aligned with the audio.
        std::vector<std::string_view> extensions(std::begin(kTranscriptExtensions),
                                                 std::end(kTranscriptExtensions));
        extensions.push_back("txt");
        for (const std::string_view extension : extensions) {
            const std::string suffix = "." + std::string(extension);
            const PathBelow copy(copies, base.string() + suffix);
            try {
                writeFileAtomically(copy, folder.read("audios/" + name + suffix, MemorySink::kPageMaxBytes));
            } catch (const ContentError& e) {
                // Only a file missing from the course is tolerated; other read errors abort the
                // whole read.
                if (e.kind() != ContentError::Kind::NotInCourse)
                    throw;
                removeFileBelow(copy); // one kept from before is no longer beside the audio
            }
        }
        article.transcriptBase = QString::fromStdString(base.string());
        return article;
    } catch (...) {
        // Any failure gives an article with only the failure text set.
        return {{}, {}, {}, exceptionText(std::current_exception())};
    }
}

} // namespace

void ArticleController::openFromFolder(const QString& folder, const QString& sourceKey,
                                       const std::string& id) {
    emit pageChanged(m_folders.page(QStringLiteral("resources/pages/commands/wait.html")));
    // Parented to this controller and deleted later from its own finished handler, after the
    // result has been read.
    auto* watcher = new QFutureWatcher<FolderArticle>(this);
    connect(watcher, &QFutureWatcherBase::finished, this, [this, watcher] {
        watcher->deleteLater();
        const FolderArticle article = watcher->future().result();
        if (!article.failure.isEmpty()) {
            fail(tr("无法打开这篇文章：") + article.failure);
            return;
        }
        emit pageChanged(article.page);
        // The page stays shown even when the folder has no audio for it.
        if (article.audio.isEmpty()) {
            fail(tr("课程文件夹里没有这篇文章的音频"));
            return;
        }
        m_opening = false;
        // The empty url marks audio that is played where it is in the folder, not downloaded.
        emit audioOffered(QString(), article.audio, article.transcriptBase);
    });
    // Each course source has its own cache folder, named by its key under courses/.
    watcher->setFuture(QtConcurrent::run(readFolderArticle, folder,
                                         m_folders.cache + QStringLiteral("courses/") + sourceKey, id));
}

namespace {

// The extension an episode's audio is kept under: the address's own when it is a known audio
// one, else the one its type names.
QString audioExtension(const PodcastEpisode& episode) {
    static const QStringList kKnown{QStringLiteral("mp3"),  QStringLiteral("m4a"), QStringLiteral("ogg"),
                                    QStringLiteral("opus"), QStringLiteral("oga"), QStringLiteral("wav"),
                                    QStringLiteral("flac"), QStringLiteral("aac"), QStringLiteral("mp4")};
    // Only the URL's path is used, so a query does not reach the suffix: .../ep.mp3?x=1 gives mp3.
    const QString fromAddress =
        QFileInfo(QUrl(QString::fromStdString(episode.enclosureUrl)).path()).suffix().toLower();
    if (kKnown.contains(fromAddress))
        return fromAddress;
    const QString type = QString::fromStdString(episode.enclosureType).toLower();
    // Otherwise the MIME type decides: types naming mp4, m4a or aac give m4a; ogg or opus give
    // ogg; anything else, mp3.
    if (type.contains(u"mp4") || type.contains(u"m4a") || type.contains(u"aac"))
        return QStringLiteral("m4a");
    if (type.contains(u"ogg") || type.contains(u"opus"))
        return QStringLiteral("ogg");
    return QStringLiteral("mp3");
}

// The page of an episode: its title and date, then the show notes as the feed gives them. The
// page view runs no script of a page, and the title is text, not markup.
QString episodePage(const PodcastEpisode& episode, const QString& feedTitle) {
    QString date;
    if (episode.publishedUnixSeconds)
        date = QDateTime::fromSecsSinceEpoch(*episode.publishedUnixSeconds, Qt::UTC).toString(u"yyyy-MM-dd");
    // %1 fills both the title and the heading. Both titles are escaped, while the show notes are
    // inserted as the feed gives them.
    return QStringLiteral("<!DOCTYPE html><html><head><meta charset=\"utf-8\"><title>%1</title>"
                          "<style>body{font-family:sans-serif;margin:18px;line-height:1.5;color:#2b3d44}"
                          "img{max-width:100%}.feed{color:#7a9a9f;font-size:12px}</style></head><body>"
                          "<p class=\"feed\">%2 %3</p><h1>%1</h1>%4</body></html>")
        .arg(QString::fromStdString(episode.title).toHtmlEscaped(), feedTitle.toHtmlEscaped(), date,
             QString::fromStdString(episode.showNotesHtml));
}

bool isTranscriptWeRead(const PodcastTranscript& transcript) {
    // Matched by substring, so text/vtt and application/x-subrip both count.
    const std::string& type = transcript.type;
    return type.find("vtt") != std::string::npos || type.find("srt") != std::string::npos ||
           type.find("subrip") != std::string::npos;
}

} // namespace

void ArticleController::openEpisode(const CourseSource& feed, const std::string& id) {
    // The episode may have left the feed since the list was shown, so a missing one ends the
    // opening.
    const PodcastEpisode* episode = m_feeds.episode(feed.key(), id);
    if (!episode) {
        fail(tr("订阅里已没有这一集"));
        return;
    }
    const std::shared_ptr<const PodcastFeed> whole = m_feeds.feed(feed.key());
    // The page goes into the same per-source cache folder that a course folder's copies use.
    const QString copies = m_folders.cache + QStringLiteral("courses/") + feed.key() + u'/';
    const QString page = copies + QString::fromStdString(id) + QStringLiteral(".html");
    writeFileAtomically(m_folders.inCache(page),
                        episodePage(*episode, QString::fromStdString(whole->title)).toStdString());
    emit pageChanged(page);
    // The feed's address rules: behind an https feed only https audio and transcripts.
    const AddressPolicy addresses(feed.address.toStdString());
    const QString url = QString::fromStdString(episode->enclosureUrl);
    // The page stays shown even when the audio address is refused.
    if (!addresses.allows(episode->enclosureUrl)) {
        fail(tr("服务器给出的音频地址不安全，已拒绝"));
        return;
    }
    // The file name joins the source key and the id, so key abc, id 7 and mp3 give abc-7.mp3 and
    // two feeds' episode 7 differ. base drops the extension, giving abc-7.
    const QString path =
        m_folders.audio(feed.key() + u'-' + QString::fromStdString(id) + u'.' + audioExtension(*episode));
    const QString base = path.left(path.lastIndexOf(u'.'));
    m_opening = false;
    emit audioOffered(url, path, base);
    fetchEpisodeTranscript(*episode, addresses, base);
}

void ArticleController::fetchEpisodeTranscript(const PodcastEpisode& episode, const AddressPolicy& addresses,
                                               const QString& base) {
    // Transcripts are tried in the feed's order. The first readable one that the policy allows is
    // posted, and the loop ends there whether or not that fetch later succeeds.
    for (const PodcastTranscript& transcript : episode.transcripts) {
        if (!isTranscriptWeRead(transcript) || !addresses.allows(transcript.url))
            continue;
        // A type naming vtt is saved as .vtt; srt or subrip is saved as .srt.
        const bool webVtt = transcript.type.find("vtt") != std::string::npos;
        const QString file = base + (webVtt ? QStringLiteral(".vtt") : QStringLiteral(".srt"));
        m_worker->post([url = transcript.url, place = m_folders.inData(file)](
                           HttpClient& client) { fetchToFile(client, url, place); },
                       [this, base, file](std::exception_ptr failure) {
                           if (!failure)
                               emit transcriptChanged(base);
                           else if (!NetworkWorker::wasCancelled(failure))
                               qCWarning(kbArticle).noquote()
                                   << "Transcript" << file
                                   << "not fetched:" << exceptionText(failure, FailureText::Log);
                       });
        return;
    }
}

void ArticleController::fail(const QString& status) {
    m_opening = false;
    emit openingFailed(status);
}

} // namespace kb
