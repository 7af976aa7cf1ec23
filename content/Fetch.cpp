/*
 * Each fetch buffers the whole body in a MemorySink capped at maxBytes, then hands it on: decoded
 * to UTF-8, returned raw with its address and charset, or stored in a file.
 */
#include "content/Fetch.h"

#include "content/AtomicFileWriter.h"
#include "content/HttpClient.h"
#include "content/TextCodec.h"

namespace kb {

std::string fetchText(HttpClient& client, const std::string& url, std::size_t maxBytes) {
    MemorySink body(maxBytes);
    client.get(url, body);
    return ansiToUtf8(body.bytes());
}

FetchedBody fetchBody(HttpClient& client, const std::string& url, std::size_t maxBytes) {
    MemorySink body(maxBytes);
    const HttpResponse response = client.get(url, body);
    // An empty response.url falls back to the url asked for.
    return {body.bytes(), response.url.empty() ? url : response.url, response.charset()};
}

void fetchToFile(HttpClient& client, const std::string& url, const PathBelow& path, std::size_t maxBytes) {
    MemorySink body(maxBytes);
    client.get(url, body);
    writeFileAtomically(path, body.bytes());
}

} // namespace kb
