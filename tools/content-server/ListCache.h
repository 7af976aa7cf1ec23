#pragma once

#include "content/StaticFile.h"
#include "tools/content-server/ListText.h"

#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>

namespace kb::server {

// The lists the server answers with, each read once per version of its file and shared by
// every answer until the file changes. A version is the file's size and modification time, as
// its ETag gives them, checked at every request: a list copied over the old one is served at
// once, and answers still being sent keep the version they started with.
//
// A file's time moves in ticks of the file system's clock, so a file written again within the
// tick it was read in keeps its version. A list read while its file was that young is read
// again at the next request, and its bytes compared, until its file has been still for longer
// than a tick.
class ListCache {
public:
    // The list in file, read anew unless the one kept is of the same version; null when it
    // cannot be read.
    std::shared_ptr<const ListText> current(std::string_view name, const StaticFile& file,
                                            std::string_view placeholder);
    // Lets go of a list whose file is gone.
    void forget(std::string_view name);

private:
    struct Entry {
        std::string version;
        // Read when the file was older than a tick of its clock.
        bool settled = false;
        std::shared_ptr<const ListText> list;
    };

    std::mutex mutex_;
    std::map<std::string, Entry, std::less<>> entries_;
};

} // namespace kb::server
