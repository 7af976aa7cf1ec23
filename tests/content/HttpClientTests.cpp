#include "content/HttpClient.h"
#include "content/HttpError.h"
#include "content/HttpUrl.h"
#include "content/MemorySink.h"
#include "tests/content/HttpTestSupport.h"
#include "tests/support/LoopbackServer.h"

#include <atomic>
#include <mutex>
#include <thread>
#include <stop_token>
#include <string>
#include <tuple>

#include <gtest/gtest.h>

namespace kb {
namespace {

using test::expectHttpError;
using test::LoopbackServer;
using test::ProgressLog;
using test::ServerConnection;
using test::standardRequest;
using namespace std::chrono_literals;

// The largest step between successive progress counts that the block test accepts.
constexpr std::uint64_t kBlockBytes = 32768;

// The Host header expected for the loopback server; the port is never 80, so it is always named.
std::string host(const LoopbackServer& server) {
    return "127.0.0.1:" + std::to_string(server.port());
}

// Three checks in one: the fragment is dropped while "%20" in the query stays as given, a
// non-ASCII path and query are percent-encoded as UTF-8, and both cookies set by the first answer
// go out on the second request in the order they were set.
TEST(HttpRequest, ExactBytesWithCookiesAndNonAsciiPath) {
    LoopbackServer server(LoopbackServer::replyWith({
        LoopbackServer::response("HTTP/1.1 200 OK", "one",
                                 {"Set-Cookie: sid=abc; Path=/", "Set-Cookie: lang=zh"}),
        LoopbackServer::response("HTTP/1.1 200 OK", "two"),
    }));
    HttpClient client;
    MemorySink first, second, third;
    client.get(server.url("/list.php?a=1&b=%20#frag"), first);
    client.get(server.url("/文章/页.php?q=中"), second);

    HttpClient otherClient;
    // A second client shares no cookies with the first, so its request carries no Cookie header;
    // an empty path is sent as "/".
    otherClient.get(server.url(""), third);

    const auto requests = server.requests();
    ASSERT_EQ(requests.size(), 3u);
    EXPECT_EQ(requests[0], standardRequest("/list.php?a=1&b=%20", host(server)));
    EXPECT_EQ(requests[1], standardRequest("/%E6%96%87%E7%AB%A0/%E9%A1%B5.php?q=%E4%B8%AD", host(server),
                                           "Cookie: sid=abc; lang=zh\r\n"));
    // Cookies belong to the client object that received them.
    EXPECT_EQ(requests[2], standardRequest("/", host(server)));
    EXPECT_EQ(first.bytes(), "one");
}

// The extra header is appended after the fixed ones, which always come in the order Host, Accept,
// Accept-Encoding, User-Agent; the User-Agent given here replaces the default.
TEST(HttpRequest, ExtraHeadersFollowTheStandardOnes) {
    LoopbackServer server(
        LoopbackServer::replyWith({LoopbackServer::response("HTTP/1.1 206 Partial Content", "x")}));
    HttpClient client;
    client.setUserAgent("Probe/1");
    MemorySink sink;
    client.get(server.url("/a"), sink, {{"Range", "bytes=5-"}});
    const std::string expected = "GET /a HTTP/1.1\r\nHost: " + host(server) +
                                 "\r\nAccept: text/html, */*\r\nAccept-Encoding: identity\r\nUser-Agent: "
                                 "Probe/1\r\nRange: bytes=5-\r\n\r\n";
    EXPECT_EQ(server.requests().at(0), expected);
}

TEST(HttpRequest, PostSendsItsBodyAfterTheStandardHeadersAndFollowsNoRedirect) {
    std::vector<std::string> bodies;
    std::mutex bodiesMutex;
    // Records each request body under the mutex, because the handler runs apart from the test
    // thread that reads bodies at the end.
    LoopbackServer server([&](ServerConnection& connection) {
        while (const auto head = connection.readRequest()) {
            const auto body = connection.readBody(*head);
            ASSERT_TRUE(body);
            {
                std::lock_guard lock(bodiesMutex);
                bodies.push_back(*body);
            }
            // "/moved" gets a 303 that points back to "/a". If the client followed it, a third
            // request would be recorded.
            connection.send(head->find("/moved") != std::string::npos
                                ? LoopbackServer::response("HTTP/1.1 303 See Other", "", {"Location: /a"})
                                : LoopbackServer::response("HTTP/1.1 200 OK", "{\"result\":6}"));
        }
    });
    HttpClient client;
    MemorySink answer;
    // Larger than libcurl's threshold for "Expect: 100-continue", which would stall on a server
    // that never answers it.
    const std::string large(2 * 1024 * 1024 + 3, 'x');
    client.post(server.url("/a"), "application/json", large, answer, {{"X-Probe", "1"}});
    EXPECT_EQ(answer.bytes(), "{\"result\":6}");
    MemorySink redirected;
    // Returns the caught error so it can be checked below; a POST that returns normally throws
    // instead and fails the test.
    const HttpError error = [&] {
        try {
            client.post(server.url("/moved"), "text/plain", "once", redirected);
        } catch (const HttpError& e) {
            return e;
        }
        throw std::runtime_error("the redirected POST succeeded");
    }();
    EXPECT_EQ(error.kind(), HttpError::Kind::Status);
    // A status error's message is the status line exactly as received.
    EXPECT_STREQ(error.what(), "HTTP/1.1 303 See Other");

    const auto requests = server.requests();
    ASSERT_EQ(requests.size(), 2u);
    // In a POST head, Content-Type and the extra headers come before Content-Length, and no Expect
    // header is sent.
    EXPECT_EQ(requests[0],
              "POST /a HTTP/1.1\r\nHost: " + host(server) +
                  "\r\nAccept: text/html, */*\r\nAccept-Encoding: identity\r\nUser-Agent: Kestrin "
                  "Box/0.1.0.0\r\nContent-Type: application/json\r\nX-Probe: 1\r\nContent-Length: " +
                  std::to_string(large.size()) + "\r\n\r\n");
    std::lock_guard lock(bodiesMutex);
    ASSERT_EQ(bodies.size(), 2u);
    // Comparing with == inside EXPECT_TRUE keeps a failure from printing two megabytes of body.
    EXPECT_TRUE(bodies[0] == large);
    EXPECT_EQ(bodies[1], "once");
}

TEST(HttpUrl, SchemeChoosesTlsAndHostHeaderNamesThePortUnlessItIs80) {
    // Each row gives a URL, its expected Host header and whether TLS is used. The scheme is
    // matched without regard to case, only http on port 80 leaves the port out (https names 443),
    // and an IPv6 host keeps its brackets.
    const std::tuple<const char*, const char*, bool> cases[] = {
        {"http://example.org/x", "example.org", false},
        {"http://example.org:80/x", "example.org", false},
        {"https://example.org/x", "example.org:443", true},
        {"HTTPS://example.org:8443", "example.org:8443", true},
        {"HTTPS://example.org/x", "example.org:443", true},
        {"Http://example.org/x", "example.org", false},
        {"http://[::1]:8080/", "[::1]:8080", false},
    };
    for (const auto& [url, hostHeader, tls] : cases) {
        const HttpUrl parsed = HttpUrl::parse(url);
        EXPECT_EQ(parsed.hostHeader(), hostHeader) << url;
        EXPECT_EQ(parsed.tls, tls) << url;
    }
    // An unknown scheme, or a blank inside the host, is rejected while parsing.
    EXPECT_THROW(HttpUrl::parse("ftp://example.org/"), HttpError);
    EXPECT_THROW(HttpUrl::parse("http://exa mple.org/"), HttpError);
}

TEST(HttpConnectionReuse, KeepAliveUsesOneConnectionAndCloseOpensAnother) {
    LoopbackServer keep(LoopbackServer::replyWith({LoopbackServer::response("HTTP/1.1 200 OK", "k")}));
    LoopbackServer closing(
        LoopbackServer::replyWith({LoopbackServer::response("HTTP/1.1 200 OK", "c", {"Connection: close"})}));
    HttpClient client;
    // Two requests to each server: the kept-alive server sees one connection, while "Connection:
    // close" makes the client open a new one for its second request.
    for (const LoopbackServer* server : {&keep, &keep, &closing, &closing}) {
        MemorySink sink;
        client.get(server->url("/"), sink);
        EXPECT_EQ(sink.bytes(), server == &keep ? "k" : "c");
    }
    EXPECT_EQ(keep.connectionCount(), 1);
    EXPECT_EQ(closing.connectionCount(), 2);
}

TEST(HttpConnectionReuse, KeptConnectionClosedByTheServerIsReopened) {
    // Answers once per connection and then hangs up without saying so.
    LoopbackServer server([](ServerConnection& c) {
        // c.index() numbers the connections, so "n1" proves the second request was sent again over
        // a fresh connection after the kept one turned out to be closed.
        if (c.readRequest())
            c.send(LoopbackServer::response("HTTP/1.1 200 OK", "n" + std::to_string(c.index())));
    });
    HttpClient client;
    MemorySink first, second;
    client.get(server.url("/"), first);
    client.get(server.url("/"), second);
    EXPECT_EQ(first.bytes(), "n0");
    EXPECT_EQ(second.bytes(), "n1");
}

// raw is sent verbatim; ok picks the success or the failure path; bodyOrError is the expected body
// or what(); events is the expected ProgressLog record.
struct AnswerCase {
    const char* name;
    std::string raw;
    bool ok;
    std::string bodyOrError;
    std::vector<std::string> events;
};

TEST(HttpAnswers, FramingStatusAndLineLimits) {
    // "X-Long: " is 8 bytes, so the header line without its CRLF is exactly 16384 bytes; the next
    // case adds one byte to go over.
    const std::string longValue(16384 - 8, 'v'); // "X-Long: " + value is exactly at the limit
    // begin carries Content-Length, or 0 when the length is unknown (chunked or close-delimited);
    // work carries running totals, so the chunked body reports 5 and then 11. Empty bodies raise
    // no events at all, not even begin.
    const AnswerCase cases[] = {
        {"length",
         "HTTP/1.1 200 OK\r\nContent-Length: 5\r\n\r\nhello",
         true,
         "hello",
         {"begin 5", "work 5", "end"}},
        {"chunked",
         "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n5\r\nhello\r\n6\r\n world\r\n0\r\n\r\n",
         true,
         "hello world",
         {"begin 0", "work 5", "work 11", "end"}},
        {"close-delimited",
         "HTTP/1.1 200 OK\r\nConnection: close\r\n\r\nto the end",
         true,
         "to the end",
         {"begin 0", "work 10", "end"}},
        {"empty with length", "HTTP/1.1 200 OK\r\nContent-Length: 0\r\n\r\n", true, "", {}},
        {"empty chunked", "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n0\r\n\r\n", true, "", {}},
        {"empty close-delimited", "HTTP/1.1 200 OK\r\nConnection: close\r\n\r\n", true, "", {}},
        {"204", "HTTP/1.1 204 No Content\r\n\r\n", true, "", {}},
        // Error answers' bodies are not read, so they raise no progress.
        {"404",
         "HTTP/1.1 404 Not Found\r\nContent-Length: 9\r\n\r\nnot here!",
         false,
         "HTTP/1.1 404 Not Found",
         {}},
        {"500 as received",
         "HTTP/1.1 500 Internal  Server Error \r\nConnection: close\r\n\r\noops",
         false,
         "HTTP/1.1 500 Internal  Server Error ",
         {}},
        {"header line at the limit",
         "HTTP/1.1 200 OK\r\nX-Long: " + longValue + "\r\nContent-Length: 2\r\n\r\nok",
         true,
         "ok",
         {"begin 2", "work 2", "end"}},
        {"header line over the limit",
         "HTTP/1.1 200 OK\r\nX-Long: " + longValue + "v\r\nContent-Length: 2\r\n\r\nok",
         false,
         "Max line length exceeded.",
         {}},
        {"status line over the limit",
         "HTTP/1.1 200 " + std::string(16384, 'O') + "\r\n\r\n",
         false,
         "Max line length exceeded.",
         {}},
        {"closed before the status line", "", false, "Connection Closed Gracefully.", {}},
        {"closed inside the body",
         "HTTP/1.1 200 OK\r\nContent-Length: 10\r\nConnection: close\r\n\r\nshort",
         false,
         "Connection Closed Gracefully.",
         {"begin 10", "work 5", "end"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case gets its own server and client; capturing c by reference is fine because the
        // server lives only within this iteration.
        LoopbackServer server([&](ServerConnection& conn) {
            if (conn.readRequest())
                conn.send(c.raw);
        });
        HttpClient client;
        ProgressLog log;
        client.setProgressHandlers(log.handlers());
        MemorySink sink;
        if (c.ok) {
            const HttpResponse response = client.get(server.url("/x"), sink);
            EXPECT_EQ(sink.bytes(), c.bodyOrError);
            EXPECT_EQ(response.bytesReceived, c.bodyOrError.size());
        } else {
            const HttpError error = expectHttpError(client, server.url("/x"), sink);
            EXPECT_EQ(std::string(error.what()), c.bodyOrError);
            EXPECT_FALSE(error.cancelled());
            // Only status errors are checked for an empty sink; a body cut off partway has already
            // delivered its first bytes.
            if (error.kind() == HttpError::Kind::Status) {
                EXPECT_EQ(sink.bytes(), ""); // error bodies never reach the caller's sink
            }
        }
        EXPECT_EQ(log.events, c.events);
        // Exactly one request per case: a failed answer is never retried.
        EXPECT_EQ(server.requests().size(), 1u);
    }
}

// Block sizes, running counts and begin/end pairing for bodies larger than one block.
TEST(HttpProgress, BlocksAreBoundedAndCountsCumulative) {
    const std::string body(100000, 'b');
    std::string chunked = "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n";
    // Splits the 100000-byte body into chunks of 70000 and 30000 bytes; the first chunk is larger
    // than a block, so the client has to report it in several steps.
    for (std::size_t at = 0; at < body.size(); at += 70000) {
        const std::string part = body.substr(at, 70000);
        char size[16];
        // Chunk sizes are written in hexadecimal, as chunked framing requires.
        std::snprintf(size, sizeof size, "%zx", part.size());
        chunked += std::string(size) + "\r\n" + part + "\r\n";
    }
    chunked += "0\r\n\r\n";
    const std::pair<const char*, std::string> answers[] = {
        {"length", LoopbackServer::response("HTTP/1.1 200 OK", body)},
        {"chunked", chunked},
    };
    for (const auto& [name, raw] : answers) {
        SCOPED_TRACE(name);
        LoopbackServer server(LoopbackServer::replyWith({raw}));
        HttpClient client;
        std::vector<std::uint64_t> counts;
        int begins = 0, ends = 0;
        // Starts at 1, so a begin that announces 0 for the chunked answer shows up as a change.
        std::uint64_t announced = 1;
        // The work handler checks that counts arrive only after the one begin and before end.
        client.setProgressHandlers({[&](std::uint64_t max) { ++begins, announced = max; },
                                    [&](std::uint64_t count) {
                                        EXPECT_EQ(begins, 1);
                                        EXPECT_EQ(ends, 0);
                                        counts.push_back(count);
                                    },
                                    [&] { ++ends; }});
        MemorySink sink;
        client.get(server.url("/big"), sink);
        EXPECT_EQ(sink.bytes(), body);
        EXPECT_EQ(begins, 1);
        EXPECT_EQ(ends, 1);
        // Only a Content-Length answer announces its size; a chunked one announces 0.
        EXPECT_EQ(announced, std::string(name) == "length" ? body.size() : 0u);
        ASSERT_FALSE(counts.empty());
        EXPECT_EQ(counts.back(), body.size());
        std::uint64_t previous = 0;
        // Counts must rise strictly, by at most kBlockBytes each, so 100000 bytes need at least
        // four steps.
        for (std::uint64_t count : counts) {
            EXPECT_GT(count, previous);
            EXPECT_LE(count - previous, kBlockBytes);
            previous = count;
        }
    }
}

// The server sends head and bodyPart and then waits for the client to close, so the transfer only
// ends through cancellation.
struct CancelCase {
    const char* name;
    std::string head;     // sent before the body starts
    std::string bodyPart; // sent right after, then the server waits
    bool expectProgress;
};

TEST(HttpCancel, AStopRequestFromAnotherThreadEndsTheTransferAsCancelled) {
    const std::string part(10000, 'p');
    // Both body cases promise 1000000 bytes ("f4240" is that size in hex) but send 10000; the last
    // case sends nothing, leaving the client waiting for a status line.
    const CancelCase cases[] = {
        {"length", "HTTP/1.1 200 OK\r\nContent-Length: 1000000\r\n\r\n", part, true},
        {"chunked", "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n", "f4240\r\n" + part, true},
        {"awaiting the status line", "", "", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Set by the server once the client has closed its end of the connection.
        std::atomic<bool> peerClosed = false;
        {
            LoopbackServer server([&](ServerConnection& conn) {
                if (!conn.readRequest())
                    return;
                conn.send(c.head + c.bodyPart);
                peerClosed = conn.waitForPeerClose();
            });
            ProgressLog log;
            std::stop_source stop;
            HttpClient client;
            client.setStopToken(stop.get_token());
            auto handlers = log.handlers();
            // Cancel once the body has started, or a little later from elsewhere when none comes.
            std::atomic<bool> bodyStarted = false;
            client.setProgressHandlers({handlers.begin,
                                        [&](std::uint64_t count) {
                                            handlers.work(count);
                                            bodyStarted = true;
                                        },
                                        handlers.end});
            // Waits for the first progress call, or starts at once when none is expected, then
            // sleeps 100ms so the client is blocked in a read before the stop is requested. The 5s
            // deadline bounds the wait, and the jthread's own token ends the loop when it is
            // destroyed.
            std::jthread canceller([&](std::stop_token done) {
                const auto deadline = std::chrono::steady_clock::now() + 5s;
                while (!done.stop_requested() && std::chrono::steady_clock::now() < deadline) {
                    if (bodyStarted || !c.expectProgress) {
                        std::this_thread::sleep_for(100ms);
                        stop.request_stop();
                        return;
                    }
                    std::this_thread::sleep_for(5ms);
                }
            });
            MemorySink sink;
            const HttpError error = expectHttpError(client, server.url("/audio"), sink);
            EXPECT_TRUE(error.cancelled());
            // A cancelled transfer has the same message as a graceful close; only cancelled()
            // tells them apart.
            EXPECT_STREQ(error.what(), "Connection Closed Gracefully.");
            // bytesReceived matches what actually reached the sink, even after cancellation.
            EXPECT_EQ(error.response().bytesReceived, sink.bytes().size());
            if (c.expectProgress) {
                EXPECT_GT(sink.bytes().size(), 0u);
                EXPECT_EQ(error.response().status, 200);
                EXPECT_EQ(log.events.back(), "end");
                // end is raised exactly once when cancellation comes after the body has started.
                EXPECT_EQ(std::count(log.events.begin(), log.events.end(), "end"), 1);
            } else {
                EXPECT_TRUE(log.events.empty());
            }
        } // the server joins its handler here, so peerClosed is final
        EXPECT_TRUE(peerClosed);
    }
}

// The server sends 5 of the 10 promised bytes and then waits. On its first connection it also
// requests the stop itself, so the first client is cancelled. The second client has no stop token,
// so its 300ms idle timeout ends the wait instead.
TEST(HttpBackground, StopRequestAndIdleTimeoutEndAWaitingRequest) {
    std::stop_source stop;
    LoopbackServer server([&](ServerConnection& conn) {
        if (!conn.readRequest())
            return;
        conn.send("HTTP/1.1 200 OK\r\nContent-Length: 10\r\n\r\n12345");
        if (conn.index() == 0)
            stop.request_stop();
        conn.waitForPeerClose();
    });

    HttpClient stopping(HttpClientOptions::background(stop.get_token()));
    MemorySink first;
    const HttpError stopped = expectHttpError(stopping, server.url("/"), first);
    EXPECT_TRUE(stopped.cancelled());

    HttpClientOptions quick = HttpClientOptions::background({});
    quick.idleReadTimeoutMs = 300ms;
    HttpClient idle(quick);
    MemorySink second;
    const HttpError timedOut = expectHttpError(idle, server.url("/"), second);
    EXPECT_STREQ(timedOut.what(), "Read timed out.");
    EXPECT_FALSE(timedOut.cancelled());
    // The 5 bytes that arrived before the timeout are still in the sink.
    EXPECT_EQ(second.bytes(), "12345");
}

// The https request fails with this message, and a connection count of 0 shows it failed before
// any connection was made.
TEST(HttpClientSetup, HttpsWithoutTlsLayerFailsBeforeConnecting) {
    LoopbackServer server([](ServerConnection&) {});
    HttpClient client;
    MemorySink sink;
    const std::string url = "https://127.0.0.1:" + std::to_string(server.port()) + "/";
    EXPECT_STREQ(expectHttpError(client, url, sink).what(), "IOHandler value is not valid");
    EXPECT_EQ(server.connectionCount(), 0);
}

TEST(HttpClientSetup, SecondRequestFromInsideAProgressHandlerIsRefused) {
    LoopbackServer server([](ServerConnection& conn) {
        if (conn.readRequest()) {
            // The answer is sent slowly, so progress handlers run while the outer request is still
            // in progress.
            conn.sendSlowly(LoopbackServer::response("HTTP/1.1 200 OK", std::string(200, 'a')), 50, 50ms);
        }
    });
    std::string nestedError;
    HttpClient client;
    client.setProgressHandlers({{},
                                [&](std::uint64_t) {
                                    // Only the first progress call tries the nested request, so
                                    // nestedError records that one attempt.
                                    if (!nestedError.empty())
                                        return;
                                    MemorySink nested;
                                    try {
                                        client.get(server.url("/nested"), nested);
                                        nestedError = "accepted";
                                    } catch (const HttpError& e) {
                                        nestedError = e.what();
                                    }
                                },
                                {}});
    MemorySink sink;
    client.get(server.url("/outer"), sink);
    EXPECT_EQ(sink.bytes(), std::string(200, 'a'));
    // The nested get is refused with a busy error, while the outer request finishes normally and
    // is the only one the server receives.
    EXPECT_EQ(nestedError, "The connection is busy with another request.");
    EXPECT_EQ(server.requests().size(), 1u);
}

} // namespace
} // namespace kb
