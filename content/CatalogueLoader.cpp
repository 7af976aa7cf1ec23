#include "content/CatalogueLoader.h"

#include "content/Fetch.h"
#include "content/ServerApi.h"

namespace kb {

CatalogueLoader::CatalogueLoader(std::function<void()> catalogueReady, std::filesystem::path cacheFolder,
                                 ThreadSettings settings, std::function<void()> attemptFailed)
    : m_client(settings.clientOptions(m_task.stopToken()))
    , m_catalogueReady(std::move(catalogueReady))
    , m_attemptFailed(std::move(attemptFailed))
    , m_cacheFolder(std::move(cacheFolder))
    , m_settings(std::move(settings)) {
    m_client.setTls(m_settings.tls);
}

CatalogueLoader::~CatalogueLoader() {
    m_task.requestStop();
    m_task.join();
}

void CatalogueLoader::start() {
    m_task.start([this] { load(); });
}

void CatalogueLoader::load() {
    m_task.retryUntilDone(
        [this] {
            try {
                fetchToFile(m_client, catalogueUrl(m_settings.serverBase), m_cacheFolder / kCatalogueFile);
            } catch (...) {
                if (m_attemptFailed && !m_task.stopRequested())
                    m_attemptFailed();
                throw;
            }
            m_catalogueReady();
        },
        m_settings.retryBase, "catalogue not loaded, trying again");
}

} // namespace kb
