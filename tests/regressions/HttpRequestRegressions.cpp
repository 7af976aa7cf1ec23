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
// out as %20. Names in Chinese went out as "?" ("/audios/??.mp3"), which names no file at
// all: their UTF-8 bytes have to go out percent-encoded. A CR LF sent raw would end the
// request line and start a header of the server's choosing.
TEST(HttpRequestRegression, AnyAddressKeepsTheRequestLineWhole) {
    struct Case {
        const char* name;
        std::string path;
        std::string target;
    };
    const Case cases[] = {
        {"blank", "/audios/my lesson.mp3", "/audios/my%20lesson.mp3"},
        {"Chinese file name", "/audios/课文.mp3", "/audios/%E8%AF%BE%E6%96%87.mp3"},
        {"CR LF", "/a\r\nX-Injected: 1", "/a%0D%0AX-Injected:%201"},
        {"tab and delete", "/a\tb\x7F", "/a%09b%7F"},
        {"escapes and printable ASCII as written", "/a%20b/%E8%AF%BE?x=1&y=~!$'()*+,;:@[]%",
         "/a%20b/%E8%AF%BE?x=1&y=~!$'()*+,;:@[]%"},
    };
    LoopbackServer server(LoopbackServer::replyWith({LoopbackServer::response("HTTP/1.1 200 OK", "x")}));
    HttpClient client;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        MemorySink sink;
        try {
            client.get(server.url(c.path), sink);
        } catch (const std::exception&) {
            // Only the request the server saw matters here.
        }
    }
    const auto requests = server.requests();
    ASSERT_EQ(requests.size(), std::size(cases));
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        const std::string requestLine = requests[i].substr(0, requests[i].find("\r\n"));
        EXPECT_EQ(requestLine, "GET " + cases[i].target + " HTTP/1.1") << cases[i].name;
    }
}

} // namespace
} // namespace kb
