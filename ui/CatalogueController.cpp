/*
 * Gathers catalogues from three places and shows them in the panel: the server's through
 * CatalogueLoader, course folders' read on QtConcurrent threads, and podcast feeds fetched on the
 * NetworkWorker. Results come back to this object's thread through queued calls or future
 * watchers, and handler exceptions go through runGuarded to the message presenter.
 * m_sourceCatalogues also lists the live sources: a key mapped to null is still being read, and
 * every background answer is dropped once its key is gone. showAll() merges everything and shows
 * only the newest join. start() must come before showCatalogue(), which uses the loader.
 */
#include "ui/CatalogueController.h"

#include "common/Version.h"
#include "content/Catalogue.h"
#include "content/CatalogueJoin.h"
#include "content/ContentError.h"
#include "content/CourseFolder.h"
#include "content/PodcastFeed.h"
#include "content/AtomicFileWriter.h"
#include "content/TextLines.h"
#include "content/CatalogueLoader.h"
#include "content/Fetch.h"
#include "content/HttpClient.h"
#include "content/HttpError.h"
#include "content/ServerApi.h"
#include "ui/CataloguePanel.h"
#include "ui/CourseSources.h"
#include "ui/ErrorText.h"
#include "ui/FeedStore.h"
#include "ui/LogCategories.h"
#include "ui/HandlerGuard.h"
#include "ui/NetworkWorker.h"

#include <QFile>
#include <QFutureWatcher>
#include <QSet>
#include <QUrl>
#include <QtConcurrent/QtConcurrentRun>

namespace kb {

namespace {

// A null catalogue means the read failed and failure says why; because every exception is caught
// and turned into text, the watcher's result() never rethrows.
struct FolderReading {
    std::shared_ptr<const Catalogue> catalogue;
    QString failure;
};

FolderReading readFolderCatalogue(const QString& path) {
    try {
        return {std::make_shared<Catalogue>(CourseFolder(path.toStdString()).catalogue(kVersion)), {}};
    } catch (...) {
        // Any exception, not only std::exception, becomes text through exceptionText.
        return {nullptr, exceptionText(std::current_exception())};
    }
}

// The server was not reached, or the connection broke: not an answer it gave.
bool isUnreachable(std::exception_ptr failure) {
    // Only an HttpError of the Transport kind counts. Other HttpErrors (the server answered) and
    // exceptions of any other type return false.
    try {
        std::rethrow_exception(failure);
    } catch (const HttpError& e) {
        return e.kind() == HttpError::Kind::Transport;
    } catch (...) {
        return false;
    }
}

} // namespace

CatalogueController::CatalogueController(CataloguePanel& panel, CourseSources& sources, FeedStore& feeds,
                                         QString serverBase, AppFolders folders,
                                         std::shared_ptr<const TlsContext> tls,
                                         std::chrono::milliseconds retryBase,
                                         std::chrono::milliseconds idleTimeout, MessagePresenter& boxes,
                                         ProxyChooser proxyFor, QObject* parent)
    : QObject(parent)
    , m_panel(panel)
    , m_sources(sources)
    , m_feeds(feeds)
    , m_serverBase(std::move(serverBase))
    , m_folders(std::move(folders))
    , m_tls(std::move(tls))
    , m_retryBase(retryBase)
    , m_boxes(boxes) {
    setObjectName(QStringLiteral("catalogueController"));
    HttpClientOptions options = HttpClientOptions::smallFetches();
    options.idleReadTimeoutMs = idleTimeout;
    // Also stored in m_proxyFor, because the loader, built only in start(), needs the same
    // chooser.
    options.proxyFor = m_proxyFor = std::move(proxyFor);
    m_worker = new NetworkWorker(options, m_tls, this);
    connect(&sources, &CourseSources::changed, this,
            [this] { runGuarded(m_boxes, [this] { readSources(); }); });
    m_feedRefresh = new QTimer(this);
    m_feedRefresh->setInterval(kFeedRefresh);
    // Passes keptFirst as false: the kept copies were read at the start, so a refresh only fetches
    // each feed source again.
    connect(m_feedRefresh, &QTimer::timeout, this, [this] {
        for (const CourseSource& source : m_sources.sources())
            if (source.kind == CourseSource::Kind::Feed)
                readFeed(source, false);
    });
}

CatalogueController::~CatalogueController() {
    // Asks the loader to stop and cancels the worker's pending fetches; readFeed's handler ignores
    // failures that wasCancelled reports.
    stop();
}

void CatalogueController::start() {
    // The loader only ever hands the news over; the catalogue is shown on this thread.
    m_loader = std::make_unique<CatalogueLoader>(
        [this](std::shared_ptr<const Catalogue> catalogue, CatalogueCopy copy) {
            // The loader's callbacks run off this thread; the queued call runs show() on this
            // object's thread in a later event. The catalogue is moved into the lambda, and the
            // copy kind is captured by value.
            QMetaObject::invokeMethod(
                this,
                [this, catalogue = std::move(catalogue), copy] {
                    runGuarded(m_boxes, [&] { show(catalogue, copy); });
                },
                Qt::QueuedConnection);
        },
        m_folders.cache.toStdString(), m_folders.data.toStdString(),
        ThreadSettings{m_serverBase.toStdString(), m_tls, m_retryBase, m_proxyFor},
        [this](std::exception_ptr failure, std::chrono::milliseconds retryIn) {
            // Failures are handed over the same way but are not wrapped in runGuarded.
            QMetaObject::invokeMethod(
                this, [this, failure, retryIn] { loaderFailed(failure, retryIn); }, Qt::QueuedConnection);
        });
    // The loader starts before the sources are read. The refresh timer's first timeout comes one
    // interval later, 30 minutes after start().
    m_loader->start();
    readSources();
    m_feedRefresh->start();
}

void CatalogueController::loaderFailed(std::exception_ptr failure, std::chrono::milliseconds retryIn) {
    // Nothing in this class clears the flag. When no kept copy is shown yet, show() emits offline
    // once a kept one arrives.
    m_loaderFailed = true;
    if (m_showingKept)
        emit offline();
    // Only a transport failure shows the unreachable notice, with the wait before the next
    // attempt.
    if (isUnreachable(failure))
        m_panel.showServerUnreachable(retryIn);
}

void CatalogueController::stop() {
    if (m_loader)
        m_loader->requestStop();
    m_worker->cancelAll();
}

void CatalogueController::showCatalogue() {
    const QString fresh = QString::fromStdString(m_loader->freshFile().string());
    // When the fresh file is present, the loader reads it; otherwise it is first fetched into the
    // cache at that path. Both paths dereference m_loader.
    if (QFile::exists(fresh)) {
        m_loader->readFresh();
        return;
    }
    const std::string url = catalogueUrl(m_serverBase.toStdString());
    m_worker->post(
        [url, place = m_folders.inCache(fresh)](HttpClient& client) { fetchToFile(client, url, place); },
        [this](std::exception_ptr failure) {
            runGuarded(m_boxes, [&] {
                // A failed fetch is rethrown inside runGuarded, so it ends up as a message box
                // instead of a silent drop.
                if (failure)
                    std::rethrow_exception(failure);
                m_loader->readFresh();
            });
        });
}

void CatalogueController::show(const std::shared_ptr<const Catalogue>& catalogue, CatalogueCopy copy) {
    m_serverCatalogue = catalogue;
    m_showingKept = copy == CatalogueCopy::Kept;
    showAll();
    if (catalogue->cut)
        emit catalogueCut(catalogue->tree.size());
    // This covers a loader failure that came before the kept copy: offline is emitted once that
    // copy is shown.
    if (m_showingKept && m_loaderFailed)
        emit offline();
    // What the kept one said about versions was acted on when it came.
    if (!m_showingKept && catalogue->newerVersion)
        emit newerVersionAnnounced(QString::fromStdString(*catalogue->newerVersion));
}

void CatalogueController::readSources() {
    QSet<QString> present;
    for (const CourseSource& source : m_sources.sources()) {
        const QString key = source.key();
        present.insert(key);
        if (m_sourceCatalogues.contains(key))
            continue;
        // Marked as being read before the read starts, so that its answer is taken.
        m_sourceCatalogues.insert(key, nullptr);
        if (source.kind == CourseSource::Kind::Folder)
            readFolder(source);
        else
            readFeed(source, true);
    }
    bool gone = false;
    // Second pass: a source no longer configured loses both its catalogue and its FeedStore entry.
    // The tree is redrawn only when one went; newly added sources show up when their reads finish.
    for (auto it = m_sourceCatalogues.begin(); it != m_sourceCatalogues.end();) {
        if (present.contains(it.key())) {
            ++it;
            continue;
        }
        m_feeds.remove(it.key());
        it = m_sourceCatalogues.erase(it);
        gone = true;
    }
    if (gone)
        showAll();
}

void CatalogueController::readFolder(const CourseSource& source) {
    // The watcher belongs to this object and schedules its own deletion in its finished handler.
    auto* watcher = new QFutureWatcher<FolderReading>(this);
    connect(watcher, &QFutureWatcherBase::finished, this,
            [this, watcher, key = source.key(), path = source.address] {
                watcher->deleteLater();
                const FolderReading reading = watcher->future().result();
                if (!m_sourceCatalogues.contains(key))
                    return; // the folder was taken away meanwhile
                if (!reading.catalogue) {
                    emit sourceFailed(path, reading.failure);
                    return;
                }
                // Replaces the null placeholder that readSources inserted.
                m_sourceCatalogues.insert(key, reading.catalogue);
                runGuarded(m_boxes, [this] { showAll(); });
            });
    // A folder on a slow or hung drive keeps only this thread waiting.
    watcher->setFuture(QtConcurrent::run(readFolderCatalogue, source.address));
}

QString CatalogueController::keptFeedFile(const QString& key) const {
    // For example, a data folder "D/" and key "k" give "D/feeds/k.xml".
    return m_folders.data + QStringLiteral("feeds/") + key + QStringLiteral(".xml");
}

void CatalogueController::readFeed(const CourseSource& source, bool keptFirst) {
    const QString key = source.key();
    const QString kept = keptFeedFile(key);
    using Reading = std::shared_ptr<const FeedStore::Reading>;
    // The kept copy is read only on a source's first read and only when it is a regular file; the
    // network fetch below always runs.
    if (keptFirst && QFileInfo(kept).isFile()) {
        auto* watcher = new QFutureWatcher<Reading>(this);
        connect(watcher, &QFutureWatcherBase::finished, this, [this, watcher, key] {
            watcher->deleteLater();
            // A fresh copy that came first wins.
            if (const Reading reading = watcher->future().result(); reading && !m_feeds.feed(key))
                useFeed(key, reading);
        });
        watcher->setFuture(QtConcurrent::run([kept]() -> Reading {
            try {
                return FeedStore::readKept(kept.toStdString());
            } catch (const std::exception&) {
                return nullptr; // the fetch brings a good one
            }
        }));
    }
    // Shared between the job on the worker thread and the handler; the handler reads it only when
    // no failure was reported, because a throwing read skips both the assignment and keep().
    auto fetched = std::make_shared<Reading>();
    m_worker->post(
        [url = source.address.toStdString(), place = m_folders.inData(kept), fetched](HttpClient& client) {
            const FetchedBody body = fetchBody(client, url, kMaxPodcastFeedBytes);
            // Read before it is kept: a feed that cannot be read leaves the last good copy.
            *fetched = FeedStore::read(readPodcastFeed(body.bytes, {body.address, body.charset}));
            FeedStore::keep(place, body);
        },
        [this, key, fetched, address = source.address](std::exception_ptr failure) {
            // Answers for sources removed meanwhile, and for cancelled jobs, are dropped without a
            // message.
            if (!m_sourceCatalogues.contains(key) || (failure && NetworkWorker::wasCancelled(failure)))
                return;
            if (failure) {
                // Offline, the last copy stands.
                emit sourceFailed(address, exceptionText(failure));
                return;
            }
            useFeed(key, *fetched);
        });
}

void CatalogueController::useFeed(const QString& key, std::shared_ptr<const FeedStore::Reading> reading) {
    // Checked again because the kept copy's read can finish after the source was removed.
    if (!m_sourceCatalogues.contains(key))
        return;
    // A damaged feed is logged as a warning but still used.
    if (reading->feed->damage)
        qCWarning(kbCatalogue).noquote()
            << "Feed" << key << "read in part:" << QString::fromStdString(*reading->feed->damage);
    // An empty branch would say nothing: the learner is told why there is none.
    if (reading->feed->episodes.empty()) {
        if (const CourseSource* source = m_sources.find(key))
            emit sourceFailed(source->address, tr("这个订阅里没有可听的节目"));
    }
    // Even an empty feed's catalogue is kept and shown, after the message above.
    m_sourceCatalogues.insert(key, reading->catalogue);
    m_feeds.set(key, std::move(reading));
    showAll();
}

void CatalogueController::showAll() {
    std::vector<CatalogueBranch> branches;
    // The server's branch comes first and is named by the server's host; it has an empty source
    // key. Each source with a read catalogue follows in the sources' order. A feed's non-empty
    // title replaces its caption.
    if (m_serverCatalogue)
        branches.push_back({QUrl(m_serverBase).host().toStdString(), {}, m_serverCatalogue});
    for (const CourseSource& source : m_sources.sources()) {
        const auto catalogue = m_sourceCatalogues.value(source.key());
        if (!catalogue)
            continue;
        QString caption = m_sources.isSampleCourse(source) ? tr("示例课程") : source.caption();
        if (const auto feed = m_feeds.feed(source.key()); feed && !feed->title.empty())
            caption = QString::fromStdString(feed->title);
        branches.push_back({caption.toStdString(), source.key().toStdString(), catalogue});
    }
    if (branches.empty())
        return;
    // The server's alone is shown as it came: no copy of a long catalogue.
    if (branches.size() == 1 && branches.front().sourceKey.empty()) {
        showTree(m_serverCatalogue);
        return;
    }
    // Each join gets a number, and only the newest one is shown. For example, with joins 3 and 4
    // running, m_joins is 4, so join 3's result is dropped whenever it finishes.
    const quint64 join = ++m_joins;
    auto* watcher = new QFutureWatcher<std::shared_ptr<const Catalogue>>(this);
    connect(watcher, &QFutureWatcherBase::finished, this, [this, watcher, join] {
        watcher->deleteLater();
        if (join == m_joins)
            runGuarded(m_boxes, [&] { showTree(watcher->future().result()); });
    });
    // The branches move into the thread, and the joined catalogue is returned as a const shared
    // pointer.
    watcher->setFuture(QtConcurrent::run([branches = std::move(branches)] {
        return std::shared_ptr<const Catalogue>(std::make_shared<Catalogue>(joinCatalogues(branches)));
    }));
}

void CatalogueController::showTree(const std::shared_ptr<const Catalogue>& catalogue) {
    // An aliasing shared_ptr points at the tree but owns the whole catalogue, so the panel keeps
    // the catalogue alive for as long as it holds the tree.
    m_panel.showCatalogue(std::shared_ptr<const CatalogueTree>(catalogue, &catalogue->tree));
    emit catalogueShown();
}

} // namespace kb
