#pragma once

#include "content/AddressPolicy.h"
#include "content/BackgroundTask.h"
#include "content/HttpClient.h"
#include "content/ThreadSettings.h"

#include <filesystem>

namespace kb {

// Rewrites pages from the server's refresh list at start: each line names a page or picture
// under "resources/pages/" in the data folder and the address of its new content. A failed
// fetch starts the list over, after a growing pause; a line that names anything else, or an
// address the server may not hand out, is logged and skipped.
class PageRefresher {
public:
    // dataFolder receives the pages; cacheFolder keeps the list as it came.
    PageRefresher(std::filesystem::path dataFolder, std::filesystem::path cacheFolder,
                  ThreadSettings settings);
    ~PageRefresher();

    void start();
    void requestStop() { m_task.requestStop(); }
    // Blocks until the thread has ended (the list is done or a stop was asked for).
    void join() { m_task.join(); }

    static constexpr const char* kRefreshListFile = "refresh-list.txt";
    static constexpr std::chrono::milliseconds kPauseBetweenFiles{100};

private:
    void refreshOnce();

    BackgroundTask m_task; // first: see CatalogueLoader
    HttpClient m_client;
    std::filesystem::path m_dataFolder;
    std::filesystem::path m_cacheFolder;
    ThreadSettings m_settings;
    AddressPolicy m_addresses;
};

} // namespace kb
