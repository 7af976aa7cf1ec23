#include "content/loadListThread.h"

#include "content/AtomicFileWriter.h"
#include "content/MemorySink.h"
#include "content/ServerApi.h"

#include <iostream>

namespace kb {

loadListThreadT::loadListThreadT(std::function<void()> form1, const std::string& apppath,
                                 ThreadSettings settings)
    : HTTP(HttpClientOptions::background(task_.stopToken()))
    , Form7(std::move(form1))
    , appPath_(apppath)
    , settings_(std::move(settings)) {}

loadListThreadT::~loadListThreadT() {
    task_.requestStop();
    task_.join();
}

void loadListThreadT::start() {
    task_.start([this] { loadList(); });
}

void loadListThreadT::loadList() {
    RetryBackoff backoff(settings_.retryBase);
    while (!task_.stopRequested()) {
        try {
            MemorySink body;
            HTTP.setTls(settings_.tls);
            HTTP.get(catalogueUrl(settings_.serverBase), body);
            writeFileAtomically(appPath_ + kCatalogueFile, body.bytes());
            Form7();
            return;
        } catch (const std::exception& e) {
            std::cerr << "kestrin-box: catalogue not loaded, trying again: " << e.what() << '\n';
        }
        if (!task_.waitFor(backoff.next()))
            return;
    }
}

} // namespace kb
