#include "content/PageRefresher.h"

#include "content/FieldList.h"
#include "content/Fetch.h"
#include "content/SafePath.h"
#include "content/ServerApi.h"
#include "content/TextLines.h"

#include <iostream>

namespace kb {

namespace {
constexpr int kFieldsPerLine = 2;

void refuseLine(const std::string& line, const char* why) {
    std::cerr << "kestrin-box: refresh list line skipped (" << why << "): " << line << '\n';
}
} // namespace

PageRefresher::PageRefresher(std::filesystem::path dataFolder, std::filesystem::path cacheFolder,
                             ThreadSettings settings)
    : m_client(HttpClientOptions::background(m_task.stopToken()))
    , m_dataFolder(std::move(dataFolder))
    , m_cacheFolder(std::move(cacheFolder))
    , m_settings(std::move(settings))
    , m_addresses(m_settings.serverBase) {
    m_client.setTls(m_settings.tls);
}

PageRefresher::~PageRefresher() {
    m_task.requestStop();
    m_task.join();
}

void PageRefresher::start() {
    m_task.start([this] {
        m_task.retryUntilDone([this] { refreshOnce(); }, m_settings.retryBase,
                              "refresh interrupted, starting over");
    });
}

void PageRefresher::refreshOnce() {
    const std::filesystem::path listFile = m_cacheFolder / kRefreshListFile;
    fetchToFile(m_client, refreshListUrl(m_settings.serverBase), listFile);
    for (const std::string& line : readListFile(listFile)) {
        // The server decides what is fetched, never what runs: a line may only replace a page
        // or a picture, from an address this server may hand out.
        const FieldList f(line, '|', SplitMode::Strict);
        if (f.count() < kFieldsPerLine) {
            refuseLine(line, "not a destination and an address");
            continue;
        }
        const std::optional<std::filesystem::path> destination = refreshDestination(m_dataFolder, f.at(0));
        if (!destination) {
            refuseLine(line, "only pages and pictures under resources/pages/ may be refreshed");
            continue;
        }
        const std::string& url = f.at(1);
        if (!m_addresses.allows(url)) {
            refuseLine(line, "the address is not a secure web address");
            continue;
        }
        // Missing folders are made on the way; readers see the old file or the whole new one.
        fetchToFile(m_client, url, *destination);
        if (!m_task.waitFor(kPauseBetweenFiles))
            return;
    }
}

} // namespace kb
