#include "tools/content-server/ListCache.h"

#include "content/HttpDate.h"

#include <chrono>
#include <ctime>

namespace kb::server {

namespace {

// Coarser than any file system's clock that a course folder may sit on (FAT's is 2 s).
constexpr std::time_t kYoungSec = 2;

// Whether a file changed this recently may change again without its time moving. Last-Modified
// counts whole seconds, so it is compared with the seconds just gone.
bool isYoung(const StaticFile& file) {
    const std::time_t now = std::chrono::system_clock::to_time_t(std::chrono::system_clock::now());
    for (std::time_t ago = 0; ago <= kYoungSec; ++ago) {
        if (file.lastModified() == httpDate(now - ago))
            return true;
    }
    return false;
}

} // namespace

std::shared_ptr<const ListText> ListCache::current(std::string_view name, const StaticFile& file,
                                                   std::string_view placeholder) {
    const std::lock_guard lock(mutex_);
    const auto kept = entries_.find(name);
    const bool haveKept = kept != entries_.end();
    if (haveKept && kept->second.settled && kept->second.version == file.etag())
        return kept->second.list;
    const bool settled = !isYoung(file);
    auto text = file.readAll();
    if (!text)
        return nullptr;
    // The same bytes again keep the copy that answers in flight already share.
    auto list = haveKept && kept->second.list->text() == *text
                    ? kept->second.list
                    : std::make_shared<const ListText>(std::move(*text), placeholder);
    entries_.insert_or_assign(std::string(name), Entry{file.etag(), settled, list});
    return list;
}

void ListCache::forget(std::string_view name) {
    const std::lock_guard lock(mutex_);
    if (const auto kept = entries_.find(name); kept != entries_.end())
        entries_.erase(kept);
}

} // namespace kb::server
