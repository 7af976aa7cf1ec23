#include "content/HttpClient.h"
#include "content/HttpError.h"
#include "content/MemorySink.h"
#include "tests/content/HttpTestSupport.h"
#include "tests/support/LoopbackServer.h"

#include <chrono>
#include <functional>
#include <string>
#include <thread>

#include <gtest/gtest.h>

namespace kb {
namespace {

using test::expectHttpError;
using test::LoopbackServer;
using test::ProgressLog;
using test::ServerConnection;
using namespace std::chrono_literals;

// More than any cap of the client, so that a client without caps would read on and on.
constexpr std::size_t kEndlessBytes = 32 * 1024 * 1024;
constexpr std::size_t kFillerBytes = 4096;
constexpr std::chrono::milliseconds kDripPauseMs{250};
// A byte of content every so often: well under kTestPayloadFloorBytes per floor window.
constexpr std::chrono::milliseconds kTrickleMs{50};
constexpr std::uint64_t kTestPayloadFloorBytes = 64;
constexpr std::chrono::milliseconds kIdleTimeoutMs{5000};
// Only a backstop: every case but the dripping one ends long before.
constexpr std::chrono::milliseconds kBackstopMs{30000};

// Sends head, then block after block until the client hangs up (or kEndlessBytes went out).
std::function<void(ServerConnection&)> endless(std::string head, std::string block) {
    return [head = std::move(head), block = std::move(block)](ServerConnection& conn) {
        if (!conn.send(head))
            return;
        for (std::size_t sent = 0; sent < kEndlessBytes; sent += block.size())
            if (!conn.send(block))
                return;
    };
}

std::function<void(ServerConnection&)> once(std::string raw) {
    return [raw = std::move(raw)](ServerConnection& conn) { conn.send(raw); };
}

std::string interimAnswers(int count) {
    std::string out;
    for (int i = 0; i < count; ++i)
        out += "HTTP/1.1 103 Early Hints\r\nLink: </style.css>; rel=preload\r\n\r\n";
    return out;
}

struct FramingCase {
    const char* name;
    std::function<void(ServerConnection&)> answer; // to the request for /fault
    std::string bodyOrError;                       // the body on success, else the error text
    bool ok = false;
    std::uint64_t sinkMaxBytes = MemorySink::kPageMaxBytes;
    bool failsBeforeBody = false; // not one body byte may be read
    bool keepsConnection = false; // the next request may go on the same connection
    std::chrono::milliseconds totalTimeoutMs = kBackstopMs;
    // At least 64 bytes of content in each such window, once the head is in.
    std::chrono::milliseconds payloadFloorWindowMs = HttpClientOptions::kPayloadFloorWindowMs;
};

// Whatever the server sends, the client ends with the body or a clear error, holds no more
// than its caps, and never reads the next answer from a connection that is out of step.
TEST(HttpFraming, FaultyAnswersFailClearlyWithBoundedMemory) {
    const std::string chunked = "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n";
    const std::string filler(kFillerBytes, 'f');
    const FramingCase cases[] = {
        {.name = "100 and 103 before the answer",
         .answer =
             [](ServerConnection& conn) {
                 conn.send("HTTP/1.1 100 Continue\r\n\r\n" + interimAnswers(1));
                 conn.send(LoopbackServer::response("HTTP/1.1 200 OK", "body"));
             },
         .bodyOrError = "body",
         .ok = true,
         .keepsConnection = true},
        {.name = "too many interim answers",
         .answer = once(interimAnswers(17) + LoopbackServer::response("HTTP/1.1 200 OK", "body")),
         .bodyOrError = "The server sent too many interim answers."},
        // Extensions are read past without being kept, and a body that is mostly framing ends
        // early: memory and time stay bounded however long they are.
        {.name = "endless chunk extension",
         .answer = endless(chunked + "5;name=", filler),
         .bodyOrError = "The server's answer is mostly framing, not content."},
        {.name = "chunk extensions adding up",
         .answer = endless(chunked, "1;e=" + std::string(1000, 'e') + "\r\nx\r\n"),
         .bodyOrError = "The server's answer is mostly framing, not content."},
        {.name = "endless trailer line",
         .answer = endless(chunked + "4\r\nbody\r\n0\r\nX-Trailer: ", filler),
         .bodyOrError = "The server's chunked answer is not valid HTTP."},
        // Trailer lines count against the head's cap: after a body large enough for its framing
        // to pass, and after a small one, where the framing alone is too much.
        {.name = "endless trailer of short lines",
         .answer = endless(chunked + "10000\r\n" + std::string(0x10000, 'b') + "\r\n0\r\n",
                           "X-Trailer: " + std::string(100, 't') + "\r\n"),
         .bodyOrError = "The server's answer is not valid HTTP (header limit exceeded)"},
        {.name = "endless trailer of short lines after a small body",
         .answer = endless(chunked + "4\r\nbody\r\n0\r\n", "X-Trailer: " + std::string(100, 't') + "\r\n"),
         .bodyOrError = "The server's answer is mostly framing, not content."},
        {.name = "a trickle of content inside framing",
         .answer =
             [](ServerConnection& conn) {
                 if (!conn.send("HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n"))
                     return;
                 for (int i = 0; i < 1000 && conn.send("1;tick\r\nx\r\n"); ++i)
                     std::this_thread::sleep_for(kTrickleMs);
             },
         .bodyOrError = "Read timed out.",
         .payloadFloorWindowMs = 500ms},
        {.name = "length over the address cap",
         .answer = endless("HTTP/1.1 200 OK\r\nContent-Length: 65537\r\n\r\n", filler),
         .bodyOrError = "The server's answer is larger than the 64 KiB this request allows.",
         .sinkMaxBytes = MemorySink::kAddressMaxBytes,
         .failsBeforeBody = true},
        {.name = "length over the page cap",
         .answer = endless("HTTP/1.1 200 OK\r\nContent-Length: 16777217\r\n\r\n", filler),
         .bodyOrError = "The server's answer is larger than the 16 MiB this request allows.",
         .failsBeforeBody = true},
        {.name = "body to the close past the page cap",
         .answer = endless("HTTP/1.1 200 OK\r\nConnection: close\r\n\r\n", filler),
         .bodyOrError = "The server's answer is larger than the 16 MiB this request allows."},
        {.name = "chunked body past the address cap",
         .answer = endless(chunked, "1000\r\n" + filler + "\r\n"),
         .bodyOrError = "The server's answer is larger than the 64 KiB this request allows.",
         .sinkMaxBytes = MemorySink::kAddressMaxBytes},
        {.name = "large 404",
         .answer = endless("HTTP/1.1 404 Not Found\r\nContent-Length: 33554432\r\n\r\n", filler),
         .bodyOrError = "HTTP/1.1 404 Not Found",
         .failsBeforeBody = true},
        {.name = "a byte at a time",
         .answer =
             [](ServerConnection& conn) {
                 if (conn.send("HTTP/1.1 200 OK\r\nContent-Length: 100\r\n\r\n"))
                     conn.sendSlowly(std::string(100, 'd'), 1, kDripPauseMs);
             },
         .bodyOrError = "Request timed out.",
         .totalTimeoutMs = 1s},
        {.name = "extra bytes after the answer",
         .answer = once(LoopbackServer::response("HTTP/1.1 200 OK", "ok") +
                        LoopbackServer::response("HTTP/1.1 200 OK", "stale")),
         .bodyOrError = "ok",
         .ok = true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        LoopbackServer server([&](ServerConnection& conn) {
            while (const auto head = conn.readRequest()) {
                if (head->starts_with("GET /fault "))
                    c.answer(conn);
                else if (!conn.send(LoopbackServer::response("HTTP/1.1 200 OK", "next")))
                    return;
            }
        });
        HttpClientOptions options;
        options.idleReadTimeoutMs = kIdleTimeoutMs;
        options.totalTimeoutMs = c.totalTimeoutMs;
        options.payloadFloorWindowMs = c.payloadFloorWindowMs;
        options.payloadFloorBytes = kTestPayloadFloorBytes;
        HttpClient client(options);
        ProgressLog log;
        client.setProgressHandlers(log.handlers());
        MemorySink sink(c.sinkMaxBytes);
        if (c.ok) {
            EXPECT_NO_THROW(client.get(server.url("/fault"), sink));
            EXPECT_EQ(sink.bytes(), c.bodyOrError);
        } else {
            const HttpError error = expectHttpError(client, server.url("/fault"), sink);
            EXPECT_EQ(std::string(error.what()), c.bodyOrError);
            EXPECT_FALSE(error.cancelled());
            EXPECT_LE(sink.bytes().size(), c.sinkMaxBytes);
            if (c.failsBeforeBody) {
                EXPECT_EQ(error.response().bytesReceived, 0u);
                EXPECT_EQ(sink.bytes(), "");
                EXPECT_TRUE(log.events.empty());
            }
        }
        MemorySink next;
        EXPECT_NO_THROW(client.get(server.url("/next"), next));
        EXPECT_EQ(next.bytes(), "next");
        EXPECT_EQ(server.connectionCount(), c.keepsConnection ? 1 : 2);
    }
}

} // namespace
} // namespace kb
