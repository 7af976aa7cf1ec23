#pragma once

#include "content/BackgroundTask.h"
#include "content/HttpClient.h"
#include "content/ThreadSettings.h"

#include <string>

namespace kb {

// Rewrites local files from the server's refresh list at start: each line names a file in
// the program folder and the address of its new content. A failure starts the list over,
// after a growing pause; a destination that would leave the program folder is skipped.
class updateHtmlThreadT {
public:
    updateHtmlThreadT(const std::string& apppath, ThreadSettings settings);
    ~updateHtmlThreadT();

    void start();
    void requestStop() { task_.requestStop(); }
    // Blocks until the thread has ended (the list is done or a stop was asked for).
    void join() { task_.join(); }

    static constexpr const char* kRefreshListFile = "resources/temp/temphtml";
    static constexpr std::chrono::milliseconds kPauseBetweenFiles{100};

private:
    void updateHtml();
    void refreshOnce();

    BackgroundTask task_; // first: see loadListThreadT
    HttpClient HTTP;      // plain addresses
    HttpClient HTTPS;     // addresses that mention "https"
    std::string appPath_;
    ThreadSettings settings_;
};

} // namespace kb
