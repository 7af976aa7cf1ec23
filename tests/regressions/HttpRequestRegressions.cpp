#include "content/HttpClient.h"
#include "content/MemorySink.h"
#include "tests/support/LoopbackServer.h"

#include <gtest/gtest.h>

#include <string>

namespace kb {
namespace {

using test::LoopbackServer;

// Audio addresses come from the server, and a file name with a blank is a plain file name to
// the window ("my lesson.mp3"). Sent as written, the blank splits the request line into four
// parts ("GET /audios/my lesson.mp3 HTTP/1.1"), which servers answer with 400; it has to go
// out as %20.
TEST(HttpRequestRegression, ABlankInTheAddressKeepsTheRequestLineWhole) {
    LoopbackServer server(LoopbackServer::replyWith({LoopbackServer::response("HTTP/1.1 200 OK", "x")}));
    HttpClient client;
    MemorySink sink;
    try {
        client.get(server.url("/audios/my lesson.mp3"), sink);
    } catch (const std::exception&) {
        // Only the request the server saw matters here.
    }
    const auto requests = server.requests();
    ASSERT_EQ(requests.size(), 1u);
    const std::string requestLine = requests[0].substr(0, requests[0].find("\r\n"));
    EXPECT_EQ(requestLine, "GET /audios/my%20lesson.mp3 HTTP/1.1");
}

} // namespace
} // namespace kb
