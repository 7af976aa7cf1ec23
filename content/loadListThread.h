#pragma once

#include "content/BackgroundTask.h"
#include "content/HttpClient.h"
#include "content/ThreadSettings.h"

#include <filesystem>
#include <functional>

namespace kb {

// Fetches the catalogue at start, stores it as the catalogue list file in the cache folder and tells the
// window, once. Failed attempts are retried with growing pauses until one succeeds or the window closes.
class loadListThreadT {
public:
    // form1 tells the window that the catalogue file is ready; it is called on this thread
    // and must only post to the window.
    loadListThreadT(std::function<void()> form1, std::filesystem::path cacheFolder, ThreadSettings settings);
    ~loadListThreadT();

    void start();
    void requestStop() { task_.requestStop(); }

    // In the cache folder.
    static constexpr const char* kCatalogueFile = "catalogue.txt";

private:
    void loadList();

    // First, so the client can be given its stop token; the destructor joins the thread
    // before any member goes.
    BackgroundTask task_;
    HttpClient HTTP;
    std::function<void()> Form7;
    std::filesystem::path cacheFolder_;
    ThreadSettings settings_;
};

} // namespace kb
