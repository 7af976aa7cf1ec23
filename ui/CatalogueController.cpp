#include "ui/CatalogueController.h"

#include "common/Version.h"
#include "content/Catalogue.h"
#include "content/CatalogueJoin.h"
#include "content/ContentError.h"
#include "content/CourseFolder.h"
#include "content/CatalogueLoader.h"
#include "content/Fetch.h"
#include "content/HttpClient.h"
#include "content/ServerApi.h"
#include "ui/CataloguePanel.h"
#include "ui/CourseSources.h"
#include "ui/ErrorText.h"
#include "ui/HandlerGuard.h"
#include "ui/NetworkWorker.h"

#include <QFile>
#include <QFutureWatcher>
#include <QUrl>
#include <QtConcurrent/QtConcurrentRun>

namespace kb {

namespace {

struct FolderReading {
    std::shared_ptr<const Catalogue> catalogue;
    QString failure;
};

FolderReading readFolderCatalogue(const QString& path) {
    try {
        return {std::make_shared<Catalogue>(CourseFolder(path.toStdString()).catalogue(kVersion)), {}};
    } catch (const ContentError& e) {
        return {nullptr, ErrorText::of(e)};
    } catch (const std::exception& e) {
        return {nullptr, QString::fromUtf8(e.what())};
    }
}

} // namespace

CatalogueController::CatalogueController(CataloguePanel& panel, CourseSources& sources, QString serverBase,
                                         AppFolders folders,
                                         std::shared_ptr<const TlsContext> tls,
                                         std::chrono::milliseconds retryBase,
                                         std::chrono::milliseconds idleTimeout, MessagePresenter& boxes,
                                         ProxyChooser proxyFor, QObject* parent)
    : QObject(parent)
    , m_panel(panel)
    , m_sources(sources)
    , m_serverBase(std::move(serverBase))
    , m_folders(std::move(folders))
    , m_tls(std::move(tls))
    , m_retryBase(retryBase)
    , m_boxes(boxes) {
    setObjectName(QStringLiteral("catalogueController"));
    HttpClientOptions options = HttpClientOptions::smallFetches();
    options.idleReadTimeoutMs = idleTimeout;
    options.proxyFor = m_proxyFor = std::move(proxyFor);
    m_worker = new NetworkWorker(options, m_tls, this);
    connect(&sources, &CourseSources::changed, this, [this] { runGuarded(m_boxes, [this] { readFolders(); }); });
}

CatalogueController::~CatalogueController() {
    stop();
}

void CatalogueController::start() {
    // The loader only ever hands the news over; the catalogue is shown on this thread.
    m_loader = std::make_unique<CatalogueLoader>(
        [this](std::shared_ptr<const Catalogue> catalogue, CatalogueCopy copy) {
            QMetaObject::invokeMethod(
                this,
                [this, catalogue = std::move(catalogue), copy] {
                    runGuarded(m_boxes, [&] { show(catalogue, copy); });
                },
                Qt::QueuedConnection);
        },
        m_folders.cache.toStdString(), m_folders.data.toStdString(),
        ThreadSettings{m_serverBase.toStdString(), m_tls, m_retryBase, m_proxyFor},
        [this] {
            QMetaObject::invokeMethod(
                this, [this] { loaderFailed(); }, Qt::QueuedConnection);
        });
    m_loader->start();
    readFolders();
}

void CatalogueController::loaderFailed() {
    m_loaderFailed = true;
    if (m_showingKept)
        emit offline();
}

void CatalogueController::stop() {
    if (m_loader)
        m_loader->requestStop();
    m_worker->cancelAll();
}

void CatalogueController::showCatalogue() {
    const QString fresh = QString::fromStdString(m_loader->freshFile().string());
    if (QFile::exists(fresh)) {
        m_loader->readFresh();
        return;
    }
    const std::string url = catalogueUrl(m_serverBase.toStdString());
    m_worker->post(
        [url, place = m_folders.inCache(fresh)](HttpClient& client) { fetchToFile(client, url, place); },
        [this](std::exception_ptr failure) {
            runGuarded(m_boxes, [&] {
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
    if (m_showingKept && m_loaderFailed)
        emit offline();
    // What the kept one said about versions was acted on when it came.
    if (!m_showingKept && catalogue->newerVersion)
        emit newerVersionAnnounced(QString::fromStdString(*catalogue->newerVersion));
}

void CatalogueController::readFolders() {
    QHash<QString, std::shared_ptr<const Catalogue>> kept;
    for (const CourseSource& source : m_sources.sources()) {
        const QString key = source.key();
        if (m_folderCatalogues.contains(key)) {
            kept.insert(key, m_folderCatalogues.value(key));
            continue;
        }
        kept.insert(key, nullptr);
        auto* watcher = new QFutureWatcher<FolderReading>(this);
        connect(watcher, &QFutureWatcherBase::finished, this, [this, watcher, key] {
            watcher->deleteLater();
            const FolderReading reading = watcher->future().result();
            if (!m_folderCatalogues.contains(key))
                return; // the folder was taken away meanwhile
            if (!reading.catalogue) {
                emit sourceFailed(reading.failure);
                return;
            }
            m_folderCatalogues.insert(key, reading.catalogue);
            runGuarded(m_boxes, [this] { showAll(); });
        });
        // A folder on a slow or hung drive keeps only this thread waiting.
        watcher->setFuture(QtConcurrent::run(readFolderCatalogue, source.address));
    }
    const bool fewer = kept.size() < m_folderCatalogues.size();
    m_folderCatalogues = std::move(kept);
    if (fewer)
        showAll();
}

void CatalogueController::showAll() {
    std::vector<CatalogueBranch> branches;
    if (m_serverCatalogue)
        branches.push_back({QUrl(m_serverBase).host().toStdString(), {}, m_serverCatalogue});
    for (const CourseSource& source : m_sources.sources())
        if (const auto catalogue = m_folderCatalogues.value(source.key()))
            branches.push_back({(m_sources.isSampleCourse(source) ? tr("示例课程") : source.caption()).toStdString(),
                                source.key().toStdString(), catalogue});
    if (branches.empty())
        return;
    // The server's alone is shown as it came: no copy of a long catalogue.
    if (branches.size() == 1 && branches.front().sourceKey.empty()) {
        showTree(m_serverCatalogue);
        return;
    }
    const quint64 join = ++m_joins;
    auto* watcher = new QFutureWatcher<std::shared_ptr<const Catalogue>>(this);
    connect(watcher, &QFutureWatcherBase::finished, this, [this, watcher, join] {
        watcher->deleteLater();
        if (join == m_joins)
            runGuarded(m_boxes, [&] { showTree(watcher->future().result()); });
    });
    watcher->setFuture(QtConcurrent::run([branches = std::move(branches)] {
        return std::shared_ptr<const Catalogue>(std::make_shared<Catalogue>(joinCatalogues(branches)));
    }));
}

void CatalogueController::showTree(const std::shared_ptr<const Catalogue>& catalogue) {
    m_panel.showCatalogue(std::shared_ptr<const CatalogueTree>(catalogue, &catalogue->tree));
    emit catalogueShown();
}

} // namespace kb
