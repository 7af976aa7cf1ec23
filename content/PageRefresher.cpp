#include "content/PageRefresher.h"

#include "common/LogLine.h"
#include "content/FieldList.h"
#include "content/Fetch.h"
#include "content/SafePath.h"
#include "content/ServerApi.h"
#include "content/TextLines.h"

#include <string>
#include <string_view>

namespace kb {

namespace {
constexpr int kFieldsPerLine = 2;
// A list of nothing but bad lines must not flood the log: the first few are shown, the
// rest counted.
constexpr int kLoggedRefusals = 10;
constexpr std::size_t kLoggedLineBytes = 200;

constexpr unsigned char kUtf8TailMask = 0xc0;
constexpr unsigned char kUtf8Tail = 0x80; // 10xxxxxx: inside a character, not at its start

// The start of a line, cut where a UTF-8 character starts.
std::string excerpt(std::string_view line) {
    if (line.size() <= kLoggedLineBytes)
        return std::string(line);
    std::size_t end = kLoggedLineBytes;
    while (end > 0 && (static_cast<unsigned char>(line[end]) & kUtf8TailMask) == kUtf8Tail)
        --end;
    return std::string(line.substr(0, end)) + "... (" + std::to_string(line.size()) + " bytes)";
}
} // namespace

PageRefresher::PageRefresher(std::filesystem::path dataFolder, std::filesystem::path cacheFolder,
                             ThreadSettings settings)
    : m_client(settings.clientOptions(m_task.stopToken()))
    , m_dataFolder(std::move(dataFolder))
    , m_cacheFolder(std::move(cacheFolder))
    , m_settings(std::move(settings))
    , m_addresses(m_settings.serverBase) {
    m_client.setTls(m_settings.tls);
}

PageRefresher::~PageRefresher() {
    m_task.requestStop();
    m_task.join();
}

void PageRefresher::start() {
    m_task.start([this] {
        m_task.retryUntilDone([this] { refreshOnce(); }, m_settings.retryBase,
                              "refresh interrupted, starting over");
    });
}

void PageRefresher::refreshOnce() {
    const std::filesystem::path listFile = m_cacheFolder / kRefreshListFile;
    fetchToFile(m_client, refreshListUrl(m_settings.serverBase), PathBelow(m_cacheFolder, listFile));
    // Walked line by line: a list of millions of lines costs little more than its text.
    const std::string list = readListText(listFile);
    FieldList fields;
    long refused = 0;
    const auto refuse = [&refused](std::string_view line, std::string_view why) {
        if (++refused <= kLoggedRefusals)
            logLine("refresh list line skipped (" + std::string(why) + "): " + excerpt(line));
    };
    forEachLine(list, [&](std::string_view line) {
        // The server decides what is fetched, never what runs: a line may only replace a page
        // or a picture, from an address this server may hand out.
        fields.split(line, '|', SplitMode::Strict);
        if (fields.count() < kFieldsPerLine) {
            refuse(line, "not a destination and an address");
            return true;
        }
        const std::optional<std::filesystem::path> destination =
            refreshDestination(m_dataFolder, fields.at(0));
        if (!destination) {
            refuse(line, "only pages and pictures under resources/pages/ may be refreshed");
            return true;
        }
        const std::string& url = fields.at(1);
        if (!m_addresses.allows(url)) {
            refuse(line, "the address is not a secure web address");
            return true;
        }
        // Missing folders are made on the way; readers see the old file or the whole new one.
        fetchToFile(m_client, url, PathBelow(m_dataFolder, *destination));
        return m_task.waitFor(kPauseBetweenFiles);
    });
    if (refused > kLoggedRefusals)
        logLine(std::to_string(refused - kLoggedRefusals) + " more refresh list lines skipped");
}

} // namespace kb
