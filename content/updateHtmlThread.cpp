/*
 * Downloads a refresh list into the cache folder and reads it back line by line. Each line names a
 * destination and an address, separated by '|'. A line is fetched only when its destination maps
 * under the data folder and the address is allowed; any other line is logged to standard error and
 * skipped. Each attempt made through retryUntilDone starts again from the list download. Between
 * two files the thread waits, and a stop request ends the attempt.
 */
#include "content/updateHtmlThread.h"

#include "content/AtomicFileWriter.h"
#include "content/FieldList.h"
#include "content/MemorySink.h"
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

updateHtmlThreadT::updateHtmlThreadT(std::filesystem::path dataFolder, std::filesystem::path cacheFolder,
                                     ThreadSettings settings)
    : HTTP(HttpClientOptions::background(task_.stopToken()))
    , dataFolder_(std::move(dataFolder))
    , cacheFolder_(std::move(cacheFolder))
    , settings_(std::move(settings))
    , addresses_(settings_.serverBase) {}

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
    // The TLS settings are applied again at the start of each attempt.
    HTTP.setTls(settings_.tls);
    const std::filesystem::path listFile = cacheFolder_ / kRefreshListFile;
    {
        MemorySink body;
        HTTP.get(refreshListUrl(settings_.serverBase), body);
        writeFileAtomically(listFile, body.bytes());
    }
    for (const std::string& line : readListFile(listFile)) {
        // The server decides what is fetched, never what runs: a line may only replace a page
        // or a picture, from an address this server may hand out.
        const FieldList f(line, '|', SplitMode::Strict);
        // Fields after the second are ignored; only at(0) and at(1) are used.
        if (f.count() < kFieldsPerLine) {
            refuseLine(line, "not a destination and an address");
            continue;
        }
        // No value means the destination is refused; the log text names what may be refreshed.
        const std::optional<std::filesystem::path> destination = refreshDestination(dataFolder_, f.at(0));
        if (!destination) {
            refuseLine(line, "only pages and pictures under resources/pages/ may be refreshed");
            continue;
        }
        const std::string& url = f.at(1);
        if (!addresses_.allows(url)) {
            refuseLine(line, "the address is not a secure web address");
            continue;
        }
        MemorySink body;
        HTTP.get(url, body);
        // Missing folders are made on the way; readers see the old file or the whole new one.
        writeFileAtomically(*destination, body.bytes());
        // A false result ends this attempt; the remaining lines are not fetched.
        if (!task_.waitFor(kPauseBetweenFiles))
            return;
    }
}

} // namespace kb
