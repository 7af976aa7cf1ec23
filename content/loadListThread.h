#pragma once

#include "content/BackgroundTask.h"
#include "content/HttpClient.h"
#include "content/ThreadSettings.h"

#include <functional>
#include <string>

namespace kb {

// Fetches the catalogue at start, stores it as the catalogue list file and tells the window,
// once. Failed attempts are retried with growing pauses until one succeeds or the window
// closes.
class loadListThreadT {
public:
    // form1 tells the window that the catalogue file is ready; it is called on this thread
    // and must only post to the window.
    loadListThreadT(std::function<void()> form1, const std::string& apppath, ThreadSettings settings);
    ~loadListThreadT();

    void start();
    void requestStop() { task_.requestStop(); }

    static constexpr const char* kCatalogueFile = "resources/libpath.dll";

private:
    void loadList();

    // First, so the client can be given its stop token; the destructor joins the thread
    // before any member goes.
    BackgroundTask task_;
    HttpClient HTTP;
    std::function<void()> Form7;
    std::string appPath_;
    ThreadSettings settings_;
};

} // namespace kb
