/*
 * Checks CookieJar's limits, both through HttpClient against a loopback server and by calling
 * store and headerFor directly: how many cookies one host keeps, the largest cookie it stores, and
 * which cookies it evicts first. Expected Cookie headers are built with cookiesOf from the jar's
 * own constants, so the tests follow those constants rather than fixed counts.
 */
#include "content/CookieJar.h"
#include "content/HttpClient.h"
#include "content/MemorySink.h"
#include "tests/content/HttpTestSupport.h"
#include "tests/support/LoopbackServer.h"

#include <gtest/gtest.h>

#include <string>

namespace kb {
namespace {

using test::LoopbackServer;

// More answers than the jar keeps for one host, so older cookies must be evicted.
constexpr int kAnswers = 90;

// Builds the Cookie header value "c<first>=v; ...; c<last>=v"; for example, cookiesOf(3, 5) gives
// "c3=v; c4=v; c5=v", and first > last gives "".
std::string cookiesOf(int first, int last) {
    std::string header;
    for (int i = first; i <= last; ++i)
        header += (header.empty() ? "c" : "; c") + std::to_string(i) + "=v";
    return header;
}

// Every answer sets one more cookie; the requests keep carrying only the newest ones.
TEST(CookieJar, AHostKeepsItsNewestFiftyCookies) {
    LoopbackServer server(LoopbackServer::route([](const std::string& target) {
        // The path names the cookie: a request for "/7" gets "Set-Cookie: c7=v".
        return LoopbackServer::response("HTTP/1.1 200 OK", "x", {"Set-Cookie: c" + target.substr(1) + "=v"});
    }));
    HttpClient client;
    for (int i = 0; i < kAnswers; ++i) {
        MemorySink sink;
        client.get(server.url("/" + std::to_string(i)), sink);
    }
    const auto requests = server.requests();
    ASSERT_EQ(requests.size(), std::size_t(kAnswers));
    const int kept = static_cast<int>(CookieJar::kMaxCookiesPerHost);
    // The last request goes out before its own answer, so it carries only cookies c0 to c88; the
    // newest kept ones run from c(88 - kept + 1) to c88, which is exactly kept cookies.
    EXPECT_EQ(requests.back(),
              test::standardRequest("/" + std::to_string(kAnswers - 1),
                                    "127.0.0.1:" + std::to_string(server.port()),
                                    "Cookie: " + cookiesOf(kAnswers - 1 - kept, kAnswers - 2) + "\r\n"));
}

TEST(CookieJar, ACookieOverFourKibibytesIsIgnored) {
    struct Row {
        std::size_t valueBytes;
        bool stored;
    };
    const std::string name = "big";
    // The first row's name plus value is exactly kMaxCookieBytes, so "=" and the Path attribute
    // are not counted; one more byte and the new cookie is dropped, leaving "big=old" in place.
    for (const Row& row : {Row{CookieJar::kMaxCookieBytes - name.size(), true},
                           Row{CookieJar::kMaxCookieBytes - name.size() + 1, false}}) {
        SCOPED_TRACE(row.valueBytes);
        CookieJar jar;
        jar.store("h", "big=old", false);
        const std::string value(row.valueBytes, 'v');
        jar.store("h", name + "=" + value + "; Path=/", false);
        EXPECT_EQ(jar.headerFor("h", false), row.stored ? name + "=" + value : "big=old");
    }
}

// Plain http filling the jar cannot push out the session an https answer set.
TEST(CookieJar, PlainCookiesGoFirstOldestFirst) {
    CookieJar jar;
    jar.store("h", "sid=s; Secure", true);
    for (int i = 1; i <= kAnswers; ++i)
        jar.store("h", "c" + std::to_string(i) + "=v", false);
    // One of the host's slots holds the secure sid, so only kMaxCookiesPerHost - 1 plain cookies
    // survive, the newest ending at c90.
    const std::string plain = cookiesOf(kAnswers + 2 - int(CookieJar::kMaxCookiesPerHost), kAnswers);
    EXPECT_EQ(jar.headerFor("h", true), "sid=s; " + plain);
    // A request that is not secure gets the plain cookies only, without sid.
    EXPECT_EQ(jar.headerFor("h", false), plain);
}

} // namespace
} // namespace kb
