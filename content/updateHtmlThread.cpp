#include "content/updateHtmlThread.h"

#include "content/AtomicFileWriter.h"
#include "content/FieldList.h"
#include "content/MemorySink.h"
#include "content/SafePath.h"
#include "content/ServerApi.h"
#include "content/TextLines.h"

#include <iostream>

namespace kb {

updateHtmlThreadT::updateHtmlThreadT(const std::string& apppath, ThreadSettings settings)
    : HTTP(HttpClientOptions::background(task_.stopToken()))
    , HTTPS(HttpClientOptions::background(task_.stopToken()))
    , appPath_(apppath)
    , settings_(std::move(settings)) {}

updateHtmlThreadT::~updateHtmlThreadT() {
    task_.requestStop();
    task_.join();
}

void updateHtmlThreadT::start() {
    task_.start([this] { updateHtml(); });
}

void updateHtmlThreadT::updateHtml() {
    task_.retryUntilDone([this] { refreshOnce(); }, settings_.retryBase,
                         "refresh interrupted, starting over");
}

void updateHtmlThreadT::refreshOnce() {
    HTTPS.setTls(settings_.tls);
    const std::string listFile = appPath_ + kRefreshListFile;
    {
        MemorySink body;
        HTTPS.get(refreshListUrl(settings_.serverBase), body);
        writeFileAtomically(listFile, body.bytes());
    }
    for (const std::string& line : readListFile(listFile)) {
        const FieldList f(line, '|', SplitMode::Strict);
        const std::string& url = f.at(1);
        const std::optional<std::filesystem::path> destination = confinedPath(appPath_, f.at(0));
        if (!destination) {
            std::cerr << "kestrin-box: refresh list names a file outside the program folder, skipped: "
                      << f.at(0) << '\n';
            continue;
        }
        MemorySink body;
        HttpClient& client = url.find("https") != std::string::npos ? HTTPS : HTTP;
        client.get(url, body);
        // Missing folders are made on the way; readers see the old file or the whole new one.
        writeFileAtomically(*destination, body.bytes());
        if (!task_.waitFor(kPauseBetweenFiles))
            return;
    }
}

} // namespace kb
