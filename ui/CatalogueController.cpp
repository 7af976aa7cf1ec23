#include "ui/CatalogueController.h"

#include "common/LogLine.h"
#include "common/Version.h"
#include "content/AtomicFileWriter.h"
#include "content/Catalogue.h"
#include "content/CatalogueLoader.h"
#include "content/Fetch.h"
#include "content/HttpClient.h"
#include "content/ServerApi.h"
#include "content/TextLines.h"
#include "ui/CataloguePanel.h"
#include "ui/HandlerGuard.h"
#include "ui/NetworkWorker.h"

#include <filesystem>

#include <malloc.h>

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
    , m_boxes(boxes)
    , m_reader([this](std::stop_token stop) { readLoop(std::move(stop)); }) {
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
    if (QFile::exists(keptCatalogueFile()))
        requestRead(false);
    // The loader only ever hands the news over; the file is read on the reading thread.
    m_loader = std::make_unique<CatalogueLoader>(
        [this] {
            QMetaObject::invokeMethod(
                this, [this] { runGuarded(m_boxes, [this] { showCatalogue(); }); }, Qt::QueuedConnection);
        },
        m_folders.cache.toStdString(),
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
    std::lock_guard lock(m_readMutex);
    m_reading.request_stop();
    m_reader.request_stop();
}

QString CatalogueController::catalogueFile() const {
    return m_folders.cache + QLatin1String(CatalogueLoader::kCatalogueFile);
}

QString CatalogueController::keptCatalogueFile() const {
    return m_folders.data + QLatin1String(CatalogueLoader::kCatalogueFile);
}

void CatalogueController::showCatalogue() {
    if (QFile::exists(catalogueFile())) {
        requestRead(true);
        return;
    }
    const std::string url = catalogueUrl(m_serverBase.toStdString());
    m_worker->post([url, place = m_folders.inCache(catalogueFile())](
                       HttpClient& client) { fetchToFile(client, url, place); },
                   [this](std::exception_ptr failure) {
                       runGuarded(m_boxes, [&] {
                           if (failure)
                               std::rethrow_exception(failure);
                           requestRead(true);
                       });
                   });
}

void CatalogueController::requestRead(bool fresh) {
    {
        std::lock_guard lock(m_readMutex);
        if (fresh) {
            m_freshWanted = true;
            m_keptWanted = false;
            // The fresh catalogue makes the kept one pointless.
            if (m_readingKept)
                m_reading.request_stop();
        } else {
            m_keptWanted = true;
        }
    }
    m_freshAsked = m_freshAsked || fresh;
    m_readWake.notify_one();
}

void CatalogueController::readLoop(std::stop_token stop) {
    for (;;) {
        bool fresh = false;
        std::stop_token reading;
        {
            std::unique_lock lock(m_readMutex);
            if (!m_readWake.wait(lock, stop, [this] { return m_freshWanted || m_keptWanted; }))
                return;
            fresh = m_freshWanted;
            (fresh ? m_freshWanted : m_keptWanted) = false;
            m_readingKept = !fresh;
            m_reading = std::stop_source();
            reading = m_reading.get_token();
        }
        std::shared_ptr<Catalogue> catalogue = read(fresh, reading);
        // The list's text, up to the body cap and more once decoded, was freed on this thread:
        // its pages go back to the system rather than stay with this thread's heap.
        malloc_trim(0);
        if (catalogue && !reading.stop_requested())
            QMetaObject::invokeMethod(
                this, [this, catalogue, fresh] { runGuarded(m_boxes, [&] { show(catalogue, fresh); }); },
                Qt::QueuedConnection);
    }
}

std::shared_ptr<Catalogue> CatalogueController::read(bool fresh, std::stop_token stop) const {
    const std::filesystem::path file = (fresh ? catalogueFile() : keptCatalogueFile()).toStdString();
    std::string text;
    try {
        text = readListText(file);
    } catch (const std::exception& e) {
        logLine(std::string(fresh ? "catalogue" : "kept catalogue") + " not readable: " + e.what());
        return nullptr;
    }
    auto catalogue = std::make_shared<Catalogue>(readCatalogue(text, kVersion, stop));
    if (stop.stop_requested())
        return nullptr; // the file stays for the read that replaces this one
    if (!catalogue->damage.empty())
        logLine("catalogue reading stopped: " + catalogue->damage);
    if (catalogue->cut)
        logLine("catalogue has more than " + std::to_string(CatalogueTree::kMaxNodes) +
                " nodes; the rest is left out");
    if (fresh) {
        // Kept for a start without the server, replacing the last one in a single step, so
        // there is always one; a copy that cannot be kept costs only that.
        if (!text.empty()) {
            try {
                renameDurably(file, m_folders.inData(keptCatalogueFile()));
            } catch (const std::exception& e) {
                logLine(std::string("catalogue not kept for offline use: ") + e.what());
            }
        }
        std::error_code ignored;
        std::filesystem::remove(file, ignored);
    }
    return catalogue;
}

void CatalogueController::show(std::shared_ptr<Catalogue> catalogue, bool fresh) {
    // A kept catalogue that was read while the fresh one came is not worth showing any more.
    if (!fresh && m_freshAsked)
        return;
    m_panel.showCatalogue(std::shared_ptr<const CatalogueTree>(catalogue, &catalogue->tree));
    m_showingKept = !fresh;
    emit catalogueShown();
    if (catalogue->cut)
        emit catalogueCut(catalogue->tree.size());
    if (m_showingKept && m_loaderFailed)
        emit offline();
    // What the kept one said about versions was acted on when it came.
    if (fresh && !catalogue->newerVersion.empty())
        emit newerVersionAnnounced(QString::fromStdString(catalogue->newerVersion));
}

} // namespace kb
