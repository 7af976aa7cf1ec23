/*
 * Fetches the catalogue once on its own thread, writes it to the cache folder and then calls
 * Form7. The destructor requests a stop and joins before any member is destroyed, because the
 * task's lambda captures this.
 */
#include "content/loadListThread.h"

#include "content/AtomicFileWriter.h"
#include "content/MemorySink.h"
#include "content/ServerApi.h"

namespace kb {

loadListThreadT::loadListThreadT(std::function<void()> form1, std::filesystem::path cacheFolder,
                                 ThreadSettings settings)
    : HTTP(HttpClientOptions::background(task_.stopToken()))
    , Form7(std::move(form1))
    , cacheFolder_(std::move(cacheFolder))
    , settings_(std::move(settings)) {}

loadListThreadT::~loadListThreadT() {
    task_.requestStop();
    task_.join();
}

void loadListThreadT::start() {
    task_.start([this] { loadList(); });
}

void loadListThreadT::loadList() {
    task_.retryUntilDone(
        [this] {
            MemorySink body;
            HTTP.setTls(settings_.tls);
            // The whole body is held in memory, and the file is written only after the get
            // returns.
            HTTP.get(catalogueUrl(settings_.serverBase), body);
            writeFileAtomically(cacheFolder_ / kCatalogueFile, body.bytes());
            // The call comes after the write, so the window is told only once the file is in
            // place.
            Form7();
        },
        settings_.retryBase, "catalogue not loaded, trying again");
}

} // namespace kb
