/*
 * Fetches url into a memory sink capped at maxBytes, stores those raw bytes atomically unless
 * savepath is kNotSave, then decodes the same bytes as ANSI text.
 */
#include "content/ServerData.h"

#include "content/AtomicFileWriter.h"
#include "content/HttpClient.h"
#include "content/MemorySink.h"
#include "content/TextCodec.h"

namespace kb {

std::string getServerData(HttpClient& client, const std::string& url, const std::string& savepath,
                          std::size_t maxBytes) {
    MemorySink body(maxBytes);
    client.get(url, body);
    if (savepath != kNotSave)
        writeFileAtomically(savepath, body.bytes());
    return ansiToUtf8(body.bytes());
}

} // namespace kb
