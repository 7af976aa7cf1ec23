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
class updateHtmlThreadT {
public:
    // dataFolder receives the pages; cacheFolder keeps the list as it came.
    updateHtmlThreadT(std::filesystem::path dataFolder, std::filesystem::path cacheFolder,
                      ThreadSettings settings);
    ~updateHtmlThreadT();

    void start();
    void requestStop() { task_.requestStop(); }
    // Blocks until the thread has ended (the list is done or a stop was asked for).
    void join() { task_.join(); }

    static constexpr const char* kRefreshListFile = "refresh-list.txt";
    static constexpr std::chrono::milliseconds kPauseBetweenFiles{100};

private:
    void updateHtml();
    void refreshOnce();

    BackgroundTask task_; // first: see loadListThreadT
    HttpClient HTTP;
    std::filesystem::path dataFolder_;
    std::filesystem::path cacheFolder_;
    ThreadSettings settings_;
    AddressPolicy addresses_;
};

} // namespace kb
