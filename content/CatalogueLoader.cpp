#include "content/CatalogueLoader.h"

#include "common/LogLine.h"
#include "common/Version.h"
#include "content/AtomicFileWriter.h"
#include "content/Catalogue.h"
#include "content/Fetch.h"
#include "content/ServerApi.h"
#include "content/TextLines.h"

#include <string>

#include <malloc.h>

namespace kb {

CatalogueLoader::CatalogueLoader(CatalogueRead catalogueRead, std::filesystem::path cacheFolder,
                                 std::filesystem::path dataFolder, ThreadSettings settings,
                                 BackgroundTask::AttemptFailed attemptFailed)
    : m_client(settings.clientOptions(m_task.stopToken()))
    , m_catalogueRead(std::move(catalogueRead))
    , m_attemptFailed(std::move(attemptFailed))
    , m_cacheFolder(std::move(cacheFolder))
    , m_dataFolder(std::move(dataFolder))
    , m_settings(std::move(settings))
    , m_reader([this](std::stop_token stop) { readLoop(std::move(stop)); }) {
    m_client.setTls(m_settings.tls);
}

CatalogueLoader::~CatalogueLoader() {
    requestStop();
    m_task.join();
}

void CatalogueLoader::start() {
    std::error_code ignored;
    if (std::filesystem::exists(keptFile(), ignored))
        readKept();
    m_task.start([this] { load(); });
}

void CatalogueLoader::requestStop() {
    m_task.requestStop();
    std::lock_guard lock(m_readMutex);
    m_reading.request_stop();
    m_reader.request_stop();
}

void CatalogueLoader::load() {
    m_task.retryUntilDone(
        [this] {
            fetchToFile(m_client, catalogueUrl(m_settings.serverBase), freshFile());
            readFresh();
        },
        m_settings.retryBase, "catalogue not loaded, trying again", m_attemptFailed);
}

void CatalogueLoader::readFresh() {
    {
        std::lock_guard lock(m_readMutex);
        m_freshWanted = true;
        m_freshAsked = true;
        m_keptWanted = false;
        // The fresh catalogue makes the kept one pointless.
        if (m_readingKept)
            m_reading.request_stop();
    }
    m_readWake.notify_one();
}

void CatalogueLoader::readKept() {
    {
        std::lock_guard lock(m_readMutex);
        m_keptWanted = true;
    }
    m_readWake.notify_one();
}

void CatalogueLoader::readLoop(std::stop_token stop) {
    for (;;) {
        CatalogueCopy copy = CatalogueCopy::Kept;
        std::stop_token reading;
        {
            std::unique_lock lock(m_readMutex);
            if (!m_readWake.wait(lock, stop, [this] { return m_freshWanted || m_keptWanted; }))
                return;
            copy = m_freshWanted ? CatalogueCopy::Fresh : CatalogueCopy::Kept;
            (copy == CatalogueCopy::Fresh ? m_freshWanted : m_keptWanted) = false;
            m_readingKept = copy == CatalogueCopy::Kept;
            m_reading = std::stop_source();
            reading = m_reading.get_token();
        }
        std::shared_ptr<const Catalogue> catalogue = read(copy, reading);
        // The list's text, up to the body cap and more once decoded, was freed on this thread:
        // its pages go back to the system rather than stay with this thread's heap.
        malloc_trim(0);
        if (!catalogue || reading.stop_requested())
            continue;
        {
            // A kept catalogue read while the fresh one came is not worth showing any more.
            std::lock_guard lock(m_readMutex);
            if (copy == CatalogueCopy::Kept && m_freshAsked)
                continue;
        }
        m_catalogueRead(std::move(catalogue), copy);
    }
}

std::shared_ptr<const Catalogue> CatalogueLoader::read(CatalogueCopy copy, std::stop_token stop) const {
    const bool fresh = copy == CatalogueCopy::Fresh;
    const std::filesystem::path file = fresh ? freshFile() : keptFile();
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
    if (catalogue->damage)
        logLine("catalogue reading stopped: " + *catalogue->damage);
    if (catalogue->cut)
        logLine("catalogue has more than " + std::to_string(CatalogueTree::kMaxNodes) +
                " nodes; the rest is left out");
    if (fresh) {
        // Kept for a start without the server, replacing the last one in a single step, so
        // there is always one; a copy that cannot be kept costs only that.
        if (!text.empty()) {
            try {
                renameDurably(file, PathBelow(m_dataFolder, keptFile()));
            } catch (const std::exception& e) {
                logLine(std::string("catalogue not kept for offline use: ") + e.what());
            }
        }
        std::error_code ignored;
        std::filesystem::remove(file, ignored);
    }
    return catalogue;
}

} // namespace kb
