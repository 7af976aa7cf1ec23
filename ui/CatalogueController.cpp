#include "ui/CatalogueController.h"

#include "content/Catalogue.h"
#include "content/CatalogueLoader.h"
#include "content/Fetch.h"
#include "content/HttpClient.h"
#include "content/ServerApi.h"
#include "ui/CataloguePanel.h"
#include "ui/HandlerGuard.h"
#include "ui/NetworkWorker.h"

#include <QFile>

namespace kb {

CatalogueController::CatalogueController(CataloguePanel& panel, QString serverBase, AppFolders folders,
                                         std::shared_ptr<const TlsContext> tls,
                                         std::chrono::milliseconds retryBase,
                                         std::chrono::milliseconds idleTimeout, MessagePresenter& boxes,
                                         ProxyChooser proxyFor, QObject* parent)
    : QObject(parent)
    , m_panel(panel)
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
    m_panel.showCatalogue(std::shared_ptr<const CatalogueTree>(catalogue, &catalogue->tree));
    m_showingKept = copy == CatalogueCopy::Kept;
    emit catalogueShown();
    if (catalogue->cut)
        emit catalogueCut(catalogue->tree.size());
    if (m_showingKept && m_loaderFailed)
        emit offline();
    // What the kept one said about versions was acted on when it came.
    if (!m_showingKept && catalogue->newerVersion)
        emit newerVersionAnnounced(QString::fromStdString(*catalogue->newerVersion));
}

} // namespace kb
