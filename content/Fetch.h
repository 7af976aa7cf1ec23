#pragma once

#include "content/MemorySink.h"
#include "content/SafePath.h"

#include <filesystem>
#include <string>

namespace kb {

class HttpClient;

// The program's small fetches: lists, pages and addresses, never audio. A body larger than
// maxBytes fails; every failure reaches the caller as an HttpError.

// GETs url and returns the body decoded as the server's legacy text (GBK unless it starts
// with the UTF-8 mark).
std::string fetchText(HttpClient& client, const std::string& url,
                      std::size_t maxBytes = MemorySink::kPageMaxBytes);

// A body as it came, with what reading it needs: where it came from after redirects, and the
// charset HTTP named for it ("" when none).
struct FetchedBody {
    std::string bytes;
    std::string address;
    std::string charset;
};

// GETs url and returns the body's bytes as they came. For documents that say their own
// encoding (feeds, OPML): never decoded as the server's legacy text.
FetchedBody fetchBody(HttpClient& client, const std::string& url, std::size_t maxBytes);

// GETs url and stores the body's bytes at path as they came, atomically: a failed fetch
// leaves any old file as it was. Missing folders are made; no symbolic link below path.folder
// is followed.
void fetchToFile(HttpClient& client, const std::string& url, const PathBelow& path,
                 std::size_t maxBytes = MemorySink::kPageMaxBytes);

} // namespace kb
