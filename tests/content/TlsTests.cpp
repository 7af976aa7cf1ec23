/*
 * Checks HttpClient's https handling end to end against loopback servers that present certificates
 * issued by a test PKI: host and address checks, how refusals are worded, Secure cookies, response
 * heads split or oversized, redirect rules, a download resumed across a redirect, and
 * forward-proxy routing. The TlsTest fixture writes the test CA into a temporary directory and
 * builds one TlsContext from it. Each test hands that context to a client with setTls before
 * calling get. The servers record the requests and SNI names they received, so tests assert on
 * what actually went over the wire, not only on what the client returned.
 */
#include "content/HttpClient.h"
#include "content/HttpError.h"
#include "content/MemorySink.h"
#include "content/ResumableDownload.h"
#include "content/TlsContext.h"
#include "tests/content/HttpTestSupport.h"
#include "tests/support/ForwardProxy.h"
#include "tests/support/LoopbackServer.h"
#include "tests/support/TempDir.h"
#include "tests/support/TestPki.h"

#include <chrono>
#include <fstream>
#include <optional>
#include <string>

#include <openssl/ssl.h>

#include <gtest/gtest.h>

namespace kb {
namespace {

using test::LoopbackServer;
using test::TlsServerOptions;

class TlsTest : public testing::Test {
protected:
    // dir and pki are members, so both exist before this body runs; the CA file has to be written
    // before TlsContext::create reads that path.
    TlsTest() {
        pki.writeCaFile(dir / "ca.pem");
        tls = TlsContext::create(dir / "ca.pem");
    }

    // Only the certificate and key are set here; every other TlsServerOptions field keeps its
    // default, which the TLS 1.0 case below overrides by hand.
    TlsServerOptions serverFor(const test::ServerIdentity& identity) const {
        return {identity.certificatePem, identity.privateKeyPem};
    }

    // A handler whose reply is a 200 with body "secret", the text most tests compare their sinks
    // against.
    static LoopbackServer::Handler ok() {
        return LoopbackServer::replyWith({LoopbackServer::response("HTTP/1.1 200 OK", "secret")});
    }

    test::TempDir dir;
    test::TestPki pki;
    // Built once per fixture from the test CA and shared by every client a test creates through
    // setTls.
    std::shared_ptr<const TlsContext> tls;
};

TEST_F(TlsTest, TrustedServerAnswersTheExactRequest) {
    LoopbackServer server(ok(), serverFor(pki.issueServer({"localhost"}, {"127.0.0.1"})));
    HttpClient client;
    client.setTls(tls);
    MemorySink byAddress, byName;
    client.get(server.url("/index.php"), byAddress);
    client.get("https://localhost:" + std::to_string(server.port()) + "/index.php", byName);
    EXPECT_EQ(byAddress.bytes(), "secret");
    EXPECT_EQ(byName.bytes(), "secret");

    const auto requests = server.requests();
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(requests[0], test::standardRequest("/index.php", "127.0.0.1:" + std::to_string(server.port())));
    // A host name goes out as SNI; an address literal may not.
    EXPECT_EQ(server.serverNames(), (std::vector<std::string>{"", "localhost"}));
}

// Setting a TLS context must not turn plain http URLs into TLS connections; this server was
// started without TLS options.
TEST_F(TlsTest, ClientWithTlsLayerStillFetchesPlainAddresses) {
    LoopbackServer server(ok());
    HttpClient client;
    client.setTls(tls);
    MemorySink sink;
    client.get(server.url("/"), sink);
    EXPECT_EQ(sink.bytes(), "secret");
}

// Each case starts a server the client must reject during the handshake. The error must begin with
// the fixed prefix and carry OpenSSL's reason after it, the server must have received no request,
// and the sink must stay empty.
TEST_F(TlsTest, UnverifiableServersAreRefused) {
    // A second CA the client's context does not know, so its certificates cannot be chained to a
    // trusted issuer.
    test::TestPki stranger("Stranger CA");
    TlsServerOptions tls10 = serverFor(pki.issueServer({}, {"127.0.0.1"}));
    tls10.minProtocolVersion = TLS1_VERSION;
    tls10.maxProtocolVersion = TLS1_VERSION;
    tls10.legacySecurity = true;
    struct Case {
        const char* name;
        const char* host;
        TlsServerOptions options;
        const char* reasonPart; // from OpenSSL's own wording
    };
    const Case cases[] = {
        {"wrong host name", "localhost", serverFor(pki.issueServer({"other.example"}, {})),
         "hostname mismatch"},
        {"wrong address", "127.0.0.1", serverFor(pki.issueServer({"localhost"}, {"127.0.0.2"})),
         "IP address mismatch"},
        {"untrusted CA", "127.0.0.1", serverFor(stranger.issueServer({"localhost"}, {"127.0.0.1"})),
         "unable to get local issuer certificate"},
        {"TLS 1.0 only", "127.0.0.1", tls10, "protocol"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        LoopbackServer server(ok(), c.options);
        HttpClient client;
        client.setTls(tls);
        MemorySink sink;
        // The host is written into the URL either as a name or as an address, so verification runs
        // against the certificate's DNS entries or its IP entries as each case requires.
        const std::string url = "https://" + std::string(c.host) + ":" + std::to_string(server.port()) + "/";
        const HttpError error = test::expectHttpError(client, url, sink);
        const std::string text = error.what();
        const std::string prefix = "Error connecting with SSL.\n";
        EXPECT_EQ(text.substr(0, prefix.size()), prefix);
        // The search starts after the prefix, so the reason has to appear in the detail that
        // follows it, not in the prefix itself.
        EXPECT_NE(text.find(c.reasonPart, prefix.size()), std::string::npos) << text;
        EXPECT_TRUE(server.requests().empty());
        EXPECT_EQ(sink.bytes(), "");
    }
}

// Both servers are 127.0.0.1, so they share the client's cookies for that host; plain http
// must neither see the Secure one nor plant or replace one.
TEST_F(TlsTest, SecureCookieTravelsOnlyOverHttps) {
    // Over https the client gets a Secure, HttpOnly sid and an ordinary lang cookie.
    LoopbackServer https(
        LoopbackServer::replyWith({LoopbackServer::response(
            "HTTP/1.1 200 OK", "s", {"Set-Cookie: sid=s1; Secure; HttpOnly", "Set-Cookie: lang=zh"})}),
        serverFor(pki.issueServer({}, {"127.0.0.1"})));
    // The plain server tries to overwrite sid and to plant a cookie marked secure, neither of
    // which the client may accept from http.
    LoopbackServer http(LoopbackServer::replyWith({LoopbackServer::response(
        "HTTP/1.1 200 OK", "p", {"Set-Cookie: sid=forged", "Set-Cookie: planted=1; secure"})}));
    HttpClient client;
    client.setTls(tls);
    // The order matters: login sets the cookies first, the two plain fetches then show what http
    // sees, and the final https fetch shows which cookies survived.
    for (const std::string& url :
         {https.url("/login"), http.url("/a"), http.url("/b"), https.url("/again")}) {
        MemorySink sink;
        client.get(url, sink);
    }
    const auto hostOf = [](const LoopbackServer& s) { return "127.0.0.1:" + std::to_string(s.port()); };
    const auto plain = http.requests();
    ASSERT_EQ(plain.size(), 2u);
    // Only lang travels over http; the Secure sid stays back.
    EXPECT_EQ(plain[0], test::standardRequest("/a", hostOf(http), "Cookie: lang=zh\r\n"));
    EXPECT_EQ(plain[1], test::standardRequest("/b", hostOf(http), "Cookie: lang=zh\r\n"));
    const auto secure = https.requests();
    ASSERT_EQ(secure.size(), 2u);
    // sid is still s1, so the forged value replaced nothing, and planted is absent.
    EXPECT_EQ(secure[1], test::standardRequest("/again", hostOf(https), "Cookie: sid=s1; lang=zh\r\n"));
}

// A head longer than one TCP segment or TLS record arrives in several reads, and a slow
// network may cut it anywhere.
TEST_F(TlsTest, AnswerHeadsAreReadHoweverTheyAreSplit) {
    // Each head plus the 5-byte body is sent in pieces of pieceBytes with 1 ms between them, over
    // both http and https. The client must find the end of the head wherever a piece ends and then
    // read exactly the body.
    const std::string body = "split";
    const std::string realHead =
        "HTTP/1.1 200 OK\r\nServer: nginx/1.22.1\r\nDate: Sun, 13 Dec 2026 19:00:00 GMT\r\n"
        "Content-Type: text/plain; charset=utf-8\r\nContent-Length: 5\r\n"
        "Connection: keep-alive\r\nETag: \"6580-5\"\r\nSet-Cookie: sid=a1\r\n\r\n";
    std::string longHead = "HTTP/1.1 200 OK\r\nContent-Length: 5\r\n";
    // Padding lines of about 220 bytes each are added until the head reaches 20 KiB, so it cannot
    // arrive in one read.
    for (int i = 0; longHead.size() < 20 * 1024; ++i)
        longHead += "X-Padding-" + std::to_string(i) + ": " + std::string(200, 'p') + "\r\n";
    longHead += "\r\n";
    struct Case {
        const char* name;
        std::string head;
        std::size_t pieceBytes;
    };
    const Case cases[] = {
        {"one byte at a time", realHead, 1},
        {"20 KiB in one write", longHead, longHead.size()},
        {"20 KiB in pieces of 1000 bytes", longHead, 1000},
    };
    for (const bool useTls : {false, true}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.name) + (useTls ? " over https" : " over http"));
            LoopbackServer server(
                [&](test::ServerConnection& connection) {
                    if (connection.readRequest())
                        connection.sendSlowly(c.head + body, c.pieceBytes, std::chrono::milliseconds(1));
                },
                useTls ? std::optional(serverFor(pki.issueServer({}, {"127.0.0.1"}))) : std::nullopt);
            HttpClient client;
            client.setTls(tls);
            MemorySink sink;
            const HttpResponse response = client.get(server.url("/"), sink);
            EXPECT_EQ(response.statusLine, "HTTP/1.1 200 OK");
            EXPECT_EQ(sink.bytes(), body);
        }
    }
}

TEST_F(TlsTest, AnswerHeadOverOneMebibyteIsRefused) {
    // Lines of about 1 KiB are added until the head is past 1 MiB, and only then come
    // Content-Length and the blank line. The client has to give up at its limit rather than wait
    // for the end of the head.
    std::string hugeHead = "HTTP/1.1 200 OK\r\n";
    for (int i = 0; hugeHead.size() <= 1024 * 1024; ++i)
        hugeHead += "X-Padding-" + std::to_string(i) + ": " + std::string(1000, 'p') + "\r\n";
    hugeHead += "Content-Length: 0\r\n\r\n";
    for (const bool useTls : {false, true}) {
        SCOPED_TRACE(useTls ? "https" : "http");
        LoopbackServer server(
            [&](test::ServerConnection& connection) {
                if (connection.readRequest())
                    connection.sendSlowly(hugeHead, 64 * 1024, std::chrono::milliseconds(1));
            },
            useTls ? std::optional(serverFor(pki.issueServer({}, {"127.0.0.1"}))) : std::nullopt);
        HttpClient client;
        client.setTls(tls);
        MemorySink sink;
        const HttpError error = test::expectHttpError(client, server.url("/"), sink);
        EXPECT_NE(std::string(error.what()).find("header limit"), std::string::npos) << error.what();
    }
}

// With no CA file the context has nothing that trusts the test CA, so the handshake fails with the
// same prefix as the other refusals.
TEST_F(TlsTest, SystemStoreAloneDoesNotTrustTheTestCa) {
    LoopbackServer server(ok(), serverFor(pki.issueServer({}, {"127.0.0.1"})));
    HttpClient client;
    client.setTls(TlsContext::create(std::nullopt));
    MemorySink sink;
    const HttpError error = test::expectHttpError(client, server.url("/"), sink);
    EXPECT_TRUE(std::string(error.what()).starts_with("Error connecting with SSL.\n"));
}

// A 301 with an empty body whose Location may be relative or absolute.
std::string redirectTo(const std::string& location) {
    return LoopbackServer::response("HTTP/1.1 301 Moved Permanently", "", {"Location: " + location});
}

// Each hop is checked before it is asked for: an https chain never steps down to plain http,
// and a loop ends after five hops.
TEST_F(TlsTest, RedirectsAreFollowedWithinTheirRules) {
    // /moved redirects relatively to /here, /loop redirects to itself forever, and any other
    // target gets a 200 whose body names that target.
    LoopbackServer plain(LoopbackServer::route([](const std::string& target) {
        if (target == "/moved")
            return redirectTo("/here");
        if (target == "/loop")
            return redirectTo("/loop");
        return LoopbackServer::response("HTTP/1.1 200 OK", "plain " + target);
    }));
    LoopbackServer secureEnd(ok(), serverFor(pki.issueServer({}, {"127.0.0.1"})));
    // secure sends /to-https on to another TLS server and every other target down to plain http.
    LoopbackServer secure(LoopbackServer::route([&](const std::string& target) {
                              if (target == "/to-https")
                                  return redirectTo(secureEnd.url("/end"));
                              return redirectTo(plain.url("/down"));
                          }),
                          serverFor(pki.issueServer({}, {"127.0.0.1"})));
    struct Case {
        const char* name;
        std::string url;
        std::string bodyOrError;
        std::string finalUrl;
        std::size_t plainRequests;
    };
    // A loop costs six plain requests: the first one and five followed hops; the sixth Location is
    // refused without being requested. The https-to-http case costs none, because the hop is
    // checked before anything is sent.
    const Case cases[] = {
        {"http to http, relative", plain.url("/moved"), "plain /here", plain.url("/here"), 2},
        {"https to https on another server", secure.url("/to-https"), "secret", secureEnd.url("/end"), 0},
        {"https to http", secure.url("/to-http"), "The server redirected to an address that is not secure.", "", 0},
        {"a loop", plain.url("/loop"), "The server redirected more than 5 times.", "", 6},
    };
    // plain serves every case, so only the growth of its request count belongs to the current
    // case.
    std::size_t plainBefore = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        HttpClient client;
        client.setTls(tls);
        MemorySink sink;
        // An empty finalUrl marks a case that must fail; then bodyOrError holds the exact error
        // text and the sink must stay empty.
        if (c.finalUrl.empty()) {
            const HttpError error = test::expectHttpError(client, c.url, sink);
            EXPECT_EQ(std::string(error.what()), c.bodyOrError);
            EXPECT_EQ(sink.bytes(), "");
        } else {
            // response.url reports where the redirect chain ended.
            EXPECT_EQ(client.get(c.url, sink).url, c.finalUrl);
            EXPECT_EQ(sink.bytes(), c.bodyOrError);
        }
        EXPECT_EQ(plain.requests().size() - plainBefore, c.plainRequests);
        plainBefore = plain.requests().size();
    }
}

// A moved audio file resumes from the address it moved to: the range and its validator go
// with every hop, and the new place answers whether the bytes so far are still good.
TEST(Redirects, AMovedDownloadResumesAtItsNewAddress) {
    // audio is the whole 10-byte file. The first attempt receives bytes 0-3; a later request
    // carrying Range: bytes=4- and If-Range "v1" receives the remaining 6 bytes.
    const std::string audio = "0123456789";
    LoopbackServer server([&](test::ServerConnection& conn) {
        // Keeps serving requests on this connection until readRequest returns an empty value.
        while (const auto head = conn.readRequest()) {
            // Only the original path redirects; both attempts begin here and move to /cdn/a.mp3.
            if (head->starts_with("GET /audios/a.mp3 ")) {
                conn.send(redirectTo("/cdn/a.mp3"));
            } else if (head->find("Range: bytes=4-\r\nIf-Range: \"v1\"") != std::string::npos) {
                conn.send("HTTP/1.1 206 Partial Content\r\nETag: \"v1\"\r\nContent-Range: bytes 4-9/10\r\n"
                          "Content-Length: 6\r\n\r\n" + audio.substr(4));
            } else {
                // The first attempt is cut off after four bytes.
                conn.send("HTTP/1.1 200 OK\r\nETag: \"v1\"\r\nContent-Length: 10\r\n\r\n" + audio.substr(0, 4));
                // After returning, no more bytes follow, so the promised 10 bytes never arrive and
                // the first get throws.
                return;
            }
        }
    });
    test::TempDir dir;
    const PathBelow target(dir.path(), dir / "audios/a.mp3");
    std::filesystem::create_directories(dir / "audios");
    const std::string url = server.url("/audios/a.mp3");
    {
        // The first download is scoped so that it is destroyed before the second one looks at the
        // file, which must then report 4 bytes to resume from.
        HttpClient client;
        ResumableDownload first(target, url);
        EXPECT_THROW(client.get(url, first, first.requestHeaders()), HttpError);
    }
    HttpClient client;
    ResumableDownload second(target, url);
    ASSERT_EQ(second.resumeOffset(), 4u);
    // The resume headers are sent to the original URL and must survive the redirect to reach
    // /cdn/a.mp3, where the 206 is served.
    const HttpResponse response = client.get(url, second, second.requestHeaders());
    // finish runs after get returns, and the file is read back only after that.
    second.finish();
    EXPECT_EQ(response.status, 206);
    EXPECT_EQ(response.url, server.url("/cdn/a.mp3"));
    std::ifstream in(dir / "audios/a.mp3", std::ios::binary);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), audio);
}

// Plain http goes to the proxy in absolute form, https through a tunnel it cannot read; a
// proxy that says no is named in the error, not mistaken for the server.
TEST_F(TlsTest, AProxyCarriesBothSchemesAndItsRefusalIsWorded) {
    test::ForwardProxy proxy;
    LoopbackServer plain(ok());
    LoopbackServer secure(ok(), serverFor(pki.issueServer({}, {"127.0.0.1"})));
    // proxyFor captures route by reference, so changing route later changes the route of every
    // client built afterwards.
    ProxyRoute route{proxy.address()};
    HttpClientOptions options;
    options.proxyFor = [&](const std::string&) { return route; };
    // Each fetch builds a new client from the current options and returns either the body or the
    // HttpError message, so success and refusal compare as one string.
    const auto fetch = [&](const std::string& url) {
        HttpClient client(options);
        client.setTls(tls);
        MemorySink sink;
        try {
            client.get(url, sink);
            return sink.bytes();
        } catch (const HttpError& e) {
            return std::string(e.what());
        }
    };
    EXPECT_EQ(fetch(plain.url("/a")), "secret");
    EXPECT_EQ(fetch(secure.url("/b")), "secret");
    const std::string securePlace = "127.0.0.1:" + std::to_string(secure.port());
    const std::vector<std::string> expectedLines = {"GET " + plain.url("/a") + " HTTP/1.1",
                                                    "CONNECT " + securePlace + " HTTP/1.1"};
    // The plain request reached the proxy in absolute form; for https the proxy saw only a
    // CONNECT, and the GET for /b went through the tunnel.
    EXPECT_EQ(proxy.requestLines(), expectedLines);
    EXPECT_EQ(secure.requests().size(), 1u);

    // From here the proxy demands credentials: a fetch without them gets 407 and never reaches the
    // server.
    proxy.requireCredentials("learner", "secret word");
    EXPECT_EQ(fetch(secure.url("/c")), "The proxy refused the connection (HTTP 407).");
    route.user = "learner";
    route.password = "secret word";
    EXPECT_EQ(fetch(secure.url("/d")), "secret");
    proxy.refuseAll(true);
    EXPECT_EQ(fetch(secure.url("/e")), "The proxy refused the connection (HTTP 403).");
    // Only /b and /d reached the secure server; /c and /e stopped at the proxy.
    EXPECT_EQ(secure.requests().size(), 2u);
    route = {"http://127.0.0.1:9"}; // the discard port: nothing listens there
    // The error names the proxy's address and the system's reason, so a dead proxy is not blamed
    // on the server.
    EXPECT_EQ(fetch(plain.url("/f")), "Cannot reach the proxy http://127.0.0.1:9: Connection refused");
}

} // namespace
} // namespace kb
