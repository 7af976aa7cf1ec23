#include "ui/CatalogueController.h"

#include "common/Version.h"
#include "content/CatalogueLoader.h"
#include "content/Fetch.h"
#include "content/HttpClient.h"
#include "content/ServerApi.h"
#include "content/TextLines.h"
#include "ui/CataloguePanel.h"
#include "ui/HandlerGuard.h"
#include "ui/NetworkWorker.h"

#include <cstdio>

#include <QFile>

namespace kb {

CatalogueController::CatalogueController(CataloguePanel& panel, QString serverBase, AppFolders folders,
                                         std::shared_ptr<const TlsContext> tls,
                                         std::chrono::milliseconds retryBase,
                                         std::chrono::milliseconds idleTimeout, MessagePresenter& boxes,
                                         QObject* parent)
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
    m_worker = new NetworkWorker(options, m_tls, this);
}

CatalogueController::~CatalogueController() = default;

void CatalogueController::start() {
    if (QFile::exists(keptCatalogueFile())) {
        try {
            // What it said about versions was acted on when it came.
            m_panel.showCatalogue(readListFile(keptCatalogueFile().toStdString()), std::string(kVersion));
            m_showingKept = true;
            emit catalogueShown();
        } catch (const std::exception& e) {
            std::fprintf(stderr, "kestrin-box: kept catalogue not readable: %s\n", e.what());
        }
    }
    // The loader only ever hands the news over; the tree is built on this object's thread.
    m_loader = std::make_unique<CatalogueLoader>(
        [this] {
            QMetaObject::invokeMethod(
                this, [this] { runGuarded(m_boxes, [this] { showCatalogue(); }); }, Qt::QueuedConnection);
        },
        m_folders.cache.toStdString(), ThreadSettings{m_serverBase.toStdString(), m_tls, m_retryBase},
        [this] {
            QMetaObject::invokeMethod(
                this, [this] { loaderFailed(); }, Qt::QueuedConnection);
        });
    m_loader->start();
}

void CatalogueController::loaderFailed() {
    if (m_showingKept)
        emit offline();
}

void CatalogueController::stop() {
    if (m_loader)
        m_loader->requestStop();
    m_worker->cancelAll();
}

QString CatalogueController::catalogueFile() const {
    return m_folders.cache + QLatin1String(CatalogueLoader::kCatalogueFile);
}

QString CatalogueController::keptCatalogueFile() const {
    return m_folders.data + QLatin1String(CatalogueLoader::kCatalogueFile);
}

void CatalogueController::showCatalogue() {
    if (QFile::exists(catalogueFile())) {
        readCatalogueFile();
        return;
    }
    const std::string url = catalogueUrl(m_serverBase.toStdString());
    m_worker->post(
        [url, path = catalogueFile().toStdString()](HttpClient& client) { fetchToFile(client, url, path); },
        [this](std::exception_ptr failure) {
            runGuarded(m_boxes, [&] {
                if (failure)
                    std::rethrow_exception(failure);
                readCatalogueFile();
            });
        });
}

void CatalogueController::readCatalogueFile() {
    std::vector<std::string> lines;
    try {
        lines = readListFile(catalogueFile().toStdString());
    } catch (const std::exception& e) {
        std::fprintf(stderr, "kestrin-box: catalogue not readable: %s\n", e.what());
    }
    const std::string newer = m_panel.showCatalogue(lines, std::string(kVersion));
    m_showingKept = false;
    if (!lines.empty()) {
        // Kept for a start without the server; a copy that cannot be kept costs only that.
        QFile::remove(keptCatalogueFile());
        if (!QFile::rename(catalogueFile(), keptCatalogueFile()))
            std::fprintf(stderr, "kestrin-box: catalogue not kept for offline use\n");
    }
    QFile::remove(catalogueFile());
    emit catalogueShown();
    if (!newer.empty())
        emit newerVersionAnnounced(QString::fromStdString(newer));
}

} // namespace kb
