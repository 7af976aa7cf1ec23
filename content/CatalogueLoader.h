#pragma once

#include "content/BackgroundTask.h"
#include "content/HttpClient.h"
#include "content/ThreadSettings.h"

#include <filesystem>
#include <functional>

namespace kb {

// Fetches the catalogue at start, stores it as the catalogue file in the cache folder and
// says so, once. Failed attempts are retried with growing pauses until one succeeds or a stop
// is asked for.
class CatalogueLoader {
public:
    // In the cache folder.
    static constexpr const char* kCatalogueFile = "catalogue.txt";

    // catalogueReady is called on the loader's thread once the file is in place, and
    // attemptFailed after each attempt that did not get it; both must only hand the news on
    // to the thread that acts on it.
    CatalogueLoader(std::function<void()> catalogueReady, std::filesystem::path cacheFolder,
                    ThreadSettings settings, std::function<void()> attemptFailed = {});
    ~CatalogueLoader();

    void start();
    void requestStop() { m_task.requestStop(); }

private:
    void load();

    // First, so the client can be given its stop token; the destructor joins the thread
    // before any member goes.
    BackgroundTask m_task;
    HttpClient m_client;
    std::function<void()> m_catalogueReady;
    std::function<void()> m_attemptFailed;
    std::filesystem::path m_cacheFolder;
    ThreadSettings m_settings;
};

} // namespace kb
